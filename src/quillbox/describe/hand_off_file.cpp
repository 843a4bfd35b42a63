#include "quillbox/describe/hand_off_file.hpp"

#include <algorithm>
#include <string>

#include "board/dos_text.hpp"
#include "quillbox/run/work_paths.hpp"

namespace quillbox {

namespace {

constexpr std::size_t description_column = 14;

}  // namespace

Stage write_hand_off(Run& run) {
    const RunState& state = run.state;
    FileChannel& channel = run.channel;
    // The whole entry is made before the file is opened, and goes out in one write.
    std::string entry = state.upload_file_name;
    for (std::int16_t k = 0; k < state.line_count; ++k) {
        // Only the first line has the file name in front of its description text.
        const std::size_t line_length = k == 0 ? state.upload_file_name.size() : 0;
        entry.append(std::max(description_column - 1, line_length) - line_length, ' ');
        entry += state.description_lines[static_cast<std::size_t>(k)];
        entry += board::dos_line_end;
    }
    channel.open_for_writing(work_file_path(run.platform, board::hand_off_file));
    channel.write(entry);
    channel.close();
    return Stage::run_second_stage;
}

}  // namespace quillbox
