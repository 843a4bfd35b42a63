#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stages/system.hpp"

namespace quillbox::stages {

// A work file that stayed in a node after its run because it could not be removed (held by
// another program, or on a share that failed), told apart from a new file of the same name by
// its size, time and contents, so that the next run on that node never takes it for its own.
struct LeftFile {
    std::string name;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::string hash;

    bool operator==(const LeftFile&) const = default;
};

// The file's fingerprint as a LeftFile; nothing when it is gone. The hash is "-" when the file
// cannot be read, and it is then told apart by size and time alone.
std::optional<LeftFile> fingerprint(System& system, const std::string& directory,
                                    const std::string& name);
// The fingerprint of a regular file this run read whole, or wrote, from the bytes it holds and
// what the system said of the file: reading it back would only tell the same.
LeftFile fingerprint_of(const std::string& name, const EntryFacts& facts, std::string_view bytes);

// The record of a node's left files: one line a file.
std::string format_left_files(const std::vector<LeftFile>& files);
std::vector<LeftFile> parse_left_files(std::string_view text);

// Adds the file to the record at the path, made when missing.
void add_left_file(System& system, const std::string& record, LeftFile file);

}  // namespace quillbox::stages
