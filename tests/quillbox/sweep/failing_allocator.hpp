#pragma once

#include <cstddef>
#include <optional>

#include "support/fake_platform.hpp"

namespace quillbox::sweep {

// What the replaced allocation functions saw between arming and disarming.
struct AllocationRecord {
    // Allocations made outside the fake platform.
    std::size_t counted = 0;
    std::size_t failed = 0;
    // How many platform calls the run had made when the first allocation failed.
    std::optional<std::size_t> calls_at_first_failure;
};

// From now on counts the allocations made outside the platform's calls and fails the
// fail_at-th of them (counting from 1; 0 fails none), and with from_then_on every later one.
void arm_allocation_failures(const testing::FakePlatform& platform, std::size_t fail_at,
                             bool from_then_on);
AllocationRecord disarm_allocation_failures();

}  // namespace quillbox::sweep
