// Searches a fuzzed FILEAREA.DAT for a fuzzed upload directory through the two file-area
// stages and holds the outcome against the record rules and the board's lookup the first stage
// forecasts by.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/file_area_record.hpp"
#include "property.hpp"
#include "quillbox/errors/raised_error.hpp"
#include "quillbox/host/file_area_lookup.hpp"
#include "quillbox/run/run.hpp"
#include "support/fake_platform.hpp"

namespace quillbox::fuzzing {
namespace {

constexpr std::size_t record_size = 303;
constexpr std::size_t leading_block = 31;
constexpr std::size_t path_length_at = 31;
constexpr std::size_t path_text_at = 32;
constexpr std::size_t path_text_size = 67;
constexpr long highest_area_number = std::numeric_limits<std::int16_t>::max();
constexpr std::string_view file_area_path = "\\WC30\\WCWORK\\NODE3\\FILEAREA.DAT";

// The area paths of the records the search examines, in file order: every record that
// holds at least its leading block, missing bytes read as 0x00, a length above the path
// text's size taking all of it.
std::vector<std::string> area_paths_of(std::string_view file) {
    std::vector<std::string> paths;
    for (std::size_t start = 0; start + leading_block <= file.size(); start += record_size) {
        std::string record(file.substr(start, record_size));
        record.resize(record_size, '\0');
        const std::size_t length = std::min<std::size_t>(
            static_cast<unsigned char>(record[path_length_at]), path_text_size);
        paths.push_back(record.substr(path_text_at, length));
    }
    return paths;
}

// Records that can stand in front of the fuzzed ones to bring the area number up to its
// limit. Their path is an unlikely upload directory, though the expected outcome holds for
// it too.
const std::string filler_path(path_text_size, '\x01');

std::string_view filler_records(std::size_t count) {
    static const std::string records = [] {
        std::string record(leading_block, 'L');
        record += static_cast<char>(0xff);
        record += filler_path;
        record.resize(record_size, 'T');
        std::string all;
        for (long k = 0; k <= highest_area_number; ++k) {
            all += record;
        }
        return all;
    }();
    return std::string_view(records).substr(0, count * record_size);
}

// Input: a mode byte, a byte for the directory, then either the directory's bytes (their
// count given by that byte) or nothing when the directory is copied from one of the fuzzed
// records, then the fuzzed records. Mode bit 0 makes the file read-only, bit 1 copies the
// directory; a high nibble of 0xA puts 32,765 to 32,768 filler records in front, selected by
// bits 2 and 3.
struct Input {
    std::size_t filler_count = 0;
    std::string_view records;
    std::string upload_directory;
    bool read_only = false;
};

Input input_of(const std::uint8_t* data, std::size_t size) {
    Input input;
    if (size < 2) {
        return input;
    }
    const std::uint8_t mode = data[0];
    const std::uint8_t directory_byte = data[1];
    input.records = std::string_view(reinterpret_cast<const char*>(data + 2), size - 2);
    input.read_only = (mode & 1) != 0;
    const bool copied = (mode & 2) != 0;
    if (copied) {
        const std::vector<std::string> paths = area_paths_of(input.records);
        if (!paths.empty()) {
            input.upload_directory = paths[directory_byte % paths.size()];
        }
    } else {
        const std::size_t length = std::min<std::size_t>(directory_byte, input.records.size());
        input.upload_directory = input.records.substr(0, length);
        input.records.remove_prefix(length);
    }
    if ((mode >> 4) == 0xa) {
        input.filler_count = static_cast<std::size_t>(highest_area_number - 2 + ((mode >> 2) & 3));
    }
    return input;
}

// The ordinal of the first record whose area path is the upload directory, and how many
// records the search could examine.
struct Expected {
    std::optional<long> area;
    std::size_t records = 0;
};

Expected expected_of(const Input& input) {
    const std::vector<std::string> paths = area_paths_of(input.records);
    Expected expected;
    expected.records = input.filler_count + paths.size();
    const auto match = std::find(paths.begin(), paths.end(), input.upload_directory);
    if (input.filler_count > 0 && input.upload_directory == filler_path) {
        expected.area = 1;
    } else if (match != paths.end()) {
        expected.area = static_cast<long>(input.filler_count) + (match - paths.begin()) + 1;
    }
    return expected;
}

}  // namespace
}  // namespace quillbox::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillbox;
    using namespace quillbox::fuzzing;

    const Input input = input_of(data, size);
    const Expected expected = expected_of(input);
    const std::string_view filler = filler_records(input.filler_count);

    testing::FakePlatform platform;
    platform.set_variable("WCNODEID", "3");
    std::string file;
    file.reserve(filler.size() + input.records.size());
    file.append(filler).append(input.records);
    // The first stage forecasts the search by the board's rule.
    const std::optional<std::int16_t> forecast =
        board::area_number_of(file, input.upload_directory);
    platform.add_file(file_area_path, std::move(file), input.read_only);
    Run run(platform);
    run.state.upload_directory = input.upload_directory;

    std::optional<Stage> next;
    ErrorCode raised = 0;
    try {
        require(probe_file_areas(run) == Stage::search_file_areas,
                "the probe goes on to the search");
        next = search_file_areas(run);
    } catch (const RaisedError& error) {
        raised = error.code();
    }

    const bool found = raised == 0 && next == Stage::open_drop_file;
    require(forecast == (found ? std::optional<std::int16_t>(run.state.area_number) : std::nullopt),
            "the board's rule finds the area QuillBox finds, and none where it finds none");
    // Copying the filler records back would cost more than searching them.
    require(input.filler_count > 0 || platform.file(file_area_path) == input.records,
            "FILEAREA.DAT is never changed");
    if (expected.area && *expected.area <= highest_area_number) {
        require(raised == 0 && next == Stage::open_drop_file,
                "a matching record goes on to the drop file");
        require(run.state.area_number == *expected.area,
                "the area number is the ordinal of the first matching record");
        require(!run.channel.is_open(), "the search closes FILEAREA.DAT");
        require(platform.console_bytes().empty(), "a match prints nothing");
        require(run.state.exit_status == 0, "a match leaves the exit status");
    } else if (expected.area) {
        require(raised == error_code::overflow,
                "a match past the highest area number raises 6 and never wraps");
        require(run.state.area_number == 0, "an overflowing search yields no area number");
    } else if (raised == error_code::overflow) {
        // Searching on past the highest area number is refused before the area number
        // could wrap; reporting no match instead would be as good.
        require(expected.records > static_cast<std::size_t>(highest_area_number),
                "6 is raised only past the highest area number");
        require(run.state.area_number == 0, "an overflowing search yields no area number");
    } else {
        require(raised == 0 && next == Stage::clean_up, "no matching record ends the run");
        require(run.state.exit_status == 2, "no matching record gives exit status 2");
        require(run.state.area_number == 0, "no matching record yields no area number");
        require(!run.channel.is_open(), "the search closes FILEAREA.DAT");
        const std::string& console = platform.console_bytes();
        require(console.starts_with("No area for path ") && console.ends_with(" found\r\n"),
                "no matching record prints the not-found message");
    }
    return 0;
}
