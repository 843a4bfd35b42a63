#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "stages/system.hpp"

namespace quillbox::stages {

// An upload opened once, read through the descriptor or handle it was opened with, so that
// what was checked when it was opened is what is read.
class ArchiveInput {
  public:
    virtual ~ArchiveInput() = default;
    // Up to size bytes from the current position; 0 at the end, below 0 on a failure.
    virtual std::int64_t read(void* buffer, std::size_t size) = 0;
    // Moves to the offset from where whence says (SEEK_SET, SEEK_CUR, SEEK_END); the new
    // position, or below 0 on a failure.
    virtual std::int64_t seek(std::int64_t offset, int whence) = 0;
    // Why the last read or seek failed, in the system's words with the upload's path.
    virtual std::string failure() const = 0;
};

// Reads an archive of any kind libarchive knows (zip, 7z, rar, lha/lzh, cab, tar plain or with
// gzip, bzip2 or xz) for System::read_archive; both sides of the seam use it. Every member's
// data is decompressed, and counted, as the members come; the search gives up once the bounds
// run out. An upload the system fails to read raises SystemFailure: what could not be read says
// nothing of the archive, and a retry may read it whole.
ArchiveSearch read_archive_input(ArchiveInput& input, bool (*wanted)(std::string_view member_name),
                                 std::size_t limit, const ArchiveBounds& bounds);

}  // namespace quillbox::stages
