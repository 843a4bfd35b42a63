#pragma once

#include <string>

#include <windows.h>

namespace quillbox::os {

// The system's own words for an error, as a sysop reads them after what failed: "Access is
// denied.", without the line end FormatMessage puts after them; the error's number when the
// system has no words for it.
std::string error_text(DWORD error);

}  // namespace quillbox::os
