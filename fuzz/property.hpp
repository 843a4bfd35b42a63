#pragma once

#include <cstdio>
#include <cstdlib>

namespace quillbox::fuzzing {

// A broken property stops the fuzzer at once, with the property named, so that libFuzzer
// keeps the input as a finding and not only crashes count.
inline void require(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", property);
        std::abort();
    }
}

}  // namespace quillbox::fuzzing
