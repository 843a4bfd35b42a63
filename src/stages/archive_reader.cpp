#include "stages/archive_reader.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include <archive.h>
#include <archive_entry.h>

namespace quillbox::stages {

namespace {

struct ArchiveCloser {
    void operator()(archive* reader) const { archive_read_free(reader); }
};

using Reader = std::unique_ptr<archive, ArchiveCloser>;

// libarchive's block size for files it reads itself; larger blocks gain nothing on uploads of
// a few megabytes.
constexpr std::size_t block_size = 10240;

// Reads the current member's data up to the given number of bytes and no further, so that a
// huge member costs no more than the bytes that decide it is too large. Nothing when the data
// cannot be read: a damaged or encrypted member is as good as no archive.
std::optional<std::string> read_member_data(archive* reader, std::size_t wanted_bytes) {
    std::string data;
    char buffer[16384];
    while (data.size() < wanted_bytes) {
        const std::size_t ask = std::min(sizeof buffer, wanted_bytes - data.size());
        const la_ssize_t got = archive_read_data(reader, buffer, ask);
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        data.append(buffer, static_cast<std::size_t>(got));
    }
    return data;
}

}  // namespace

ArchiveSearch read_archive_file(const std::string& path,
                                bool (*wanted)(std::string_view member_name), std::size_t limit) {
    const ArchiveSearch unreadable;
    const Reader reader(archive_read_new());
    if (!reader) {
        return unreadable;
    }
    // Every format and filter, but never "raw", which would take any file at all for an
    // archive of one member.
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_all(reader.get());
    if (archive_read_open_filename(reader.get(), path.c_str(), block_size) != ARCHIVE_OK) {
        return unreadable;
    }
    const std::size_t wanted_bytes =
        limit == std::numeric_limits<std::size_t>::max() ? limit : limit + 1;
    ArchiveSearch search;
    for (;;) {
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
            return unreadable;
        }
        const char* name = archive_entry_pathname(entry);
        if (name == nullptr) {
            name = archive_entry_pathname_utf8(entry);
        }
        if (!wanted(name == nullptr ? "" : name)) {
            continue;
        }
        // A hard link in a tar archive says it is a regular file, but its data is another
        // member's.
        const bool regular =
            archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr;
        if (!regular) {
            search.not_regular_found = true;
        } else if (!search.first_regular_data) {
            // Only a regular member has data of its own; a link's would be empty, never its
            // target.
            search.first_regular_data = read_member_data(reader.get(), wanted_bytes);
            if (!search.first_regular_data) {
                return unreadable;
            }
        }
    }
    // libarchive takes an empty file for an archive of its own "empty" format; an upload of no
    // bytes is no archive at all.
    if (archive_format(reader.get()) == ARCHIVE_FORMAT_EMPTY) {
        return unreadable;
    }
    search.readable = true;
    return search;
}

}  // namespace quillbox::stages
