/*
 * Gives strerror's text as a string of its own, since a later strerror call may overwrite the
 * buffer.
 */
#include "os/posix/error_text.hpp"

#include <cstring>

namespace quillbox::os {

std::string error_text(int error) {
    return std::strerror(error);
}

}  // namespace quillbox::os
