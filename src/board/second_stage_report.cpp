/*
 * Writes and reads the one line that carries the second stage's outcome. Reading is strict: single
 * blanks part the status, the area and the optional last word, and a text that breaks the form
 * gives nothing, not a half-filled report.
 */
#include "board/second_stage_report.hpp"

#include <charconv>

namespace quillbox::board {

namespace {

constexpr std::string_view already_listed_word = "already-listed";

bool is_area(std::string_view word) {
    return word == "-" ||
           (!word.empty() && word.find_first_not_of("0123456789") == std::string_view::npos);
}

}  // namespace

std::string format_report(const SecondStageReport& report) {
    std::string text = std::to_string(report.status) + " " + report.area;
    if (report.already_listed) {
        text += " ";
        text += already_listed_word;
    }
    return text + "\n";
}

std::optional<SecondStageReport> parse_report(std::string_view text) {
    const std::size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    // Line ends may close the text, so "0 12\r\n" passes, but "0 12\n1 3" has text behind them and
    // is no report.
    if (end != std::string_view::npos &&
        text.substr(end).find_first_not_of("\r\n") != std::string_view::npos) {
        return std::nullopt;
    }
    SecondStageReport report;
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view status = line.substr(0, blank);
    const auto [rest, failure] =
        std::from_chars(status.data(), status.data() + status.size(), report.status);
    // from_chars stops at the first character it can't use: "1x" succeeds with rest at the x, so
    // rest must be compared with the end. An empty status or one beyond int's range comes back as
    // a failure.
    if (failure != std::errc() || rest != status.data() + status.size()) {
        return std::nullopt;
    }
    line.remove_prefix(blank + 1);
    const std::size_t second_blank = line.find(' ');
    const std::string_view area = line.substr(0, second_blank);
    // Two blanks after the status leave an empty area, which is refused here.
    if (!is_area(area)) {
        return std::nullopt;
    }
    report.area = std::string(area);
    if (second_blank != std::string_view::npos) {
        if (line.substr(second_blank + 1) != already_listed_word) {
            return std::nullopt;
        }
        report.already_listed = true;
    }
    return report;
}

}  // namespace quillbox::board
