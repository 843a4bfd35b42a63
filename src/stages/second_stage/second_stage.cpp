#include "stages/second_stage/second_stage.hpp"

#include "stages/second_stage/file_list.hpp"

namespace quillbox::stages {

namespace {

const char* const second_stage_usage =
    "usage: quilbx2 AREA EDIT-FLAG [CALLER-NAME...]\n"
    "\n"
    "The sample second stage, run by QuillBox through the interpreter after it wrote the\n"
    "hand-off file QUILLBOX.TMP into the node work directory: appends the hand-off file, one\n"
    "finished file-list entry, to the file list QUILLBOX_FILE_LIST names ({AREA} in it stands\n"
    "for the area number), unless the upload's file name already begins a line there, and\n"
    "reports what became of the upload to the first stage.\n";

}  // namespace

int run_second_stage(System& system, const std::vector<std::string>& arguments) {
    if (!arguments.empty() && (arguments[0] == "-h" || arguments[0] == "--help")) {
        system.print(second_stage_usage);
        return 0;
    }
    return list_upload(system, arguments);
}

}  // namespace quillbox::stages
