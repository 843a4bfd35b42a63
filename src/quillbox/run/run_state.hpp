#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "board/closing_banner.hpp"
#include "board/description.hpp"
#include "quillbox/errors/error_texts.hpp"
#include "quillbox/run/stage.hpp"

namespace quillbox {

inline constexpr std::size_t max_description_lines = board::most_description_lines;

// The one record of values the stages share. Each value is written by one stage and read by
// the later ones.
struct RunState {
    std::string display_name{board::quillbox_display_name};
    std::string version{board::quillbox_version};
    std::int16_t exit_status = 0;
    std::optional<Stage> stage_in_effect;
    ErrorTextTable error_texts;

    std::string upload_file_name;
    std::string upload_directory;
    std::int16_t area_number = 0;
    std::string caller_name;

    bool file_id_found = false;
    bool desc_sdi_found = false;
    // Positions 1 to line_count are stored from index 0.
    std::array<std::string, max_description_lines> description_lines;
    std::int16_t line_count = 0;
    std::string edit_flag;
};

}  // namespace quillbox
