// Normalises a fuzzed command tail, splits it into the upload file name and directory, and
// runs the command-line stage on it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "board/upload_path.hpp"
#include "property.hpp"
#include "quillbox/run/command_line.hpp"
#include "quillbox/run/run.hpp"
#include "support/fake_platform.hpp"

namespace quillbox::fuzzing {
namespace {

// Only this many trailing characters are searched for a backslash, so a longer name is cut:
// C:\LONGFILENAME.ZIP splits into C:\LONG and FILENAME.ZIP.
constexpr std::size_t file_name_window = 12;

// The upload path as the rules give it, written out step by step.
std::string upload_path_of(std::string_view tail) {
    // Only spaces are skipped, not tabs, and a tail of nothing but spaces leaves an empty path.
    std::size_t start = 0;
    while (start < tail.size() && tail[start] == ' ') {
        ++start;
    }
    std::string path;
    // The first CR or NUL ends the path and whatever follows is dropped, while inner and trailing
    // spaces stay: " ab c\rx" becomes "AB C".
    for (std::size_t at = start; at < tail.size() && tail[at] != '\r' && tail[at] != '\0'; ++at) {
        const char c = tail[at];
        // The explicit a to z range leaves bytes above 0x7F as they are, whatever the locale.
        path += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return path;
}

void check_split(std::string_view path) {
    const board::UploadPathParts parts = board::split_upload_path(path);
    require(parts.file_name.size() <= file_name_window,
            "the upload file name is at most 12 characters");
    // Joining the parts again shows that the split neither loses, repeats nor alters a byte, even
    // when it falls in the middle of a name.
    require(parts.directory + parts.file_name == path,
            "directory and file name make up the upload path");
    require(parts.file_name.find('\\') == std::string::npos,
            "the upload file name holds no backslash");

    // Taking the smaller size keeps the subtraction from wrapping below zero: a path of 5
    // characters starts at 5 - 5 = 0 and is its own window, one of 20 starts at 8.
    const std::string_view window =
        path.substr(path.size() - std::min(path.size(), file_name_window));
    const std::size_t backslash = window.rfind('\\');
    if (backslash == std::string_view::npos) {
        require(parts.file_name == window,
                "without a backslash among the last 12 characters they are the file name");
    } else {
        require(parts.file_name == window.substr(backslash + 1),
                "the file name follows the last backslash among the last 12 characters");
        require(!parts.directory.empty() && parts.directory.back() == '\\',
                "a directory cut at a backslash ends with it");
    }
}

}  // namespace
}  // namespace quillbox::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillbox;
    using namespace quillbox::fuzzing;

    // Building the string from pointer and size keeps NULs inside the input, which the normalising
    // has to handle.
    const std::string tail(reinterpret_cast<const char*>(data), size);
    const std::string path = board::normalise_command_tail(tail);
    require(path.empty() || path.front() != ' ', "the upload path starts with no space");
    // The length 2 is given because a view made from the bare literal would end before the NUL and
    // look for CR alone.
    require(path.find_first_of(std::string_view("\r\0", 2)) == std::string::npos,
            "the upload path holds no CR and no NUL");
    require(std::none_of(path.begin(), path.end(), [](char c) { return c >= 'a' && c <= 'z'; }),
            "the upload path holds no letter a to z");
    require(path == upload_path_of(tail), "the upload path is the tail as the rules normalise it");

    check_split(path);
    // The split takes any text, not only a normalised one.
    check_split(tail);

    testing::FakePlatform platform;
    // The stage gets the raw tail, so the checks below also show that it normalises the tail
    // itself before splitting it.
    platform.tail = tail;
    platform.set_variable("WCNODEID", "3");
    Run run(platform);
    const Stage next = check_command_line(run);
    // The two characters count anywhere in the path, so C:\A/?B ends the run just as /? alone
    // does.
    if (path.empty() || path.find("/?") != std::string::npos) {
        require(next == Stage::clean_up && run.state.exit_status == 2,
                "an empty upload path or one holding /? ends the run with 2");
        require(platform.console_bytes() ==
                    "QUILLBOX.EXE is to be run from QUILBX1.BAT (see documentation file).\r\n",
                "an empty upload path or one holding /? prints the usage message");
    } else {
        const board::UploadPathParts parts = board::split_upload_path(path);
        require(next == Stage::probe_file_areas && run.state.exit_status == 0,
                "an upload path goes on to the file-area lookup");
        require(run.state.upload_file_name == parts.file_name &&
                    run.state.upload_directory == parts.directory,
                "the run keeps the split of the normalised upload path");
        require(platform.console_bytes().empty(), "an upload path prints nothing");
    }
    return 0;
}
