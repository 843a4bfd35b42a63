#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>
#include <string_view>

namespace quillbox {

using ErrorCode = std::uint16_t;

// The codes the program's own operations raise; their texts live in the error text table.
namespace error_code {
inline constexpr ErrorCode illegal_function_call = 5;
inline constexpr ErrorCode overflow = 6;
inline constexpr ErrorCode out_of_memory = 7;
inline constexpr ErrorCode out_of_string_space = 14;
inline constexpr ErrorCode device_fault = 25;
inline constexpr ErrorCode internal_error = 51;
inline constexpr ErrorCode bad_file_name_or_number = 52;
inline constexpr ErrorCode file_not_found = 53;
inline constexpr ErrorCode file_already_open = 55;
inline constexpr ErrorCode device_io_error = 57;
inline constexpr ErrorCode disk_full = 61;
inline constexpr ErrorCode input_past_end_of_file = 62;
inline constexpr ErrorCode bad_file_name = 64;
inline constexpr ErrorCode too_many_files = 67;
inline constexpr ErrorCode device_unavailable = 68;
inline constexpr ErrorCode permission_denied = 70;
inline constexpr ErrorCode disk_not_ready = 71;
inline constexpr ErrorCode disk_media_error = 72;
inline constexpr ErrorCode path_file_access_error = 75;
inline constexpr ErrorCode path_not_found = 76;
}  // namespace error_code

// Failures travel one way only: the failing operation throws this and yields no result.
// Raising must not need memory, since running out of it is one of the failures raised.
class RaisedError : public std::exception {
  public:
    explicit RaisedError(ErrorCode code) : code_(code) {
        constexpr std::string_view prefix = "error code ";
        char* const end = std::copy(prefix.begin(), prefix.end(), what_);
        *std::to_chars(end, what_ + sizeof what_ - 1, code_).ptr = '\0';
    }
    ErrorCode code() const { return code_; }
    const char* what() const noexcept override { return what_; }

  private:
    ErrorCode code_;
    // "error code " and at most five digits.
    char what_[17] = {};
};

}  // namespace quillbox
