/*
 * Tells an unset COMSPEC from an empty one and hands other text back uncopied.
 */
#include "quillbox/platform/interpreter_program.hpp"

#include "quillbox/errors/raised_error.hpp"

namespace quillbox {

std::optional<std::string_view> interpreter_named_by(const std::optional<std::string>& comspec) {
    if (!comspec) {
        return std::nullopt;
    }
    if (comspec->empty()) {
        throw RaisedError(error_code::illegal_function_call);
    }
    // Views the caller's string, so it must not outlive it.
    return *comspec;
}

}  // namespace quillbox
