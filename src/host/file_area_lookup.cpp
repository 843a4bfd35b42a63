#include "host/file_area_lookup.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "errors/raised_error.hpp"
#include "run/work_paths.hpp"

namespace quillbox {

namespace {

constexpr std::size_t leading_block_size = 31;
constexpr std::size_t path_text_size = 67;
constexpr std::size_t trailing_block_size = 204;
static_assert(leading_block_size + 1 + path_text_size + trailing_block_size ==
              file_area_record_size);

constexpr std::int16_t no_area_exit_status = 2;

// One record as read; bytes the file does not have stay 0x00.
struct FileAreaRecord {
    std::array<char, leading_block_size> leading_block{};
    std::array<char, 1> path_length{};
    std::array<char, path_text_size> path_text{};
    std::array<char, trailing_block_size> trailing_block{};

    std::string_view area_path() const {
        const std::size_t length =
            std::min<std::size_t>(static_cast<unsigned char>(path_length[0]), path_text_size);
        return std::string_view(path_text.data(), length);
    }
};

// Reads the record's fields one after another; false when not even the leading block is
// there, which ends the search.
bool read_record(FileChannel& channel, FileAreaRecord& record) {
    record = FileAreaRecord{};
    if (channel.read_bytes(record.leading_block.data(), leading_block_size) < leading_block_size) {
        return false;
    }
    channel.read_bytes(record.path_length.data(), record.path_length.size());
    channel.read_bytes(record.path_text.data(), path_text_size);
    channel.read_bytes(record.trailing_block.data(), trailing_block_size);
    return true;
}

}  // namespace

Stage probe_file_areas(Run& run) {
    run.channel.open_for_reading(work_file_path(run.host, file_area_list));
    return Stage::search_file_areas;
}

Stage search_file_areas(Run& run) {
    run.channel.close();
    run.channel.open_for_reading(work_file_path(run.host, file_area_list));
    std::int16_t area_number = 0;
    FileAreaRecord record;
    while (read_record(run.channel, record)) {
        // The area number is a 16-bit count; a record past its range must not yield a
        // wrapped number that would send the upload to the wrong area.
        if (area_number == std::numeric_limits<std::int16_t>::max()) {
            throw RaisedError(error_code::overflow);
        }
        ++area_number;
        if (record.area_path() == run.state.upload_directory) {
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
