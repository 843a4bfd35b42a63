#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "stages/first_stage/report.hpp"
#include "stages/system.hpp"

namespace quillbox::stages {

// The most of an extractor's output kept for the sysop.
inline constexpr std::size_t largest_extractor_output = 4096;

// What an extractor left of the upload's FILE_ID.DIZ.
struct Extraction {
    // What its directory holds, as an archive search gives it: every entry at the top named
    // FILE_ID.DIZ in any case counts, and the first regular one in byte order is read.
    // Nothing when the extractor failed.
    std::optional<ArchiveSearch> found;
    // Why the extractor failed, for the sysop; empty when it did not.
    std::string failure;
    // True when it was stopped at the deadline.
    bool stopped = false;
};

// Runs the extractor, its words with the upload's host path for the placeholder, with no shell,
// in a new scratch directory of its own that goes again however the run ends, and looks at
// what it left there. What it wrote to its outputs is told to the sysop.
Extraction run_extractor(System& system, Report& report, const std::vector<std::string>& words,
                         const std::string& upload_host_path,
                         std::chrono::steady_clock::time_point deadline);

}  // namespace quillbox::stages
