#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stages/first_stage/step.hpp"
#include "stages/system.hpp"

namespace quillbox::stages {

// What stands for the upload's host path in an extractor's command line.
inline constexpr std::string_view upload_placeholder = "{}";

// A command line as a sysop writes it in a setting, split into the program and its arguments
// with no shell involved: words are separated by blanks or tabs, and a double quote starts or
// ends a part in which blanks belong to the word; the quotes themselves are dropped, so a
// word of "" is empty. Nothing when a quote is left open.
std::optional<std::vector<std::string>> command_words(std::string_view line);

// How the stage looks for FILE_ID.DIZ, as the board set it.
struct FileIdSettings {
    // The data decompressed while looking through an archive, all members counted, after
    // which the search gives up (QUILLBOX_DECOMPRESS_LIMIT, in MiB).
    std::uint64_t decompressed_limit = 0;
    // The extractor's command words for each kind of archive libarchive cannot read that has
    // one (QUILLBOX_EXTRACT_ARJ and the others), placeholder and all.
    std::map<std::string, std::vector<std::string>, std::less<>> extractors;
};

// QUILLBOX_DECOMPRESS_LIMIT when it is not set, in MiB: far beyond what a real upload holds,
// and decompressed within a few seconds by one that claims gigabytes.
inline constexpr std::uint64_t default_decompress_limit_mib = 256;

// A setting that says nothing a run can use stops the run, naming it.
Step<FileIdSettings> read_file_id_settings(System& system);

}  // namespace quillbox::stages
