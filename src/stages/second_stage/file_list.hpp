#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "stages/system.hpp"

namespace quillbox::stages {

// True when a line of the file list begins with the upload's file name and a blank: the
// upload is listed there already.
bool lists_upload(std::string_view file_list, std::string_view upload_name);

// The sample second stage, as QuillBox runs it through the interpreter with the area number,
// the edit flag and the caller name's words: appends the hand-off file, one finished file-list
// entry, to the file list QUILLBOX_FILE_LIST names ({AREA} in it standing for the area
// number), under a lock, unless the upload stands in it already. Reports what became of the
// upload to the first stage. Returns the exit code: 0 when the entry is whole in the list or
// was there already, 1 when it could not be listed.
int list_upload(System& system, const std::vector<std::string>& arguments);

}  // namespace quillbox::stages
