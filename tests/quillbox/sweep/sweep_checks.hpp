#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quillbox/sweep/fault_model.hpp"
#include "quillbox/sweep/scenarios.hpp"
#include "support/fake_platform.hpp"

namespace quillbox::sweep {

// Bytes as a C++ literal would show them, so that line ends and blanks can be read.
std::string shown(std::string_view bytes);

bool is_work_file(const std::string& path, const Scenario& scenario);

Outcome outcome_of(const testing::FakePlatform& platform, const Scenario& scenario, int exit_code);

// One line per difference between what was expected and what the run left.
std::vector<std::string> differences(const Outcome& expected, const Outcome& seen);

// What holds for every run whatever failed: DOOR.SYS and everything outside the node work
// directory untouched, one file open at a time, no deletion of the file held open, and no file
// left open.
std::vector<std::string> broken_promises(const testing::FakePlatform& platform,
                                         const Scenario& scenario);

}  // namespace quillbox::sweep
