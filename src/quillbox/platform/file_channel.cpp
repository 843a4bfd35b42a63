#include "quillbox/platform/file_channel.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "board/dos_text.hpp"
#include "quillbox/errors/raised_error.hpp"

namespace quillbox {

namespace {

using board::carriage_return;
using board::end_of_file_mark;
using board::line_feed;

// A byte the line rules treat specially: a line break, the end-of-file mark or a NUL.
bool is_special(char byte) {
    return byte == carriage_return || byte == line_feed || byte == end_of_file_mark || byte == '\0';
}

// Sixteen bytes compared at once, in whatever vector registers the target has.
using Block = unsigned char __attribute__((vector_size(16)));
constexpr std::size_t blocks_at_once = 4;
constexpr std::size_t span = blocks_at_once * sizeof(Block);

// Whether any of the span's bytes is at most the end-of-file mark. Every special byte is, and
// few bytes of text are (a tab is one), so the exact test is left to the spans that pass this.
bool holds_control_byte(const char* bytes) {
    Block blocks[blocks_at_once];
    std::memcpy(blocks, bytes, sizeof blocks);
    const auto low =
        (blocks[0] <= 0x1a) | (blocks[1] <= 0x1a) | (blocks[2] <= 0x1a) | (blocks[3] <= 0x1a);
    std::uint64_t halves[2];
    static_assert(sizeof low == sizeof halves);
    std::memcpy(halves, &low, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// How many of the bytes come before the first special one; size when none is special. A long
// line is mostly ordinary bytes, so they are passed over a span at a time.
std::size_t ordinary_bytes(const char* bytes, std::size_t size) {
    std::size_t at = 0;
    for (; size - at >= span; at += span) {
        if (holds_control_byte(bytes + at)) {
            const char* const found = std::find_if(bytes + at, bytes + at + span, is_special);
            if (found != bytes + at + span) {
                return static_cast<std::size_t>(found - bytes);
            }
        }
    }
    return static_cast<std::size_t>(std::find_if(bytes + at, bytes + size, is_special) - bytes);
}

}  // namespace

FileChannel::FileChannel(Platform& platform) : platform_(platform) {}

FileChannel::~FileChannel() {
    close_quietly();
}

// Everything that can fail comes before the system opens the file, so a failed opening never
// leaves the channel holding it; once the file is open, nothing is left that can fail.
void FileChannel::open(DosPath path, OpenMode mode) {
    if (handle_) {
        throw RaisedError(error_code::file_already_open);
    }
    if (mode == OpenMode::read && !buffer_) {
        // Only bytes read into it are ever looked at, so it is not cleared first.
        buffer_ = std::make_unique_for_overwrite<char[]>(buffer_size);
    }
    handle_ = platform_.open(path, mode);
    held_path_ = std::move(path);
    buffer_start_ = buffer_end_ = 0;
    platform_at_end_ = false;
    nul_line_pending_ = false;
}

void FileChannel::open_for_reading(DosPath path) {
    open(std::move(path), OpenMode::read);
}

void FileChannel::open_for_writing(DosPath path) {
    open(std::move(path), OpenMode::write);
}

FileHandle FileChannel::held() const {
    if (!handle_) {
        throw RaisedError(error_code::bad_file_name_or_number);
    }
    return *handle_;
}

bool FileChannel::fill_buffer(std::size_t count) {
    const FileHandle handle = held();
    while (buffer_end_ - buffer_start_ < count && !platform_at_end_) {
        // Unread bytes move to the front so that what follows joins them without a gap.
        if (buffer_start_ > 0) {
            std::copy(buffer_.get() + buffer_start_, buffer_.get() + buffer_end_, buffer_.get());
            buffer_end_ -= buffer_start_;
            buffer_start_ = 0;
        }
        const std::size_t added =
            platform_.read(handle, buffer_.get() + buffer_end_, buffer_size - buffer_end_);
        buffer_end_ += added;
        platform_at_end_ = added == 0;
    }
    return buffer_end_ > buffer_start_;
}

std::optional<char> FileChannel::peek() {
    if (!fill_buffer(1)) {
        return std::nullopt;
    }
    return buffer_[buffer_start_];
}

bool FileChannel::at_end_of_text() {
    if (nul_line_pending_) {
        return false;
    }
    const auto next = peek();
    return !next || *next == end_of_file_mark;
}

std::string FileChannel::read_line() {
    if (!std::exchange(nul_line_pending_, false) && at_end_of_text()) {
        throw RaisedError(error_code::input_past_end_of_file);
    }
    std::string line;
    // A CR right after an LF that ended nothing is text too, not a line end.
    bool after_stray_line_feed = false;
    while (fill_buffer(1)) {
        const char* const next = buffer_.get() + buffer_start_;
        // Runs of ordinary bytes are taken whole.
        if (const std::size_t plain = ordinary_bytes(next, buffer_end_ - buffer_start_)) {
            line.append(next, std::min(plain, longest_line - line.size()));
            buffer_start_ += plain;
            after_stray_line_feed = false;
            continue;
        }
        const char byte = *next;
        if (byte == end_of_file_mark) {
            break;
        }
        ++buffer_start_;
        if (byte == '\0') {
            continue;
        }
        if (byte == carriage_return && !after_stray_line_feed) {
            skip_line_feed();
            break;
        }
        after_stray_line_feed = byte == line_feed;
        if (line.size() < longest_line) {
            line += byte;
        }
    }
    return line;
}

// NULs are dropped wherever they stand, so they do not part a CR from its LF either. Without an
// LF behind them they were still the bytes of a line of their own, which the next read returns.
void FileChannel::skip_line_feed() {
    bool dropped_nul = false;
    for (auto following = peek(); following; following = peek()) {
        if (*following == '\0') {
            ++buffer_start_;
            dropped_nul = true;
            continue;
        }
        if (*following == line_feed) {
            ++buffer_start_;
            dropped_nul = false;
        }
        break;
    }
    nul_line_pending_ = dropped_nul;
}

std::string_view FileChannel::read_bytes(std::size_t count) {
    if (buffer_end_ - buffer_start_ < count) {
        fill_buffer(std::min(count, buffer_size));
    }
    const std::size_t available = std::min(count, buffer_end_ - buffer_start_);
    const std::string_view bytes(buffer_.get() + buffer_start_, available);
    buffer_start_ += available;
    return bytes;
}

void FileChannel::write(std::string_view bytes) {
    try {
        platform_.write(held(), bytes);
    } catch (const RaisedError& error) {
        // A full disk leaves nothing worth keeping open, so the file is let go at once.
        if (error.code() == error_code::disk_full) {
            close_quietly();
        }
        throw;
    }
}

void FileChannel::close() {
    const FileHandle handle = held();
    release();
    platform_.close(handle);
}

void FileChannel::remove(const DosPath& path) {
    if (handle_ && held_path_.same_file(path)) {
        throw RaisedError(error_code::file_already_open);
    }
    platform_.remove(path);
}

void FileChannel::close_quietly() noexcept {
    if (!handle_) {
        return;
    }
    const FileHandle handle = *handle_;
    release();
    try {
        platform_.close(handle);
    } catch (...) {
        // Nothing more can be done for a file that will not close.
    }
}

void FileChannel::release() {
    handle_.reset();
    held_path_ = DosPath{};
    buffer_start_ = buffer_end_ = 0;
    platform_at_end_ = false;
    nul_line_pending_ = false;
}

}  // namespace quillbox
