#include "stages/archive_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <archive.h>
#include <archive_entry.h>

#include "stages/archive_kinds.hpp"

namespace quillbox::stages {

namespace {

struct ArchiveCloser {
    void operator()(archive* reader) const { archive_read_free(reader); }
};

using Reader = std::unique_ptr<archive, ArchiveCloser>;

// libarchive's block size for files it reads itself; larger blocks gain nothing on uploads of
// a few megabytes.
constexpr std::size_t block_size = 10240;

// A small upload is read whole at once and looked through in memory: libarchive's readers go
// back and forth in it (the zip reader takes the central directory at the end, then the
// members from the start), and on a share every read and seek is a round trip. A larger one
// is read where it lies, from its start again.
class HeldInput : public ArchiveInput {
  public:
    explicit HeldInput(ArchiveInput& input) : input_(input) {}

    std::int64_t read(void* buffer, std::size_t size) override {
        if (!held()) {
            return lost_ ? -1 : input_.read(buffer, size);
        }
        const std::size_t count =
            position_ < bytes_.size() ? std::min(size, bytes_.size() - position_) : 0;
        std::memcpy(buffer, bytes_.data() + std::min(position_, bytes_.size()), count);
        position_ += count;
        return static_cast<std::int64_t>(count);
    }

    std::int64_t seek(std::int64_t offset, int whence) override {
        if (!held()) {
            return lost_ ? -1 : input_.seek(offset, whence);
        }
        const auto base = static_cast<std::int64_t>(whence == SEEK_SET   ? 0
                                                    : whence == SEEK_CUR ? position_
                                                                         : bytes_.size());
        if (offset < -base || offset > std::numeric_limits<std::int64_t>::max() - base) {
            return -1;
        }
        position_ = static_cast<std::size_t>(base + offset);
        return base + offset;
    }

    std::string failure() const override { return input_.failure(); }

  private:
    static constexpr std::size_t largest_held = 64 * 1024;

    // Whether the whole upload is held, found at the first read or seek: the input stands at
    // its start until then.
    bool held() {
        if (tried_) {
            return held_;
        }
        tried_ = true;
        bytes_.resize(largest_held + 1);
        std::size_t got = 0;
        for (;;) {
            const std::int64_t more = input_.read(bytes_.data() + got, bytes_.size() - got);
            if (more <= 0) {
                held_ = more == 0;
                break;
            }
            got += static_cast<std::size_t>(more);
            if (got == bytes_.size()) {
                break;
            }
        }
        if (held_) {
            bytes_.resize(got);
        } else {
            std::string().swap(bytes_);
            // Should the start not be found again, nothing more can be read.
            lost_ = input_.seek(0, SEEK_SET) != 0;
        }
        return held_;
    }

    ArchiveInput& input_;
    std::string bytes_;
    std::size_t position_ = 0;
    bool tried_ = false;
    bool held_ = false;
    bool lost_ = false;
};

// What libarchive reads the upload through: the input, and the block it hands out.
struct Source {
    ArchiveInput& input;
    char block[block_size];
    // Set once the system failed a read or a seek; libarchive then only says it stopped.
    bool failed = false;
};

// Raised outside libarchive's own frames, which no exception may cross.
void raise_if_failed(const Source& source) {
    if (source.failed) {
        throw SystemFailure(source.input.failure());
    }
}

la_ssize_t read_block(archive* reader, void* data, const void** block) {
    Source& source = *static_cast<Source*>(data);
    const std::int64_t got = source.input.read(source.block, sizeof source.block);
    if (got < 0) {
        source.failed = true;
        archive_set_error(reader, EIO, "the upload could not be read");
        return ARCHIVE_FATAL;
    }
    *block = source.block;
    return static_cast<la_ssize_t>(got);
}

la_int64_t seek_to(archive*, void* data, la_int64_t offset, int whence) {
    Source& source = *static_cast<Source*>(data);
    const std::int64_t position = source.input.seek(offset, whence);
    if (position < 0) {
        source.failed = true;
        return ARCHIVE_FATAL;
    }
    return position;
}

// Skipping is a seek, so that a format that knows where the next member starts passes over
// stored data without reading it.
la_int64_t skip_over(archive*, void* data, la_int64_t request) {
    ArchiveInput& input = static_cast<Source*>(data)->input;
    const std::int64_t from = input.seek(0, SEEK_CUR);
    const std::int64_t to = from < 0 ? -1 : input.seek(request, SEEK_CUR);
    return to < 0 ? 0 : to - from;
}

ArchiveSearch refusal(ArchiveState state, std::string reason = {}) {
    ArchiveSearch search;
    search.state = state;
    search.reason = std::move(reason);
    return search;
}

// What a file libarchive recognises no archive in is, by its first bytes.
ArchiveSearch unrecognised(ArchiveInput& input) {
    std::string first_bytes(archive_kind_bytes, '\0');
    std::size_t held = 0;
    if (input.seek(0, SEEK_SET) != 0) {
        throw SystemFailure(input.failure());
    }
    while (held < first_bytes.size()) {
        const std::int64_t got = input.read(first_bytes.data() + held, first_bytes.size() - held);
        if (got < 0) {
            throw SystemFailure(input.failure());
        }
        if (got == 0) {
            break;
        }
        held += static_cast<std::size_t>(got);
    }
    first_bytes.resize(held);
    if (const std::optional<std::string_view> kind = unread_archive_kind(first_bytes)) {
        return refusal(ArchiveState::kind_not_read, std::string(*kind));
    }
    return refusal(ArchiveState::not_an_archive);
}

// An archive libarchive knows that it could not read on: encrypted when it says so, else
// damaged, in its own words, which a reader of a cut-off archive sometimes leaves out.
ArchiveSearch unreadable(archive* reader) {
    if (archive_read_has_encrypted_entries(reader) > 0) {
        return refusal(ArchiveState::encrypted);
    }
    const char* reason = archive_error_string(reader);
    if (reason != nullptr && *reason != '\0') {
        return refusal(ArchiveState::damaged, reason);
    }
    const char* format = archive_format_name(reader);
    return refusal(ArchiveState::damaged, std::string("no reason given for the ") +
                                              (format == nullptr ? "" : format) + " archive");
}

std::string amount(std::uint64_t bytes) {
    constexpr std::uint64_t mebibyte = 1024 * 1024;
    if (bytes < mebibyte) {
        return std::to_string(bytes) + " bytes";
    }
    return std::to_string(bytes / mebibyte) + " MiB";
}

// The members' data as it is decompressed, counted against the bounds.
class DataCount {
  public:
    explicit DataCount(const ArchiveBounds& bounds) : bounds_(bounds) {}

    // Why the search gives up now, or nothing while the bounds hold.
    std::optional<std::string> spent() const {
        if (decompressed_ > bounds_.decompressed_limit) {
            return "the limit of " + amount(bounds_.decompressed_limit) +
                   " decompressed was reached";
        }
        if (std::chrono::steady_clock::now() >= bounds_.deadline) {
            return "the time ran out after " + amount(decompressed_) + " decompressed";
        }
        return std::nullopt;
    }

    // Reads the current member's data to its end, keeping at most the given number of bytes,
    // so that a huge member costs no more memory than the bytes that decide it is too large.
    // Nothing when the data cannot be read, or the bounds ran out on the way.
    std::optional<std::string> read_member(archive* reader, std::size_t kept_bytes) {
        std::string data;
        char buffer[65536];
        for (;;) {
            if (spent()) {
                return std::nullopt;
            }
            const la_ssize_t got = archive_read_data(reader, buffer, sizeof buffer);
            if (got < 0) {
                return std::nullopt;
            }
            if (got == 0) {
                return data;
            }
            decompressed_ += static_cast<std::uint64_t>(got);
            const auto size = static_cast<std::size_t>(got);
            if (data.size() < kept_bytes) {
                data.append(buffer, std::min(size, kept_bytes - data.size()));
            }
        }
    }

  private:
    const ArchiveBounds& bounds_;
    std::uint64_t decompressed_ = 0;
};

}  // namespace

ArchiveSearch read_archive_input(ArchiveInput& input, bool (*wanted)(std::string_view member_name),
                                 std::size_t limit, const ArchiveBounds& bounds) {
    const Reader reader(archive_read_new());
    if (!reader) {
        return refusal(ArchiveState::damaged, "libarchive has no memory");
    }
    // Every filter, and every format an upload comes in: never "raw", which would take any
    // file at all for an archive of one member, nor xar, Apple's package format, whose XML
    // parser would come with a network client and the whole of ICU; the Windows build has
    // none of xar either.
    archive_read_support_filter_all(reader.get());
    for (const auto support : {archive_read_support_format_7zip, archive_read_support_format_ar,
                               archive_read_support_format_cab, archive_read_support_format_cpio,
                               archive_read_support_format_empty,
                               archive_read_support_format_iso9660, archive_read_support_format_lha,
                               archive_read_support_format_mtree, archive_read_support_format_rar,
                               archive_read_support_format_rar5, archive_read_support_format_tar,
                               archive_read_support_format_warc, archive_read_support_format_zip}) {
        support(reader.get());
    }
    HeldInput held(input);
    const auto source = std::make_unique<Source>(Source{held, {}});
    archive_read_set_read_callback(reader.get(), read_block);
    archive_read_set_seek_callback(reader.get(), seek_to);
    archive_read_set_skip_callback(reader.get(), skip_over);
    archive_read_set_callback_data(reader.get(), source.get());
    // Opening chooses the format from the first bytes. A file that no format claims, or that
    // cannot be read, fails with a system error number (EILSEQ or EFTYPE for the format) and
    // is no archive libarchive knows; one whose compression cannot be undone fails with
    // libarchive's own number, below zero, and is damaged.
    if (archive_read_open1(reader.get()) != ARCHIVE_OK) {
        raise_if_failed(*source);
        if (archive_errno(reader.get()) > 0) {
            return unrecognised(held);
        }
        return unreadable(reader.get());
    }
    const std::size_t kept_bytes =
        limit == std::numeric_limits<std::size_t>::max() ? limit : limit + 1;
    DataCount count(bounds);
    ArchiveSearch search;
    for (;;) {
        if (const std::optional<std::string> spent = count.spent()) {
            return refusal(ArchiveState::gave_up, *spent);
        }
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        // A warning still gives a whole header (a name that does not fit the locale, an
        // attribute that cannot be kept); anything worse leaves nothing to trust. Every header
        // is read even once the answer is known, so that a damaged archive is never taken for
        // a readable one.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            raise_if_failed(*source);
            return unreadable(reader.get());
        }
        const char* name = archive_entry_pathname(entry);
        if (name == nullptr) {
            name = archive_entry_pathname_utf8(entry);
        }
        // A hard link in a tar archive says it is a regular file, but its data is another
        // member's.
        const bool regular =
            archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr;
        const bool is_wanted = wanted(name == nullptr ? "" : name);
        const bool encrypted = archive_entry_is_data_encrypted(entry) > 0;
        if (is_wanted && !regular) {
            search.not_regular_found = true;
        } else if (is_wanted && !search.first_regular_data && encrypted) {
            return refusal(ArchiveState::encrypted);
        }
        // Data that cannot be read without a password is passed over unread; every other
        // member's is decompressed here rather than skipped inside libarchive, where a member
        // claiming gigabytes would be decompressed whole, out of reach of the bounds.
        if (encrypted) {
            continue;
        }
        const bool taken = is_wanted && regular && !search.first_regular_data;
        std::optional<std::string> data = count.read_member(reader.get(), taken ? kept_bytes : 0);
        if (!data) {
            raise_if_failed(*source);
            if (const std::optional<std::string> spent = count.spent()) {
                return refusal(ArchiveState::gave_up, *spent);
            }
            return unreadable(reader.get());
        }
        // Only a regular member has data of its own; a link's would be empty, never its
        // target.
        if (taken) {
            search.first_regular_data = std::move(data);
        }
    }
    // libarchive takes an empty file for an archive of its own "empty" format; an upload of no
    // bytes is no archive at all.
    if (archive_format(reader.get()) == ARCHIVE_FORMAT_EMPTY) {
        return refusal(ArchiveState::not_an_archive);
    }
    search.state = ArchiveState::readable;
    return search;
}

}  // namespace quillbox::stages
