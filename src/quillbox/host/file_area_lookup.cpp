#include "quillbox/host/file_area_lookup.hpp"

#include <limits>
#include <string>

#include "board/file_area_record.hpp"
#include "board/quillbox_messages.hpp"
#include "quillbox/errors/raised_error.hpp"
#include "quillbox/run/work_paths.hpp"

namespace quillbox {

namespace {

constexpr std::int16_t no_area_exit_status = 2;

}  // namespace

Stage probe_file_areas(Run& run) {
    run.channel.open_for_reading(work_file_path(run.platform, board::file_area_list));
    return Stage::search_file_areas;
}

Stage search_file_areas(Run& run) {
    run.channel.close();
    run.channel.open_for_reading(work_file_path(run.platform, board::file_area_list));
    std::int16_t area_number = 0;
    std::string padded;
    // A record whose leading block is not even whole ends the search.
    for (std::string_view record = run.channel.read_bytes(board::file_area_record_size);
         record.size() >= board::area_path_length_offset;
         record = run.channel.read_bytes(board::file_area_record_size)) {
        // The area number is a 16-bit count; a record past its range must not yield a
        // wrapped number that would send the upload to the wrong area.
        if (area_number == std::numeric_limits<std::int16_t>::max()) {
            throw RaisedError(error_code::overflow);
        }
        ++area_number;
        if (board::area_path_of(record, padded) == run.state.upload_directory) {
            run.channel.close();
            run.state.area_number = area_number;
            return Stage::open_drop_file;
        }
    }
    run.channel.close();
    run.console.text(board::no_area_before_directory);
    run.console.text(run.state.upload_directory);
    run.console.text(board::no_area_after_directory);
    run.console.end_line();
    return end_run_early(run, no_area_exit_status);
}

}  // namespace quillbox
