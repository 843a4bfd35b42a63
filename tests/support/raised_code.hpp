#pragma once

#include "quillbox/errors/raised_error.hpp"

namespace quillbox::testing {

// The code the work raised, or 0 when it went through.
template <typename Work>
ErrorCode code_raised_by(Work&& work) {
    try {
        work();
    } catch (const RaisedError& error) {
        return error.code();
    }
    return 0;
}

}  // namespace quillbox::testing
