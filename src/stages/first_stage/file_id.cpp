#include "stages/first_stage/file_id.hpp"

#include "board/letter_case.hpp"
#include "board/work_files.hpp"
#include "stages/text_lines.hpp"

namespace quillbox::stages {

std::string_view log_word(FileIdOutcome outcome) {
    switch (outcome) {
        case FileIdOutcome::not_looked_for:
            return "not-looked-for";
        case FileIdOutcome::taken:
            return "taken";
        case FileIdOutcome::taken_crlf:
            return "taken-crlf";
        case FileIdOutcome::none:
            return "none";
        case FileIdOutcome::not_regular:
            return "not-regular";
        case FileIdOutcome::too_large:
            return "too-large";
        case FileIdOutcome::unreadable:
            return "unreadable";
    }
    return "unreadable";
}

bool is_file_id_member(std::string_view name) {
    if (name.starts_with("./")) {
        name.remove_prefix(2);
    }
    return board::same_ignoring_case(name, board::file_id_diz);
}

FileIdChoice choose_file_id(const ArchiveSearch& search) {
    if (!search.readable) {
        return {FileIdOutcome::unreadable, {}};
    }
    if (search.not_regular_found) {
        return {FileIdOutcome::not_regular, {}};
    }
    if (!search.first_regular_data) {
        return {FileIdOutcome::none, {}};
    }
    const std::string& data = *search.first_regular_data;
    if (data.size() > largest_file_id) {
        return {FileIdOutcome::too_large, {}};
    }
    if (has_unix_line_ends(data)) {
        return {FileIdOutcome::taken_crlf, unix_to_dos_line_ends(data)};
    }
    return {FileIdOutcome::taken, data};
}

}  // namespace quillbox::stages
