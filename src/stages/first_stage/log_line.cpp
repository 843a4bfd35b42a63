/*
 * Builds the text of a log line so that it can be split back into its fields. shown() swaps
 * control characters one for one, field() puts a name and quotes around the result, and
 * format_log_line() joins the fields in a fixed order. The time and the meaning go in without
 * quotes.
 */
#include "stages/first_stage/log_line.hpp"

namespace quillbox::stages {

namespace {

bool is_control(char c) {
    // Where char is signed, a byte from 0x80 up is negative and would pass as below 0x20 without
    // the cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

std::string shown(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (const char c : text) {
        line += is_control(c) ? '?' : c;
    }
    return line;
}

// A field's value, quoted where it would not split back into one word otherwise.
std::string field(std::string_view name, std::string_view value) {
    std::string text = " ";
    text.append(name).append("=");
    if (!value.empty() && value.find_first_of(" \"") == std::string_view::npos) {
        return text + shown(value);
    }
    text += '"';
    for (const char c : shown(value)) {
        text += c;
        // The value a "b" c comes out as "a ""b"" c".
        if (c == '"') {
            text += '"';
        }
    }
    return text + '"';
}

}  // namespace

std::string log_field(std::string_view name, std::string_view value) {
    return field(name, value);
}

std::string format_log_line(const LogEntry& entry) {
    std::string line = shown(entry.time);
    line += field("node", entry.node);
    line += field("upload", entry.upload);
    line += field("host", entry.host);
    line += field("caller", entry.caller);
    line += field("file_id", entry.file_id);
    line += field("area", entry.area);
    line += field("exit", std::to_string(entry.exit_code));
    line += field("kept", entry.kept_set);
    line += field("quillbox", entry.quillbox);
    line += ' ';
    line += shown(entry.meaning);
    return line;
}

}  // namespace quillbox::stages
