#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillbox::testing {

// A file of the source tree, by its path from the tree's top: the manual pages and guides as
// they are shipped.
std::string source_file(std::string_view path);

// The tags of the .TP entries in one section of a manual page, as a reader sees them: the font
// macro and the escapes gone, the words of an alternating-font macro joined
// (".BI QUILLBOX_DRIVE_ letter" is "QUILLBOX_DRIVE_letter").
std::vector<std::string> entry_tags(const std::string& page, std::string_view section);

// The lines of one section of a manual page, its heading left out; empty when there is none.
std::vector<std::string> section_lines(const std::string& page, std::string_view section);

// The tag a .TP line that follows holds, as entry_tags reads it.
std::string tag_text(std::string_view line);

// True when the Markdown text shows the name as code: `NAME`.
bool names_in_code(const std::string& markdown, std::string_view name);

}  // namespace quillbox::testing
