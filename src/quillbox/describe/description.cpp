#include "quillbox/describe/description.hpp"

#include "board/description_lines.hpp"
#include "quillbox/run/work_paths.hpp"

namespace quillbox {

namespace {

constexpr std::size_t stored_line_width = board::description_line_width;
constexpr std::size_t first_line_width = board::first_description_line_width;
constexpr std::string_view separator_line = board::description_separator;
constexpr std::int16_t no_description_exit_status = 1;

void cut(std::string& text, std::size_t width) {
    if (text.size() > width) {
        text.resize(width);
    }
}

bool is_full(const RunState& state) {
    return static_cast<std::size_t>(state.line_count) == max_description_lines;
}

void store_next_line(Run& run) {
    std::string& line = run.state.description_lines[static_cast<std::size_t>(run.state.line_count)];
    ++run.state.line_count;
    line = run.channel.read_line();
    cut(line, stored_line_width);
}

// Runs right after the first FILE_ID.DIZ line has joined the DESC.SDI line: the same line
// twice is kept once, two different ones are told apart by a separator line.
void merge_first_lines(RunState& state) {
    auto& lines = state.description_lines;
    if (lines[0] == lines[1]) {
        state.line_count = 1;
    } else {
        lines[2] = lines[1];
        lines[1] = separator_line;
        state.line_count = 3;
    }
}

void read_desc_sdi(Run& run) {
    RunState& state = run.state;
    run.channel.open_for_reading(work_file_path(run.platform, board::desc_sdi));
    // Beside a FILE_ID.DIZ, DESC.SDI only contributes its first line.
    const std::size_t wanted = state.file_id_found ? 1 : max_description_lines;
    while (!run.channel.at_end_of_text() && static_cast<std::size_t>(state.line_count) < wanted) {
        store_next_line(run);
    }
    run.channel.close();
}

void read_file_id(Run& run) {
    RunState& state = run.state;
    // A DESC.SDI without a single line has nothing to merge with, so it counts as absent.
    const bool merge_pending = state.desc_sdi_found && state.line_count > 0;
    run.channel.open_for_reading(work_file_path(run.platform, board::file_id_diz));
    bool first_line = true;
    while (!run.channel.at_end_of_text() && !is_full(state)) {
        store_next_line(run);
        if (first_line && merge_pending) {
            merge_first_lines(state);
        }
        first_line = false;
    }
    run.channel.close();
}

}  // namespace

Stage probe_file_id(Run& run) {
    run.channel.open_for_reading(work_file_path(run.platform, board::file_id_diz));
    run.state.file_id_found = true;
    run.channel.close();
    return Stage::probe_desc_sdi;
}

Stage probe_desc_sdi(Run& run) {
    run.channel.open_for_reading(work_file_path(run.platform, board::desc_sdi));
    run.state.desc_sdi_found = true;
    run.channel.close();
    return Stage::collect_description;
}

Stage collect_description(Run& run) {
    RunState& state = run.state;
    if (!state.file_id_found && !state.desc_sdi_found) {
        run.console.line("Unable to open " + node_work_directory(run.platform) +
                         "\\FILE_ID.DIZ or DESC.SDI");
        return end_run_early(run, no_description_exit_status);
    }
    if (state.desc_sdi_found) {
        read_desc_sdi(run);
    }
    if (state.file_id_found) {
        read_file_id(run);
    }
    cut(state.description_lines[0], first_line_width);
    state.edit_flag = state.line_count > 1 ? "/E" : "X";
    return Stage::write_hand_off;
}

}  // namespace quillbox
