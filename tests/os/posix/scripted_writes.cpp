/*
 * Each wrapped write is counted and uses up one outcome from a script shared by the whole program,
 * so a test sets its script just before the writes it checks.
 */
#include "os/posix/scripted_writes.hpp"

#include <algorithm>
#include <cerrno>
#include <deque>

#include <unistd.h>

namespace quillbox::os::testing {
namespace {

std::deque<WriteOutcome> script;
int calls = 0;

}  // namespace

void script_writes(std::vector<WriteOutcome> outcomes) {
    script.assign(outcomes.begin(), outcomes.end());
    // Starts the count afresh, leaving out writes made before this script.
    calls = 0;
}

int writes_made() {
    return calls;
}

}  // namespace quillbox::os::testing

using quillbox::os::testing::calls;
using quillbox::os::testing::script;

extern "C" {

// The linker's --wrap option binds this name to the real write.
ssize_t __real_write(int descriptor, const void* bytes, size_t size);

ssize_t __wrap_write(int descriptor, const void* bytes, size_t size) {
    ++calls;
    if (script.empty()) {
        return __real_write(descriptor, bytes, size);
    }
    const auto outcome = script.front();
    script.pop_front();
    if (outcome.error != 0) {
        errno = outcome.error;
        return -1;
    }
    // The outcome can only shorten a write, never lengthen it.
    return __real_write(descriptor, bytes, std::min(size, outcome.most));
}

}  // extern "C"
