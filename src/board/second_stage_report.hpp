#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillbox::board {

// QuillBox does not look at how the second stage ends, so the second stage says it another
// way: one line "<exit status> <area number>", with " already-listed" behind it when the
// upload stood in the file list already, written to the file that
// QUILLBOX_SECOND_STAGE_STATUS names.
inline constexpr std::string_view second_stage_status_variable = "QUILLBOX_SECOND_STAGE_STATUS";

struct SecondStageReport {
    int status = 0;
    // The area number as the second stage got it, or "-" when it got none.
    std::string area = "-";
    bool already_listed = false;
};

std::string format_report(const SecondStageReport& report);
// Nothing when the text is no report.
std::optional<SecondStageReport> parse_report(std::string_view text);

}  // namespace quillbox::board
