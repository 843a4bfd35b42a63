#pragma once

#include <array>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_platform.hpp"

namespace quillbox::sweep {

// What the second stage was started with: its command and QUILLBOX.TMP as it found it.
struct HandOff {
    std::string command;
    std::optional<std::string> hand_off_file;

    bool operator==(const HandOff&) const = default;
};

// One whole run of the program on a prepared drive, with what a run without any failure shows.
struct Scenario {
    std::string name;
    std::string tail;
    std::optional<std::string> node_id;
    // The whole drive at start, by upper-case key.
    std::map<std::string, std::string> drive;
    // Where the work files are deleted, with its trailing backslash.
    std::string node_directory;
    // The usage run ends before the error texts are loaded, so its reports show empty texts.
    bool error_texts_loaded = true;
    std::string clean_console;
    int clean_exit_code = 0;
};

inline constexpr std::array<std::string_view, 4> work_files = {"FILE_ID.DIZ", "DESC.SDI",
                                                               "FILEAREA.DAT", "QUILLBOX.TMP"};
inline constexpr std::string_view closing_banner_line = "QuillBox! version 1.0";

const std::vector<Scenario>& all_scenarios();

// What stage 320 onwards hands over for a pair of found flags; nothing when neither file was
// found. The same two description files lie in every scenario that has any.
std::optional<HandOff> hand_off_for(bool file_id_found, bool desc_sdi_found);

void prepare(testing::FakePlatform& platform, const Scenario& scenario);

// For test names: letters and digits only.
std::string test_name_of(const Scenario& scenario);

// Lets a failing test name its scenario instead of dumping its bytes.
void PrintTo(const Scenario& scenario, std::ostream* out);

}  // namespace quillbox::sweep
