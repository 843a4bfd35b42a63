#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillbox::stages {

// The last line of a FILE_ID.DIZ that holds more than the description has room for, so that a
// caller knows the archive tells more.
inline constexpr std::string_view more_in_file_id = "(more in FILE_ID.DIZ)";

struct TidiedFileId {
    std::string bytes;
    // False when there was nothing to tidy: the bytes are then the ones given.
    bool changed = false;
};

// FILE_ID.DIZ as it reads well in the listing QuillBox makes of it, every line ended by CR LF:
// - UTF-8 becomes code page 437, '?' for a character it has no form for. Text that is no
//   UTF-8 is code page 437 already, and its bytes stay.
// - ESC sequences go; one that moves the cursor forward leaves the blanks it would pass over.
//   Tabs become blanks up to the next column of eight. Blanks at a line's end go.
// - Blank lines in front and at the end go, and each run of them becomes one.
// - A line longer than QuillBox keeps is parted at blanks, each further piece indented as the
//   line was; a word longer than the room stands alone, for QuillBox to cut. The room is 60
//   characters for the line QuillBox makes line 1 of the description, 72 for every other.
//   A line that draws with box or block characters keeps its columns, and QuillBox cuts it.
// - When more lines are left than the description has room for, the last one that fits
//   becomes more_in_file_id.
// The line DESC.SDI gives QuillBox, when it gives one, comes first in the description. A first
// line that repeats it stays as it is, since QuillBox drops it then.
TidiedFileId tidy_file_id(std::string_view bytes, const std::optional<std::string>& desc_sdi_line);

}  // namespace quillbox::stages
