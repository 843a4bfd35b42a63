#pragma once

#include "quillbox/platform/platform.hpp"

namespace quillbox {

// The platform of the system the program was built for, made on the first call and kept for
// the whole process. Each system's platform defines it once; the arguments are those main got.
Platform& system_platform(int argc, char** argv);

}  // namespace quillbox
