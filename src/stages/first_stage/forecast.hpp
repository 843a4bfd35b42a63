#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "stages/door_sys.hpp"
#include "stages/first_stage/step.hpp"
#include "stages/system.hpp"

namespace quillbox::stages {

// What QuillBox will make of the node, asked of the board's rules before it runs, so that
// every answer it would refuse the upload with is known in advance and given in its words.

// The area of the upload's directory in the FILEAREA.DAT QuillBox will read: the master list
// (nothing when it is not set) or else the node's own. The upload is refused when there is none.
Step<std::int16_t> find_upload_area(System& system, const std::string& node_directory,
                                    const std::string& dos_path,
                                    const std::optional<std::string>& master_list);

// The description files as the node will hold them for QuillBox; nothing for one it will not.
struct DescriptionFiles {
    const std::optional<std::string>& desc_sdi;
    const std::optional<std::string>& file_id_diz;
    // The log word of what became of FILE_ID.DIZ: a kind not read, an extractor that failed or
    // a search that gave up may give one on a retry, once the sysop names an extractor or
    // raises a limit.
    std::string_view file_id_word;
};

// The upload is refused when QuillBox would make no description of these files, or would not
// start the second stage's command it builds for the area, the description and the caller.
Check judge_second_stage_start(System& system, const std::string& node_id, std::int16_t area,
                               const DropFile& drop_file, const DescriptionFiles& files);

}  // namespace quillbox::stages
