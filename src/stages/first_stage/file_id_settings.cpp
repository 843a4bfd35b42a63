/*
 * Reads from the board's settings how far a search may decompress and which extractor serves each
 * kind of archive in unread_archive_kinds. The limit is read first, then each kind's setting is
 * split into words and checked for the upload's placeholder. The first setting that cannot be used
 * ends the reading with a stop that quotes it. One that is unset or empty is no fault: the limit
 * takes its default and the kind gets no entry.
 */
#include "stages/first_stage/file_id_settings.hpp"

#include "stages/archive_kinds.hpp"

namespace quillbox::stages {

std::optional<std::vector<std::string>> command_words(std::string_view line) {
    std::vector<std::string> words;
    // Holds nothing between words, which differs from an empty word: blanks in a row add no words,
    // while "" adds one. So x "" "a b" gives three words, and a" "b gives the single word a b.
    std::optional<std::string> word;
    bool quoted = false;
    for (const char c : line) {
        if (c == '"') {
            quoted = !quoted;
            word.emplace(word.value_or(""));
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (word) {
                words.push_back(std::move(*word));
                // A moved-from optional still holds a value, so without this the next blank would
                // add another word.
                word.reset();
            }
        } else {
            word.emplace(word.value_or("")) += c;
        }
    }
    if (quoted) {
        return std::nullopt;
    }
    // The last word has no blank after it to end it.
    if (word) {
        words.push_back(std::move(*word));
    }
    return words;
}

namespace {

// A mebibyte count that a count of bytes still holds many times over.
constexpr std::uint64_t largest_decompress_limit_mib = 1024 * 1024;

Step<std::uint64_t> decompressed_limit(System& system) {
    const std::optional<std::string> setting = system.variable("QUILLBOX_DECOMPRESS_LIMIT");
    if (!setting || setting->empty()) {
        return default_decompress_limit_mib * 1024 * 1024;
    }
    // The order matters: the length and digit tests keep std::stoull from throwing on what it
    // cannot convert. Seven digits are enough for the largest limit, 1048576, and 0 is refused. A
    // setting of 300 becomes 314572800 bytes.
    if (setting->size() > 7 || setting->find_first_not_of("0123456789") != std::string::npos ||
        std::stoull(*setting) == 0 || std::stoull(*setting) > largest_decompress_limit_mib) {
        return stop(
            "QUILLBOX_DECOMPRESS_LIMIT=" + *setting + " is not a number of MiB",
            {"give a whole number from 1 to " + std::to_string(largest_decompress_limit_mib)});
    }
    return std::stoull(*setting) * 1024 * 1024;
}

bool names_the_upload(const std::vector<std::string>& words) {
    // Starts after the program's own name, so a placeholder there does not count. One inside a
    // longer argument does, and a setting of blanks alone has no words and fails here.
    for (std::size_t at = 1; at < words.size(); ++at) {
        if (words[at].find(upload_placeholder) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

Step<FileIdSettings> read_file_id_settings(System& system) {
    const Step<std::uint64_t> limit = decompressed_limit(system);
    if (!limit) {
        return limit.stop_reason();
    }
    FileIdSettings settings{*limit, {}};
    for (const std::string_view kind : unread_archive_kinds) {
        const std::string name = "QUILLBOX_EXTRACT_" + std::string(kind);
        const std::optional<std::string> setting = system.variable(name);
        if (!setting || setting->empty()) {
            continue;
        }
        const std::optional<std::vector<std::string>> words = command_words(*setting);
        if (!words) {
            return stop(name + "=" + *setting + " is no command line: a quote is left open",
                        {"give the extractor and its arguments as words, a part with blanks "
                         "in double quotes"});
        }
        if (!names_the_upload(*words)) {
            return stop(name + "=" + *setting + " does not name the upload",
                        {"write " + std::string(upload_placeholder) +
                         " where the extractor takes the archive"});
        }
        settings.extractors.emplace(kind, *words);
    }
    return settings;
}

}  // namespace quillbox::stages
