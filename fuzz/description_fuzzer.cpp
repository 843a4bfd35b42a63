// Runs a whole upload on the in-memory platform with fuzzed description files and holds the
// hand-off file and the second-stage command against the collector's rules, the hand-off
// layout and the board's description rule the first stage forecasts by.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/description.hpp"
#include "board/dos_text.hpp"
#include "property.hpp"
#include "quillbox/run/driver.hpp"
#include "support/fake_platform.hpp"

namespace quillbox::fuzzing {
namespace {

constexpr std::string_view node3 = "\\WC30\\WCWORK\\NODE3\\";
constexpr std::string_view upload_directory = "C:\\FILES\\UPLOADS\\";
constexpr std::size_t most_lines = 15;
constexpr std::size_t first_line_width = 60;
constexpr std::size_t line_width = 72;
constexpr std::size_t text_column = 14;

std::string in_node3(std::string_view file_name) {
    return std::string(node3) + std::string(file_name);
}

std::string file_area_record(std::string_view path) {
    std::string record(31, 'L');
    record += static_cast<char>(path.size());
    record += path;
    record.resize(303, ' ');
    return record;
}

// Nine filler lines and the caller name as line 10.
std::string door_sys(std::string_view caller_name) {
    std::string bytes;
    for (int line = 1; line <= 9; ++line) {
        bytes += "LINE" + std::to_string(line) + "\r\n";
    }
    return bytes + std::string(caller_name) + "\r\n";
}

// Input: a byte whose bits 0 and 1 say whether DESC.SDI and FILE_ID.DIZ are there and whose
// high nibble gives the upload file name's length (at most 12), two bytes giving how many of
// the rest belong to DESC.SDI, and the rest: DESC.SDI's bytes, then FILE_ID.DIZ's.
struct Input {
    std::optional<std::string> desc_sdi;
    std::optional<std::string> file_id_diz;
    std::string upload_file_name;
};

Input input_of(const std::uint8_t* data, std::size_t size) {
    Input input;
    if (size < 3) {
        return input;
    }
    input.upload_file_name = std::string("ABCDEFGH.ZIP").substr(0, std::min(data[0] >> 4, 12));
    const std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
    const std::size_t desc_size = (data[1] | std::size_t{data[2]} << 8) % (rest.size() + 1);
    if (data[0] & 1) {
        input.desc_sdi = rest.substr(0, desc_size);
    }
    if (data[0] & 2) {
        input.file_id_diz = rest.substr(desc_size);
    }
    return input;
}

std::vector<std::string> first_lines(std::vector<std::string> lines, std::size_t count) {
    lines.resize(std::min(lines.size(), count));
    return lines;
}

// The description from the merge rules. A DESC.SDI without a single line beside a
// FILE_ID.DIZ that has some is left open by the rules: such a DESC.SDI may count as absent
// or as one empty line, so both descriptions are given then.
std::vector<std::vector<std::string>> descriptions_of(const Input& input) {
    const auto cut_lines = [](const std::optional<std::string>& file) {
        std::vector<std::string> lines =
            file ? board::dos_text_lines(*file, std::numeric_limits<std::size_t>::max())
                 : std::vector<std::string>{};
        for (auto& line : lines) {
            line.resize(std::min(line.size(), line_width));
        }
        return lines;
    };
    const std::vector<std::string> desc = cut_lines(input.desc_sdi);
    const std::vector<std::string> diz = cut_lines(input.file_id_diz);

    const auto merged = [&](const std::string& s) {
        if (diz.empty()) {
            return std::vector<std::string>{s};
        }
        if (s == diz[0]) {
            std::vector<std::string> lines = first_lines(diz, most_lines);
            lines[0] = s;
            return lines;
        }
        std::vector<std::string> lines{s, "---"};
        for (const auto& line : first_lines(diz, most_lines - 2)) {
            lines.push_back(line);
        }
        return lines;
    };

    std::vector<std::vector<std::string>> descriptions;
    if (!input.file_id_diz) {
        descriptions.push_back(first_lines(desc, most_lines));
    } else if (!input.desc_sdi) {
        descriptions.push_back(first_lines(diz, most_lines));
    } else if (!desc.empty()) {
        descriptions.push_back(merged(desc[0]));
    } else {
        descriptions.push_back(first_lines(diz, most_lines));
        if (!diz.empty()) {
            descriptions.push_back(merged(""));
        }
    }
    for (auto& lines : descriptions) {
        if (!lines.empty()) {
            lines[0].resize(std::min(lines[0].size(), first_line_width));
        }
    }
    return descriptions;
}

// QUILLBOX.TMP for a description: the upload file name, and every line's text in column 14.
std::string hand_off_of(std::string_view upload_file_name, const std::vector<std::string>& lines) {
    std::string bytes(upload_file_name);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::size_t in_front = k == 0 ? upload_file_name.size() : 0;
        bytes += std::string(text_column - 1 - in_front, ' ') + lines[k] + "\r\n";
    }
    return bytes;
}

// Whether the hand-off file can be read as the layout of some description of at most 15
// lines, line 1 at most 60 characters and the others at most 72, each ended by CR LF with
// its text in column 14, that has more than one line exactly when the edit flag is /E. A
// description line may itself hold CR LF (after an LF that ended nothing), so every CR LF
// is tried as a line end.
class HandOffLayout {
  public:
    HandOffLayout(std::string_view bytes, std::string_view upload_file_name, bool edited)
        : bytes_(bytes),
          edited_(edited),
          name_size_(upload_file_name.size()),
          named_(bytes.starts_with(upload_file_name)) {}

    bool holds() {
        if (!named_) {
            return false;
        }
        if (bytes_.size() == name_size_) {
            return !edited_;
        }
        return line_from(name_size_, 1);
    }

  private:
    // Whether line number k starts at the given offset and the rest of the file follows.
    bool line_from(std::size_t start, std::size_t k) {
        if (k > most_lines) {
            return false;
        }
        const auto known = known_.find({start, k});
        if (known != known_.end()) {
            return known->second;
        }
        bool holds = false;
        const std::size_t blanks = text_column - 1 - (k == 1 ? name_size_ : 0);
        const std::size_t text = start + blanks;
        if (bytes_.substr(start, blanks) == std::string(blanks, ' ')) {
            const std::size_t width = k == 1 ? first_line_width : line_width;
            for (std::size_t end = bytes_.find("\r\n", text);
                 !holds && end != std::string_view::npos && end - text <= width;
                 end = bytes_.find("\r\n", end + 1)) {
                holds = end + 2 == bytes_.size() ? edited_ == (k > 1) : line_from(end + 2, k + 1);
            }
        }
        known_[{start, k}] = holds;
        return holds;
    }

    std::string_view bytes_;
    bool edited_;
    std::size_t name_size_;
    bool named_;
    std::map<std::pair<std::size_t, std::size_t>, bool> known_;
};

}  // namespace
}  // namespace quillbox::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillbox;
    using namespace quillbox::fuzzing;

    const Input input = input_of(data, size);
    testing::FakePlatform platform;
    platform.tail = std::string(upload_directory) + input.upload_file_name;
    platform.set_variable("WCNODEID", "3");
    platform.set_variable("COMSPEC", "/bin/interpreter");
    platform.add_file(in_node3("FILEAREA.DAT"),
                      file_area_record("C:\\FILES\\OTHER\\") + file_area_record(upload_directory));
    platform.add_file(in_node3("DOOR.SYS"), door_sys("JOHN SMITH"));
    if (input.desc_sdi) {
        platform.add_file(in_node3("DESC.SDI"), *input.desc_sdi);
    }
    if (input.file_id_diz) {
        platform.add_file(in_node3("FILE_ID.DIZ"), *input.file_id_diz);
    }

    const int exit_code = run_program(platform);
    for (const char* name : {"FILE_ID.DIZ", "DESC.SDI", "FILEAREA.DAT", "QUILLBOX.TMP"}) {
        require(!platform.has_file(in_node3(name)), "every work file is deleted at the end");
    }
    const std::string banner = "\r\nQuillBox! version 1.0\r\n";
    if (!input.desc_sdi && !input.file_id_diz) {
        require(!board::description_lines(input.desc_sdi, input.file_id_diz),
                "without description files the board's rule makes no description");
        require(exit_code == 1, "without description files the exit code is 1");
        require(platform.interpreter_starts().empty(),
                "without description files the second stage is not run");
        require(platform.console_bytes() ==
                    "Unable to open \\WC30\\WCWORK\\NODE3\\FILE_ID.DIZ or DESC.SDI\r\n" + banner,
                "without description files the run says so");
        return 0;
    }
    require(exit_code == 0, "with a description file the exit code is 0");
    require(platform.console_bytes() == banner, "a good run prints only the closing banner");
    require(platform.interpreter_starts().size() == 1, "the second stage is run once");
    const auto& start = platform.interpreter_starts()[0];
    const auto hand_off = start.files.find(in_node3("QUILLBOX.TMP"));
    require(hand_off != start.files.end(), "QUILLBOX.TMP is there when the second stage runs");

    const bool edited = start.command == "QUILBX2 2 /E JOHN SMITH";
    require(edited || start.command == "QUILBX2 2 X JOHN SMITH",
            "the second-stage command carries the area number, an edit flag and the caller");
    require(HandOffLayout(hand_off->second, input.upload_file_name, edited).holds(),
            "QUILLBOX.TMP is laid out as a description of at most 15 lines in column 14, "
            "with /E exactly when it has more than one");

    const auto descriptions = descriptions_of(input);
    const auto described = std::find_if(descriptions.begin(), descriptions.end(), [&](auto& lines) {
        return hand_off->second == hand_off_of(input.upload_file_name, lines);
    });
    require(described != descriptions.end(), "QUILLBOX.TMP holds the description the rules give");
    require(edited == (described->size() > 1),
            "the edit flag is /E exactly when more than one line");

    // The first stage forecasts the run by the board's rule, which must be QuillBox's to the
    // byte, where the rules above leave a choice too.
    const auto forecast = board::description_lines(input.desc_sdi, input.file_id_diz);
    require(forecast && hand_off->second == hand_off_of(input.upload_file_name, *forecast),
            "the board's description rule gives the description QuillBox made");
    require(start.command ==
                "QUILBX2 2 " + std::string(board::edit_flag(forecast->size())) + " JOHN SMITH",
            "the board's rule gives the edit flag QuillBox gave");
    return 0;
}
