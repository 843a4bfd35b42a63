#include "quillbox/host/file_area_lookup.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "quillbox/errors/raised_error.hpp"
#include "quillbox/run/work_paths.hpp"

namespace quillbox {

namespace {

// Each record: a leading block, the path length byte, the path text, a trailing block.
constexpr std::size_t path_length_offset = 31;
constexpr std::size_t path_text_offset = 32;
constexpr std::size_t path_text_size = 67;
static_assert(path_text_offset + path_text_size < file_area_record_size);

constexpr std::int16_t no_area_exit_status = 2;

// The area path of a record as read. A record cut short by the end of the file reads its
// missing bytes as 0x00; only then is the path copied, to fill them in.
std::string_view area_path_of(std::string_view record, std::string& padded) {
    const std::size_t length =
        record.size() > path_length_offset
            ? std::min<std::size_t>(static_cast<unsigned char>(record[path_length_offset]),
                                    path_text_size)
            : 0;
    const std::string_view path =
        record.substr(std::min(record.size(), path_text_offset)).substr(0, length);
    if (path.size() == length) {
        return path;
    }
    padded.assign(path);
    padded.resize(length, '\0');
    return padded;
}

}  // namespace

Stage probe_file_areas(Run& run) {
    run.channel.open_for_reading(work_file_path(run.platform, file_area_list));
    return Stage::search_file_areas;
}

Stage search_file_areas(Run& run) {
    run.channel.close();
    run.channel.open_for_reading(work_file_path(run.platform, file_area_list));
    std::int16_t area_number = 0;
    std::string padded;
    // A record whose leading block is not even whole ends the search.
    for (std::string_view record = run.channel.read_bytes(file_area_record_size);
         record.size() >= path_length_offset;
         record = run.channel.read_bytes(file_area_record_size)) {
        // The area number is a 16-bit count; a record past its range must not yield a
        // wrapped number that would send the upload to the wrong area.
        if (area_number == std::numeric_limits<std::int16_t>::max()) {
            throw RaisedError(error_code::overflow);
        }
        ++area_number;
        if (area_path_of(record, padded) == run.state.upload_directory) {
            run.channel.close();
            run.state.area_number = area_number;
            return Stage::open_drop_file;
        }
    }
    run.channel.close();
    run.console.text("No area for path ");
    run.console.text(run.state.upload_directory);
    run.console.text(" found");
    run.console.end_line();
    return end_run_early(run, no_area_exit_status);
}

}  // namespace quillbox
