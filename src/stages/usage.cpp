/*
 * Builds the help text of each command as one string. The layout comes from a few helpers:
 * words_of splits text, filled wraps it behind a lead, row sets it beside a label, and
 * exit_code_rows and setting_rows turn tables into such rows. Each usage function takes the
 * command names of the given system from entry_names and joins these blocks with lines broken by
 * hand. Nothing is kept between calls.
 */
#include "stages/usage.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox::stages {

namespace {

// Narrow enough for a console of the board's machine, wide enough for a setting on one line.
constexpr std::size_t line_width = 92;
// The columns count the characters in front of the text. A label has two spaces before it and
// needs one after it, so 23 leaves room for a label of 20 characters, 22 for 19
// (QUILLBOX_TIME_LIMIT just fits) and 7 for 4.
constexpr std::size_t argument_column = 23;
constexpr std::size_t setting_column = 22;
constexpr std::size_t exit_code_column = 7;

// The words are views into the given text, which must outlive them. Only spaces part words, and a
// run of them counts as one; a line feed would stay inside its word and upset the width count in
// filled.
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    while (!text.empty()) {
        const std::size_t start = text.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            break;
        }
        text.remove_prefix(start);
        // The last word may have no space behind it: find then gives npos, which min brings down
        // to what is left.
        const std::size_t end = std::min(text.find(' '), text.size());
        words.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return words;
}

// The text filled into lines of at most line_width characters, the first starting with the
// lead, every further one indented to the lead's width; a word longer than a line runs on.
std::string filled(std::string lead, std::string_view text) {
    // The width must be read before the move below, which leaves the lead's content unspecified.
    const std::size_t indent = lead.size();
    std::string lines;
    std::string line = std::move(lead);
    bool line_has_words = false;
    for (const std::string_view word : words_of(text)) {
        // The 1 is the space before the word: at 89 characters a word of 2 makes 92 and stays, one
        // of 3 makes 93 and moves down. Without line_has_words, an overlong first word would leave
        // the lead alone on a line above it.
        if (line_has_words && line.size() + 1 + word.size() > line_width) {
            lines += line + "\n";
            line.assign(indent, ' ');
            line_has_words = false;
        }
        if (line_has_words) {
            line += ' ';
        }
        line += word;
        line_has_words = true;
    }
    return lines + line + "\n";
}

// One row of a two-column list: the label from column 3, the text from the given column, or
// from the next line when the label leaves no room for it.
std::string row(std::string_view label, std::string_view text, std::size_t column) {
    std::string lead = "  " + std::string(label);
    std::string rows;
    // With column 7 a label of 4 characters gives 6 + 1 = 7 and stays beside its text; one of 5
    // gives 8 and gets a line of its own.
    if (lead.size() + 1 > column) {
        rows = lead + "\n";
        lead.clear();
    }
    // After the check above the lead is shorter than the column, so this only pads and never cuts;
    // a cleared lead becomes a blank indent.
    lead.resize(column, ' ');
    return rows + filled(std::move(lead), text);
}

std::string exit_code_rows(std::span<const ExitCode> codes) {
    std::string rows = "Exit codes:\n";
    for (const ExitCode& code : codes) {
        rows += row(std::to_string(code.code), code.meaning, exit_code_column);
    }
    return rows;
}

// The settings of the system, or only those named.
std::string setting_rows(BoardSystem system, std::span<const std::string_view> only = {}) {
    std::string rows = "Environment:\n";
    for (const Setting& setting : settings()) {
        // An empty list means no filter. Rows keep the order of settings(), not of the names
        // given, and a name that settings() does not hold is passed over silently.
        if (!only.empty() && std::find(only.begin(), only.end(), setting.name) == only.end()) {
            continue;
        }
        // A setting for which default_on gives nothing on this system gets no row, even when
        // named.
        if (const std::optional<std::string_view> otherwise = setting.default_on(system)) {
            rows +=
                row(setting.name,
                    std::string(setting.meaning) + " (default: " + std::string(*otherwise) + ")",
                    setting_column);
        }
    }
    return rows;
}

// What QuillBox runs as the second stage: the entry point without its file type.
std::string_view second_stage_command(const EntryNames& names) {
    return names.second_stage.substr(0, names.second_stage.find('.'));
}

}  // namespace

std::string program_usage(BoardSystem system) {
    const EntryNames& names = entry_names(system);
    const std::string program(names.stages_program);
    // The seven spaces on further lines match the width of "usage: ". These lines bypass filled,
    // which would shrink each run of spaces to one.
    return "usage: " + program + " first DOS-PATH [HOST-PATH-OF-UPLOAD]\n" + "       " + program +
           " first " + std::string(names.retry_option) + " KEPT\n" + "       " + program +
           " second AREA EDIT-FLAG [CALLER-NAME...]\n" + "       " + program +
           " make-filearea AREA-LIST FILEAREA.DAT\n" + "       " + program + " sets [" +
           std::string(names.older_than_option) + " AGE | " + std::string(names.remove_option) +
           " SET | " + std::string(names.remove_older_than_option) + " AGE]\n" + "\n" +
           filled("",
                  "The board-side stages around QuillBox. The board's entry points start it: "
                  "the first stage " +
                      std::string(names.first_stage) + " with `first`, the sample second stage " +
                      std::string(names.second_stage) + " with `second`, and " +
                      std::string(names.make_file_area) + " with `make-filearea`. `" + program +
                      " sets` lists the kept sets and removes them. `" + program + " COMMAND " +
                      std::string(names.help_option) + "` tells more of each.");
}

std::string first_stage_usage(BoardSystem system) {
    const EntryNames& names = entry_names(system);
    const std::string command(names.first_stage);
    const std::string retry(names.retry_option);
    // Only the rows are wrapped by code; the paragraphs break where their literals do. The 5 in
    // the last paragraph is fixed text, so it must be changed by hand if the refusal's code in
    // first_stage_exit_codes changes.
    return "usage: " + command + " DOS-PATH [HOST-PATH-OF-UPLOAD]\n" + "       " + command + " " +
           retry + " KEPT\n" + "       " + command + " " + std::string(names.help_option) + "\n" +
           "\n"
           "Prepares the node work directory for one upload, runs QuillBox on it and reports the\n"
           "outcome in one log line and the exit code.\n"
           "\n" +
           row("DOS-PATH",
               "the upload as FILEAREA.DAT and QuillBox know it, an 8.3 name with backslashes: " +
                   std::string(names.upload_example),
               argument_column) +
           row("HOST-PATH-OF-UPLOAD",
               "the same file as this system names it; when given it must be that very file. "
               "FILE_ID.DIZ is taken out of the upload.",
               argument_column) +
           row(retry + " KEPT",
               "lists a kept upload again, with the description and caller it was kept with; "
               "KEPT is the log line's kept= field",
               argument_column) +
           "\n" + setting_rows(system) + "\n" + exit_code_rows(first_stage_exit_codes()) +
           "\n"
           "Every upload that is not listed is kept for a retry, and the log line says how,\n"
           "unless it is refused (5): then its set is kept apart, and the log line says why.\n";
}

std::string second_stage_usage(BoardSystem system) {
    // Neighbouring literals are joined before anything is added, so one output line can span two
    // of them. {AREA} is printed as it stands.
    return "usage: " + std::string(second_stage_command(entry_names(system))) +
           " AREA EDIT-FLAG [CALLER-NAME...]\n"
           "\n"
           "The sample second stage, run by QuillBox through the interpreter after it wrote the\n"
           "hand-off file QUILLBOX.TMP into the node work directory: appends the hand-off file, "
           "one\n"
           "finished file-list entry, to the file list QUILLBOX_FILE_LIST names ({AREA} in it "
           "stands\n"
           "for the area number), unless the upload's file name already begins a line there, "
           "and\n"
           "reports what became of the upload to the first stage.\n"
           "\n" +
           exit_code_rows(second_stage_exit_codes());
}

std::string make_file_area_usage(BoardSystem system) {
    const EntryNames& names = entry_names(system);
    const std::string command(names.make_file_area);
    // The 303 bytes and 67 characters are plain text here, so a change in the code that handles
    // FILEAREA.DAT must be repeated by hand.
    return "usage: " + command + " AREA-LIST FILEAREA.DAT\n" + "       " + command + " " +
           std::string(names.help_option) +
           "\n"
           "\n"
           "Writes FILEAREA.DAT with one 303-byte record per line of AREA-LIST.\n"
           "\n"
           "AREA-LIST is a text file (LF or CR LF line ends) with one area directory a line, in "
           "area\n"
           "order, each a DOS path as QuillBox forms the upload's directory: upper case, "
           "backslashes,\n"
           "ending in a backslash, at most 67 characters, for example C:\\FILES\\UPLOADS\\ . A "
           "line that\n"
           "QuillBox could never match (lower case, no trailing backslash, a repeated path) is "
           "refused\n"
           "with its line number, and then FILEAREA.DAT is left as it was.\n"
           "\n" +
           exit_code_rows(make_file_area_exit_codes());
}

std::string sets_usage(BoardSystem system) {
    const EntryNames& names = entry_names(system);
    const std::string command = std::string(names.stages_program) + " sets";
    const std::string older_than(names.older_than_option);
    const std::string remove(names.remove_option);
    const std::string remove_older_than(names.remove_older_than_option);
    // These must be spelled exactly as in settings(), since setting_rows compares with letter case
    // and reports no mismatch.
    constexpr std::string_view read_settings[] = {"QUILLBOX_DRIVE", "QUILLBOX_KEPT"};
    // The long paragraphs go through filled with an empty lead, so their literals need no line
    // ends and wrap from the left edge.
    return "usage: " + command + " [" + older_than + " AGE]\n" + "       " + command + " " +
           remove + " SET\n" + "       " + command + " " + remove_older_than + " AGE\n" +
           "       " + command + " " + std::string(names.help_option) + "\n" + "\n" +
           filled("",
                  "Lists the sets the first stage keeps, the kept ones a retry can list and the "
                  "refused ones no retry can, oldest first, one line a set; or removes them. A set "
                  "is never removed while a stage runs on its node, and nothing that is no set is "
                  "removed.") +
           "\n" +
           row(older_than + " AGE",
               "lists only the sets older than AGE: a number and d for days, h for hours or m "
               "for minutes, as in 30d or 12h",
               argument_column) +
           row(remove + " SET", "removes one set: SET is its set= from the list, or its name",
               argument_column) +
           row(remove_older_than + " AGE", "removes every set older than AGE", argument_column) +
           "\n" +
           filled("",
                  "Each line gives age=, node=, state= (kept: a retry can list it; refused: no "
                  "retry can; listed: its upload was listed, but the set could not be removed "
                  "then; damaged: its UPLOAD record is missing or cannot be read), upload= (the "
                  "DOS path), caller=, reason= (why the run that kept it ended so) and set= (its "
                  "directory), each value quoted as in the log line.") +
           "\n" + setting_rows(system, read_settings) + "\n" + exit_code_rows(sets_exit_codes());
}

}  // namespace quillbox::stages
