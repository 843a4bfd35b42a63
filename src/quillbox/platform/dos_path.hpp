#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillbox {

// A path on the current drive with its separators and dots already resolved: the names from
// the root down. The platforms only ever get paths in this form, so none can leave the drive.
struct DosPath {
    std::vector<std::string> names;

    // DOS names ignore letter case, so two spellings of one path name the same file.
    bool same_file(const DosPath& other) const;
};

// The board's DOS path rules, raised: 64 for a character no file name may hold and 76 for a
// ".." above the root.
DosPath parse_dos_path(std::string_view path);

}  // namespace quillbox
