#pragma once

// write, wrapped at link time (-Wl,--wrap=write) in the toolkit's tests, so that each call can
// be told to take only part of the bytes or to fail, as a pipe, a full disk or a signal would
// have it.

#include <cstddef>
#include <vector>

namespace quillbox::os::testing {

// What one call of write does: takes at most `most` bytes, or fails with `error`.
struct WriteOutcome {
    std::size_t most = 0;
    int error = 0;
};

// The coming calls do what these say, one each; the calls after them go through whole.
void script_writes(std::vector<WriteOutcome> outcomes);
// The calls made since the script was given, however they ended.
int writes_made();

}  // namespace quillbox::os::testing
