#include "stages/first_stage/arguments.hpp"

#include <string_view>

#include "board/letter_case.hpp"
#include "stages/first_stage/first_stage.hpp"
#include "stages/usage.hpp"

namespace quillbox::stages {

namespace {

bool is_option(std::string_view argument, std::string_view posix, std::string_view dos) {
    return argument == posix || board::same_ignoring_case(argument, dos);
}

// The characters of a DOS 8.3 name that QuillBox's board accepts.
bool is_dos_name_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("_!#$%&'()@^{}~-").find(c) != std::string_view::npos;
}

bool is_dos_name_part(std::string_view part, std::size_t longest) {
    if (part.empty() || part.size() > longest) {
        return false;
    }
    for (const char c : part) {
        if (!is_dos_name_character(c)) {
            return false;
        }
    }
    return true;
}

bool is_8_3_name(std::string_view name) {
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) {
        return is_dos_name_part(name, 8);
    }
    return is_dos_name_part(name.substr(0, dot), 8) && is_dos_name_part(name.substr(dot + 1), 3);
}

// QuillBox upper-cases the path, takes its last 12 characters for the file name and the rest
// for the directory, so a host path, a long name or an option never matches an area and costs
// the node its work files.
Check check_upload_path(std::string_view upload) {
    const std::string shown(upload);
    if (upload.starts_with('-')) {
        return stop("unknown option " + shown + " (see --help)");
    }
    if (upload.find('/') != std::string_view::npos) {
        return stop("the upload path " + shown + " holds a slash",
                    {"give the upload's DOS path, with backslashes and quoted: "
                     "'C:\\FILES\\UPLOADS\\NEWGAME.ZIP'"});
    }
    if (upload.find('\\') == std::string_view::npos) {
        return stop("the upload path " + shown + " has no directory",
                    {"give the upload's full DOS path: 'C:\\FILES\\UPLOADS\\NEWGAME.ZIP'"});
    }
    for (const char c : upload) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return stop("the upload path holds a control character");
        }
    }
    const std::string_view name = upload.substr(upload.rfind('\\') + 1);
    if (!is_8_3_name(name)) {
        return stop("the upload's file name " + std::string(name) + " is not a DOS 8.3 name",
                    {"QuillBox keeps the last 12 characters of the path as the name; have the "
                     "board give 8.3 names"});
    }
    for (std::string_view rest = upload; !rest.empty();) {
        const std::size_t end = rest.find('\\');
        if (rest.substr(0, end) == "..") {
            return stop("the upload path " + shown + " climbs with ..");
        }
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return std::nullopt;
}

}  // namespace

Step<TakenArguments> take_arguments(System& system, Report& report,
                                    const std::vector<std::string>& arguments) {
    TakenArguments taken;
    if (!arguments.empty() && is_option(arguments[0], "--retry", "/RETRY")) {
        if (arguments.size() != 2) {
            system.print_error(first_stage_usage(system.conventions().board_system));
            return stop("expected " + std::string(system.conventions().retry_option) +
                        " KEPT, got " + std::to_string(arguments.size() - 1) +
                        " arguments after it");
        }
        taken.retried_set = KeptSet::find(system, arguments[1]);
        if (!taken.retried_set) {
            return stop("there is no kept set " + arguments[1],
                        {"it was listed already, or the path is not one the log line's kept= "
                         "field gave"});
        }
        if (taken.retried_set->listed()) {
            return stop("the kept set " + arguments[1] + " was listed already");
        }
        report.entry.kept_set = taken.retried_set->directory();
        taken.dos_path = taken.retried_set->upload().dos_path;
    } else {
        if (arguments.empty() || arguments.size() > 2) {
            system.print_error(first_stage_usage(system.conventions().board_system));
            return stop("expected DOS-PATH [HOST-PATH-OF-UPLOAD], got " +
                        std::to_string(arguments.size()) + " arguments");
        }
        taken.dos_path = arguments[0];
        if (arguments.size() == 2) {
            taken.given_host_path = arguments[1];
        }
    }
    report.entry.upload = taken.dos_path;
    if (Check refused = check_upload_path(taken.dos_path)) {
        return std::move(*refused);
    }
    return taken;
}

}  // namespace quillbox::stages
