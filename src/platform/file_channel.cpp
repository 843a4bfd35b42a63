#include "platform/file_channel.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "errors/raised_error.hpp"

namespace quillbox {

namespace {

constexpr char carriage_return = '\r';
constexpr char line_feed = '\n';
constexpr char end_of_file_mark = '\x1a';
// With the NUL that ends the search, every byte the line rules treat specially.
constexpr const char* line_breaks_and_end_of_file = "\r\n\x1a";

}  // namespace

FileChannel::FileChannel(Platform& platform) : platform_(platform) {}

FileChannel::~FileChannel() {
    close_quietly();
}

// Everything that can fail comes before the system opens the file, so a failed opening never
// leaves the channel holding it; once the file is open, nothing is left that can fail.
void FileChannel::open(const DosPath& path, OpenMode mode) {
    if (handle_) {
        throw RaisedError(error_code::file_already_open);
    }
    DosPath held_path = path;
    if (mode == OpenMode::read) {
        // One byte more for the NUL that stands behind the buffered bytes.
        buffer_.resize(buffer_size + 1);
    }
    handle_ = platform_.open(path, mode);
    held_path_ = std::move(held_path);
    buffer_start_ = buffer_end_ = 0;
    platform_at_end_ = false;
    nul_line_pending_ = false;
}

void FileChannel::open_for_reading(const DosPath& path) {
    open(path, OpenMode::read);
}

void FileChannel::open_for_writing(const DosPath& path) {
    open(path, OpenMode::write);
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
            std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(buffer_start_),
                      buffer_.begin() + static_cast<std::ptrdiff_t>(buffer_end_), buffer_.begin());
            buffer_end_ -= buffer_start_;
            buffer_start_ = 0;
        }
        const std::size_t added =
            platform_.read(handle, buffer_.data() + buffer_end_, buffer_size - buffer_end_);
        buffer_end_ += added;
        buffer_[buffer_end_] = '\0';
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
        const char* const next = buffer_.data() + buffer_start_;
        // Runs of ordinary bytes are taken whole. The NUL behind the buffered bytes stops the
        // search at their end, as a NUL among them does.
        if (const std::size_t plain = std::strcspn(next, line_breaks_and_end_of_file)) {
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
    const std::string_view bytes(buffer_.data() + buffer_start_, available);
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
