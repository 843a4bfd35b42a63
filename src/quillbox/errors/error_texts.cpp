#include "quillbox/errors/error_texts.hpp"

namespace quillbox {

namespace {

// Codes 1 to 76 in order, each stored behind one blank; codes without a text are empty.
constexpr std::array<std::string_view, ErrorTextTable::highest_code> stored_texts = {
    " NEXT without FOR",
    " Syntax error",
    " RETURN without GOSUB",
    " Out of DATA",
    " Illegal function call",
    " Overflow",
    " Out of memory",
    " Label not defined",
    " Subscript out of range",
    " Duplicate definition",
    " Division by zero",
    " Illegal in direct mode",
    " Type mismatch",
    " Out of string space",
    "",
    " String formula too complex",
    " Cannot continue",
    " Function not defined",
    " No RESUME",
    " RESUME without error",
    "",
    "",
    "",
    " Device timeout",
    " Device fault",
    " FOR without NEXT",
    " Out of paper",
    "",
    " WHILE without WEND",
    " WEND without WHILE",
    "",
    "",
    " Duplicate label",
    "",
    " Subprogram not defined",
    "",
    " Argument-count mismatch",
    " Array not defined",
    " CASE ELSE expected",
    " Variable required",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    " FIELD overflow",
    " Internal error",
    " Bad file name or number",
    " File not found",
    " Bad file mode",
    " File already open",
    " FIELD statement active",
    " Device I/O error",
    " File already exists",
    " Bad record length",
    "",
    " Disk full",
    " Input past end of file",
    " Bad record number",
    " Bad file name",
    "",
    "",
    " Too many files",
    " Device unavailable",
    " Communication-buffer overflow",
    " Permission denied",
    " Disk not ready",
    " Disk-media error",
    " Advanced feature unavailable",
    " Rename across disks",
    " Path/File access error",
    " Path not found",
};

std::string_view trimmed(std::string_view stored) {
    const auto first = stored.find_first_not_of(" \t\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = stored.find_last_not_of(' ');
    return stored.substr(first, last - first + 1);
}

}  // namespace

void ErrorTextTable::load() {
    for (std::size_t code = 1; code <= highest_code; ++code) {
        slots_[code] = trimmed(stored_texts[code - 1]);
    }
}

std::string_view ErrorTextTable::text_of(ErrorCode code) const {
    return code <= highest_code ? std::string_view(slots_[code]) : std::string_view();
}

}  // namespace quillbox
