/*
 * Checks that unread_archive_kind names an archive's kind from its first bytes alone. One table
 * holds genuine starts of each kind together with near misses, which must give nullopt, and a
 * single loop runs them all.
 */
#include "stages/archive_kinds.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox::stages {
namespace {

using namespace std::string_literals;

// The first bytes of a ZOO archive: its text, then the identifier low byte first.
std::string zoo_start() {
    std::string bytes = "ZOO 2.10 Archive.\x1A"s;
    // The text and its ^Z take 18 bytes, so two NULs bring the identifier to offset 20, where it
    // is looked for.
    bytes.resize(20, '\0');
    return bytes + "\xDC\xA7\xC4\xFD"s + "\x22\x00\x00\x00"s;
}

TEST(UnreadArchiveKind, IsToldByTheFirstBytesOfEachKind) {
    struct Case {
        const char* what;
        std::string first_bytes;
        std::optional<std::string_view> kind;
    };
    // The s suffix keeps the NULs inside a literal, which would otherwise end the string. Some
    // literals are split after a hex escape because a following letter such as the F of
    // FILE_ID.DIZ would be read as part of it. The ARJ rows vary the header size, stored low byte
    // first: 0x26 0x00 is 38 and passes, 0 and 0x29 0x0A, which is 2601, do not.
    const std::vector<Case> cases = {
        {"ARJ", "\x60\xEA\x26\x00\x1E\x0B\x01\x02"s, "ARJ"},
        {"ARC, crunched", "\x1A\x08GAME.EXE\0\0\0\0\0\x10\x00"s, "ARC"},
        {"ARC, stored",
         "\x1A\x02"
         "FILE_ID.DIZ\0\0\0\0"s,
         "ARC"},
        {"PAK, crushed",
         "\x1A\x0A"
         "GAME.EXE\0\0\0\0\0"s,
         "PAK"},
        {"PAK, distilled",
         "\x1A\x0B"
         "GAME.EXE\0\0\0\0\0"s,
         "PAK"},
        {"ZOO", zoo_start(), "ZOO"},
        {"HA",
         "HA\x02\x00\x22\x10\x00\x00\x00\x20\x00\x00\x00\x01\x02\x03\x04\x05\x06\x07\x08\0GAME.EXE\0"s,
         "HA"},
        {"HA, a directory first", "HA\x01\x00\x2E\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0DOCS\0\0"s, "HA"},
        {"SQZ", "HLSQZ1\x01\x00"s, "SQZ"},
        {"UC2", "UC2\x1A\x00\x01\x00\x00"s, "UC2"},
        // What only starts like one of them.
        {"HA of no members", "HA\x00\x00\x20\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"s, std::nullopt},
        {"text starting HA", "HAVE A NICE DAY, THIS IS ONLY TEXT WITHOUT ANY NUL IN IT AT ALL."s,
         std::nullopt},
        {"text starting HLSQ", "HLSQ is no archive"s, std::nullopt},
        {"^Z with a method past PAK's",
         "\x1A\x0C"
         "GAME.EXE\0\0\0\0\0"s,
         std::nullopt},
        {"^Z with no name after it", "\x1A\x08GAME.EXE.TOO.LONG.FOR.DOS"s, std::nullopt},
        {"the end of an ARC archive alone", "\x1A\x00"s, std::nullopt},
        {"ZOO's identifier in the wrong place", "\xDC\xA7\xC4\xFD" + zoo_start(), std::nullopt},
        {"UC2 without its ^Z", "UC2 text"s, std::nullopt},
        {"a DOS program", "MZ\x90\x00\x03\x00\x00\x00\x04\x00"s, std::nullopt},
        {"a picture", "GIF89a\x10\x00\x10\x00\x80\x00\x00"s, std::nullopt},
        {"nothing", ""s, std::nullopt},
        {"one byte of ARJ", "\x60"s, std::nullopt},
        {"ARJ's identifier with no header", "\x60\xEA\x00\x00"s, std::nullopt},
        {"ARJ's identifier with too large a header", "\x60\xEA\x29\x0A\x1E"s, std::nullopt},
    };
    for (const Case& test : cases) {
        // Printing the description is what tells the rows apart when one fails.
        EXPECT_EQ(unread_archive_kind(test.first_bytes), test.kind) << test.what;
    }
}

}  // namespace
}  // namespace quillbox::stages
