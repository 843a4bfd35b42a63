#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "stages/system.hpp"

namespace quillbox::stages {

// The largest FILE_ID.DIZ taken from an upload. QuillBox reads at most 15 lines of it, and a
// caller's archive must not be able to fill the disk.
inline constexpr std::size_t largest_file_id = 64 * 1024;

// What became of the upload's FILE_ID.DIZ, as the log line names it.
enum class FileIdOutcome {
    not_looked_for,  // the run stopped before the upload was looked at
    taken,           // taken byte for byte
    taken_crlf,      // taken, its Unix line ends made CR LF
    taken_tidied,    // taken, and tidied for the listing
    none,            // the upload holds no FILE_ID.DIZ at its top
    not_regular,     // a link or other member that is no file of its own
    too_large,       // larger than largest_file_id
    not_an_archive,  // no archive at all
    kind_not_read,   // an archive of a kind that cannot be read
    damaged,         // an archive that could not be read to its end
    encrypted,       // FILE_ID.DIZ or the archive's headers encrypted
    gave_up,         // the time or the decompression limit ran out while looking
    // The extractor named for the archive's kind could not start or failed.
    extractor_failed,
};
std::string_view log_word(FileIdOutcome outcome);

// Whether the log word says of a FILE_ID.DIZ that other settings may yet give it: a kind not
// read, an extractor that failed, a search that gave up. A retry looks at the upload again
// then, once the sysop has named an extractor or raised a limit.
bool settings_may_give_file_id(std::string_view word);

// A member that counts as the archive's FILE_ID.DIZ: at the top of the archive (a leading
// "./" as tar writes it is the top too), the name in any letter case.
bool is_file_id_member(std::string_view name);

struct FileIdChoice {
    FileIdOutcome outcome = FileIdOutcome::none;
    // The bytes to put into the node, for taken and taken_crlf.
    std::string bytes;
    // The archive's kind for kind_not_read, libarchive's reason for damaged, which bound ran
    // out for gave_up, and why for extractor_failed.
    std::string reason;
};

// Every member that counts must be a regular file, since a link's text is no description;
// then the first one is taken, with CR LF line ends when it has Unix ones. An upload that
// cannot be looked into says why.
FileIdChoice choose_file_id(const ArchiveSearch& search);

}  // namespace quillbox::stages
