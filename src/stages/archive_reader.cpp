#include "stages/archive_reader.hpp"

#include <algorithm>
#include <fstream>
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

// Reads the current member's data up to the given number of bytes and no further, so that a
// huge member costs no more than the bytes that decide it is too large. Nothing when the data
// cannot be read.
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

ArchiveSearch refusal(ArchiveState state, std::string reason = {}) {
    ArchiveSearch search;
    search.state = state;
    search.reason = std::move(reason);
    return search;
}

// What a file libarchive recognises no archive in is, by its first bytes.
ArchiveSearch unrecognised(const std::string& path) {
    std::string first_bytes(archive_kind_bytes, '\0');
    std::ifstream file(path, std::ios::binary);
    file.read(first_bytes.data(), static_cast<std::streamsize>(first_bytes.size()));
    first_bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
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

}  // namespace

ArchiveSearch read_archive_file(const std::string& path,
                                bool (*wanted)(std::string_view member_name), std::size_t limit) {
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
    // Opening chooses the format from the first bytes. A file that no format claims, or that
    // the system will not let be read, fails with a system error number (EILSEQ or EFTYPE for
    // the format) and is no archive libarchive knows; one whose compression cannot be undone
    // fails with libarchive's own number, below zero, and is damaged.
    if (archive_read_open_filename(reader.get(), path.c_str(), block_size) != ARCHIVE_OK) {
        if (archive_errno(reader.get()) > 0) {
            return unrecognised(path);
        }
        return unreadable(reader.get());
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
            return unreadable(reader.get());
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
            if (archive_entry_is_data_encrypted(entry) > 0) {
                return refusal(ArchiveState::encrypted);
            }
            // Only a regular member has data of its own; a link's would be empty, never its
            // target.
            search.first_regular_data = read_member_data(reader.get(), wanted_bytes);
            if (!search.first_regular_data) {
                return unreadable(reader.get());
            }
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
