/*
 * Splits a drop file into lines by the board's rules and decides whether its tenth line can serve
 * as the caller name. The checks run in order: enough lines, no stray CR or LF inside a line, no
 * refused character in the name. The first that fails gives the refusal and leaves the drop file
 * out. The caller name comes back with a refusal too, as soon as there is a tenth line.
 */
#include "stages/door_sys.hpp"

#include <utility>

#include "board/dos_text.hpp"
#include "board/drop_file.hpp"
#include "board/quillbox_messages.hpp"
#include "stages/text_lines.hpp"

namespace quillbox::stages {

namespace {

using board::caller_name_line;

const char* const dos_line_ends_hint =
    "have the board write DOOR.SYS with DOS line ends (CR LF), or set QUILLBOX_DOOR_SYS to "
    "the board's drop file: each run then puts a CR LF copy of it into the node";

// Line ends are named in words, since printed as they are they would break the message.
std::string character_name(char c) {
    switch (c) {
        case '\r':
            return "a CR";
        case '\n':
            return "an LF";
        default:
            return std::string(1, c);
    }
}

}  // namespace

std::string DropFile::first_lines() const {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += board::dos_line_end;
    }
    return text;
}

DropFileVerdict judge_drop_file(std::string_view bytes, std::string_view shown_as,
                                std::string_view refused_characters) {
    const std::string name(shown_as);
    std::vector<std::string> lines = board::lines_to_caller_name(bytes);
    if (lines.size() < caller_name_line) {
        const std::string count = std::to_string(lines.size());
        // Only CR ends a line here, so a file with bare LFs comes out as too few lines; it is told
        // from a merely short one to give the hint that mends it.
        if (has_unix_line_ends(bytes)) {
            return {
                std::nullopt,
                StopReason{name + " has Unix line ends (LF without CR)",
                           {"QuillBox ends lines at CR only, so it would read " + count +
                                (lines.size() == 1 ? " line" : " lines") +
                                " and stop with 'Error 62 (Input past end of file) in line 210'",
                            "(210 is QuillBox's stage that reads DOOR.SYS, not a line of the file)",
                            dos_line_ends_hint},
                           Outcome::refused},
                std::nullopt};
        }
        return {std::nullopt,
                StopReason{name + " has " + count +
                               " lines; QuillBox takes the caller's name from line 10",
                           {},
                           Outcome::refused},
                std::nullopt};
    }
    // Copied before the checks below, so that their refusals still carry the name and moving the
    // lines away at the end leaves it whole.
    const std::string caller = lines.back();
    for (std::size_t number = 1; number <= lines.size(); ++number) {
        const std::string& line = lines[number - 1];
        const std::size_t at = line.find_first_of("\r\n");
        if (at == std::string::npos) {
            continue;
        }
        const std::string what = line[at] == '\n' ? "an LF" : "a CR";
        const std::string effect = number == caller_name_line
                                       ? "the caller name would hold it"
                                       : "QuillBox would read it as part of that line, and a later "
                                         "line as the caller name";
        return {std::nullopt,
                StopReason{name + " line " + std::to_string(number) + " holds " + what +
                               " that ends no line (only CR and CR LF end a line for QuillBox)",
                           {effect, dos_line_ends_hint},
                           Outcome::refused},
                caller};
    }
    // An empty set of refused characters matches nothing, so the name then passes.
    const std::size_t refused = caller.find_first_of(refused_characters);
    if (refused != std::string::npos) {
        return {std::nullopt,
                StopReason{"the caller name on line 10 of " + name + " holds " +
                               character_name(caller[refused]) +
                               ", which QuillBox refuses: it would run no second stage and end "
                               "with '" +
                               std::string(board::second_stage_refused_message) + "'",
                           {},
                           Outcome::refused},
                caller};
    }
    return {DropFile{std::move(lines)}, std::nullopt, caller};
}

}  // namespace quillbox::stages
