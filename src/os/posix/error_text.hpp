#pragma once

#include <string>

namespace quillbox::os {

// The system's own words for an errno value, as a sysop reads them after what failed:
// "Permission denied".
std::string error_text(int error);

}  // namespace quillbox::os
