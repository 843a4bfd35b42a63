#include "describe/hand_off_file.hpp"

#include <algorithm>

#include "run/work_paths.hpp"

namespace quillbox {

namespace {

constexpr std::size_t description_column = 14;

}  // namespace

Stage write_hand_off(Run& run) {
    const RunState& state = run.state;
    FileChannel& channel = run.channel;
    channel.open_for_writing(work_file_path(run.platform, hand_off_file));
    channel.write(state.upload_file_name);
    // Only the first line has the file name in front of its description text.
    std::size_t line_length = state.upload_file_name.size();
    for (std::int16_t k = 0; k < state.line_count; ++k) {
        const std::size_t indent = std::max(description_column - 1, line_length) - line_length;
        channel.write(std::string(indent, ' ') +
                      state.description_lines[static_cast<std::size_t>(k)] + "\r\n");
        line_length = 0;
    }
    channel.close();
    return Stage::run_second_stage;
}

}  // namespace quillbox
