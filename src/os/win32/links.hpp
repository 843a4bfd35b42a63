#pragma once

#include <string>

#include "os/win32/handle.hpp"

namespace quillbox::os {

// Opens the entry itself, a link included, for its attributes only: no access to its data, so
// that no other program's sharing mode can stand in the way. Not valid when it cannot be opened.
Handle open_entry(const std::string& path);

// Whether opening the link itself gives another file than opening what it names. Wine reaches
// the target of a directory link either way, and removing such a link removes the target, not
// the link; a link the system cannot tell from its target is to be left alone.
bool link_stands_apart(const std::string& path);

}  // namespace quillbox::os
