#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "board/dos_text.hpp"
#include "quillbox/platform/dos_path.hpp"
#include "quillbox/platform/platform.hpp"

namespace quillbox {

// The program's single file channel: at most one file is open at a time, and the channel
// remembers which, so that deleting the file it still holds can be refused.
class FileChannel {
  public:
    static constexpr std::size_t longest_line = board::longest_text_line;
    static constexpr std::size_t buffer_size = 64 * 1024;

    explicit FileChannel(Platform& platform);
    // A file still held when the channel goes is let go quietly.
    ~FileChannel();
    FileChannel(const FileChannel&) = delete;
    FileChannel& operator=(const FileChannel&) = delete;

    // The path is kept while the file is open.
    void open_for_reading(DosPath path);
    void open_for_writing(DosPath path);
    bool is_open() const { return handle_.has_value(); }

    // Text reading by the board's DOS text line rules (board::DosTextReader), on the channel's
    // buffer: a line ends at CR (an LF right after it goes with it), NULs are dropped, and 0x1A
    // ends the file.
    bool at_end_of_text();
    std::string read_line();

    // Byte-wise reading, without copying: the next count bytes (fewer only where the file
    // ends; count at most buffer_size) as they stand in the channel's buffer. The view lasts
    // until the next call.
    std::string_view read_bytes(std::size_t count);

    void write(std::string_view bytes);
    void close();
    // Refused with 55 when the path names the file the channel holds.
    void remove(const DosPath& path);
    // For the last moments of the process: releases the file and swallows any failure.
    void close_quietly() noexcept;

  private:
    void open(DosPath path, OpenMode mode);
    // Returns the next byte without consuming it, or nothing at the end of the file.
    std::optional<char> peek();
    // Consumes the LF that goes with a line-ending CR, if one follows.
    void skip_line_feed();
    // Makes up to count unread bytes stand together in the buffer; false at the end of file.
    bool fill_buffer(std::size_t count);
    // Raises 52 when no file is open, as using an unopened file number would.
    FileHandle held() const;
    void release();

    Platform& platform_;
    std::optional<FileHandle> handle_;
    DosPath held_path_;
    // Made on the first opening for reading and kept for the run.
    std::unique_ptr<char[]> buffer_;
    std::size_t buffer_start_ = 0;
    std::size_t buffer_end_ = 0;
    bool platform_at_end_ = false;
    // NULs after a line's CR were dropped and no LF followed them: they make one more line.
    bool nul_line_pending_ = false;
};

}  // namespace quillbox
