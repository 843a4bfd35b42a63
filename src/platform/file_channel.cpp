#include "platform/file_channel.hpp"

#include <algorithm>

#include "errors/raised_error.hpp"

namespace quillbox {

namespace {

constexpr char carriage_return = '\r';
constexpr char line_feed = '\n';
constexpr char end_of_file_mark = '\x1a';
constexpr std::size_t buffer_size = 64 * 1024;

}  // namespace

FileChannel::FileChannel(Host& host) : host_(host) {}

void FileChannel::open_for_reading(const DosPath& path) {
    if (handle_) {
        throw RaisedError(error_code::file_already_open);
    }
    handle_ = host_.open(path, OpenMode::read);
    held_path_ = path;
    buffer_.resize(buffer_size);
    buffer_start_ = buffer_end_ = 0;
    host_at_end_ = false;
}

void FileChannel::open_for_writing(const DosPath& path) {
    if (handle_) {
        throw RaisedError(error_code::file_already_open);
    }
    handle_ = host_.open(path, OpenMode::write);
    held_path_ = path;
    buffer_start_ = buffer_end_ = 0;
}

HostHandle FileChannel::held() const {
    if (!handle_) {
        throw RaisedError(error_code::bad_file_name_or_number);
    }
    return *handle_;
}

std::optional<char> FileChannel::peek() {
    if (buffer_start_ == buffer_end_ && !host_at_end_) {
        const std::size_t count = host_.read(held(), buffer_.data(), buffer_.size());
        buffer_start_ = 0;
        buffer_end_ = count;
        host_at_end_ = count == 0;
    }
    if (buffer_start_ == buffer_end_) {
        return std::nullopt;
    }
    return buffer_[buffer_start_];
}

bool FileChannel::at_end_of_text() {
    const auto next = peek();
    return !next || *next == end_of_file_mark;
}

std::string FileChannel::read_line() {
    if (at_end_of_text()) {
        throw RaisedError(error_code::input_past_end_of_file);
    }
    std::string line;
    // A CR right after an LF that ended nothing is text too, not a line end.
    bool after_stray_line_feed = false;
    for (auto next = peek(); next && *next != end_of_file_mark; next = peek()) {
        ++buffer_start_;
        const char byte = *next;
        if (byte == '\0') {
            continue;
        }
        if (byte == carriage_return && !after_stray_line_feed) {
            const auto following = peek();
            if (following && *following == line_feed) {
                ++buffer_start_;
            }
            break;
        }
        after_stray_line_feed = byte == line_feed;
        if (line.size() < longest_line) {
            line += byte;
        }
    }
    return line;
}

std::size_t FileChannel::read_bytes(char* out, std::size_t count) {
    std::size_t copied = 0;
    while (copied < count && peek()) {
        const std::size_t available = std::min(count - copied, buffer_end_ - buffer_start_);
        std::copy_n(buffer_.data() + buffer_start_, available, out + copied);
        buffer_start_ += available;
        copied += available;
    }
    return copied;
}

void FileChannel::write(std::string_view bytes) {
    try {
        host_.write(held(), bytes);
    } catch (const RaisedError& error) {
        // A full disk leaves nothing worth keeping open, so the file is let go at once.
        if (error.code() == error_code::disk_full) {
            close_quietly();
        }
        throw;
    }
}

void FileChannel::close() {
    const HostHandle handle = held();
    release();
    host_.close(handle);
}

void FileChannel::remove(const DosPath& path) {
    if (handle_ && held_path_.same_file(path)) {
        throw RaisedError(error_code::file_already_open);
    }
    host_.remove(path);
}

void FileChannel::close_quietly() noexcept {
    if (!handle_) {
        return;
    }
    const HostHandle handle = *handle_;
    release();
    try {
        host_.close(handle);
    } catch (...) {
        // Nothing more can be done for a file that will not close.
    }
}

void FileChannel::release() {
    handle_.reset();
    held_path_ = DosPath{};
    buffer_start_ = buffer_end_ = 0;
    host_at_end_ = false;
}

}  // namespace quillbox
