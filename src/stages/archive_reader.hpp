#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "stages/system.hpp"

namespace quillbox::stages {

// Reads an archive of any kind libarchive knows (zip, 7z, rar, lha/lzh, cab, tar plain or with
// gzip, bzip2 or xz) for System::read_archive; both sides of the seam use it.
ArchiveSearch read_archive_file(const std::string& path,
                                bool (*wanted)(std::string_view member_name), std::size_t limit);

}  // namespace quillbox::stages
