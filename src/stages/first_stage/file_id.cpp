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

FileIdChoice choose_file_id(const ArchiveListing& listing) {
    if (!listing.readable) {
        return {FileIdOutcome::unreadable, {}};
    }
    const ArchiveMember* first = nullptr;
    for (const ArchiveMember& member : listing.members) {
        if (!is_file_id_member(member.name)) {
            continue;
        }
        if (!member.regular) {
            return {FileIdOutcome::not_regular, {}};
        }
        if (first == nullptr) {
            first = &member;
        }
    }
    if (first == nullptr) {
        return {FileIdOutcome::none, {}};
    }
    if (!first->data) {
        return {FileIdOutcome::unreadable, {}};
    }
    if (first->data->size() > largest_file_id) {
        return {FileIdOutcome::too_large, {}};
    }
    if (has_unix_line_ends(*first->data)) {
        return {FileIdOutcome::taken_crlf, unix_to_dos_line_ends(*first->data)};
    }
    return {FileIdOutcome::taken, *first->data};
}

}  // namespace quillbox::stages
