/*
 * Tells one state of a work file from another by its name, size, time and contents hash, and keeps
 * such fingerprints as lines of a text record. A fingerprint is taken from the file itself or from
 * facts and bytes the caller already holds. Adding one reads the record, appends and writes it all
 * back, so a line the parser skips is gone after the next addition.
 */
#include "stages/kept_sets/leftovers.hpp"

#include <charconv>
#include <cstdio>

namespace quillbox::stages {

namespace {

// Work files are small; FILEAREA.DAT, the largest, holds at most 32,767 records of 303 bytes.
constexpr std::size_t largest_hashed = 16 * 1024 * 1024;

// FNV-1a: not for secrets, only to tell one file's contents from another's.
std::string hash_of(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : bytes) {
        // Without the cast, a byte from 0x80 up would be sign-extended where char is signed and
        // change the upper bits too.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

template <typename Number>
bool parse_number(std::string_view text, Number& number) {
    // The number must fill the whole field: "12x" and an empty field both fail.
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
    return failure == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<LeftFile> fingerprint(System& system, const std::string& directory,
                                    const std::string& name) {
    const std::string path = system.join(directory, name);
    const EntryFacts facts = system.facts(path);
    if (facts.kind == EntryKind::missing) {
        return std::nullopt;
    }
    // The "-" stays as the hash of a directory or of a file that fails to be read.
    LeftFile file{name, facts.size, facts.modified, "-"};
    if (facts.kind == EntryKind::regular) {
        try {
            file.hash = hash_of(system.read(path, largest_hashed));
        } catch (const SystemFailure&) {
            // Unreadable, perhaps held; size and time still tell it apart.
        }
    }
    return file;
}

LeftFile fingerprint_of(const std::string& name, const EntryFacts& facts, std::string_view bytes) {
    return LeftFile{name, facts.size, facts.modified, hash_of(bytes)};
}

std::string format_left_files(const std::vector<LeftFile>& files) {
    std::string text;
    for (const LeftFile& file : files) {
        // The name goes last because it may hold blanks: in "120 1700 - MY FILE.TXT" the first
        // three blanks end fields, and the rest is the name.
        text += std::to_string(file.size) + " " + std::to_string(file.modified) + " " + file.hash +
                " " + file.name + "\n";
    }
    return text;
}

std::vector<LeftFile> parse_left_files(std::string_view text) {
    std::vector<LeftFile> files;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line end takes all that is left; end + 1 would wrap to 0 there and
        // the loop would never finish.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        LeftFile file;
        std::string_view fields[3];
        bool whole = true;
        for (std::string_view& field : fields) {
            const std::size_t blank = line.find(' ');
            if (blank == std::string_view::npos) {
                whole = false;
                break;
            }
            field = line.substr(0, blank);
            line.remove_prefix(blank + 1);
        }
        // A damaged line is skipped alone, and those after it still count.
        if (!whole || line.empty() || !parse_number(fields[0], file.size) ||
            !parse_number(fields[1], file.modified)) {
            continue;
        }
        file.hash = std::string(fields[2]);
        file.name = std::string(line);
        files.push_back(std::move(file));
    }
    return files;
}

void add_left_file(System& system, const std::string& record, LeftFile file) {
    std::vector<LeftFile> files;
    if (system.facts(record).kind == EntryKind::regular) {
        files = parse_left_files(system.read(record, 1024 * 1024));
    }
    files.push_back(std::move(file));
    system.write(record, format_left_files(files));
}

}  // namespace quillbox::stages
