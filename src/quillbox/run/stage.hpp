#pragma once

#include <cstdint>

namespace quillbox {

// The stages of a run, numbered as the error report shows them.
enum class Stage : std::uint16_t {
    check_command_line = 30,
    probe_file_areas = 100,
    search_file_areas = 101,
    open_drop_file = 200,
    read_drop_file = 210,
    probe_file_id = 300,
    probe_desc_sdi = 310,
    collect_description = 320,
    write_hand_off = 500,
    run_second_stage = 550,
    clean_up = 600,
};

inline unsigned stage_number(Stage stage) {
    return static_cast<unsigned>(stage);
}

}  // namespace quillbox
