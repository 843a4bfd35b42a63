/*
 * Turns what an archive search found into one outcome for FILE_ID.DIZ, with the bytes for the node
 * or a reason. A search that did not end as readable is answered first, and the data is judged
 * only after that. The test for what a retry may mend compares with the words the log function
 * gives, so the two stay in step.
 */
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
        case FileIdOutcome::taken_tidied:
            return "taken-tidied";
        case FileIdOutcome::none:
            return "none";
        case FileIdOutcome::not_regular:
            return "not-regular";
        case FileIdOutcome::too_large:
            return "too-large";
        case FileIdOutcome::not_an_archive:
            return "not-an-archive";
        case FileIdOutcome::kind_not_read:
            return "kind-not-read";
        case FileIdOutcome::damaged:
            return "damaged";
        case FileIdOutcome::encrypted:
            return "encrypted";
        case FileIdOutcome::gave_up:
            return "gave-up";
        case FileIdOutcome::extractor_failed:
            return "extractor-failed";
    }
    // Reached only by a value that is none of the enumerators; the switch returns for each of
    // those.
    return "damaged";
}

bool settings_may_give_file_id(std::string_view word) {
    return word == log_word(FileIdOutcome::kind_not_read) ||
           word == log_word(FileIdOutcome::extractor_failed) ||
           word == log_word(FileIdOutcome::gave_up);
}

bool is_file_id_member(std::string_view name) {
    // One leading "./" is dropped and the rest is compared whole, so "./file_id.diz" counts while
    // "docs/FILE_ID.DIZ" does not.
    if (name.starts_with("./")) {
        name.remove_prefix(2);
    }
    return board::same_ignoring_case(name, board::file_id_diz);
}

FileIdChoice choose_file_id(const ArchiveSearch& search) {
    switch (search.state) {
        case ArchiveState::readable:
            break;
        case ArchiveState::not_an_archive:
            return {FileIdOutcome::not_an_archive, {}, {}};
        case ArchiveState::kind_not_read:
            return {FileIdOutcome::kind_not_read, {}, search.reason};
        case ArchiveState::damaged:
            return {FileIdOutcome::damaged, {}, search.reason};
        case ArchiveState::encrypted:
            return {FileIdOutcome::encrypted, {}, {}};
        case ArchiveState::gave_up:
            return {FileIdOutcome::gave_up, {}, search.reason};
    }
    // Comes before the data is looked at, so one link among the members that count rules out a
    // regular file found beside it.
    if (search.not_regular_found) {
        return {FileIdOutcome::not_regular, {}, {}};
    }
    // Asks whether there was a member, not whether it had bytes: an empty one is not reported as
    // none.
    if (!search.first_regular_data) {
        return {FileIdOutcome::none, {}, {}};
    }
    const std::string& data = *search.first_regular_data;
    // Exactly 65536 bytes still pass, 65537 do not.
    if (data.size() > largest_file_id) {
        return {FileIdOutcome::too_large, {}, {}};
    }
    if (has_unix_line_ends(data)) {
        return {FileIdOutcome::taken_crlf, unix_to_dos_line_ends(data), {}};
    }
    return {FileIdOutcome::taken, data, {}};
}

}  // namespace quillbox::stages
