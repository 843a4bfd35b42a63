#pragma once

#include <string>
#include <string_view>

namespace quillbox::stages {

// What one upload's log line says, in the order it says it. A field that is not known (yet)
// is written as "-".
struct LogEntry {
    std::string time;
    std::string node;
    std::string upload;
    std::string host;
    std::string caller;
    std::string file_id;
    std::string area;
    int exit_code = 0;
    std::string kept_set;
    // What QuillBox and its second stage wrote to the console, in the log's words.
    std::string quillbox;
    std::string meaning;
};

// The time, then node=, upload=, host=, caller=, file_id=, area=, exit=, kept= and quillbox=,
// then the meaning in words; no line end. A value that holds a blank or a quotation mark, or is
// empty, stands in quotation marks with each of its own doubled, so the line splits back into its
// fields; a control character of any value shows as '?', so the entry stays on one line.
std::string format_log_line(const LogEntry& entry);

// One field as the log line writes it, " name=value", quoted as there: for other lines a sysop
// reads the same way.
std::string log_field(std::string_view name, std::string_view value);

}  // namespace quillbox::stages
