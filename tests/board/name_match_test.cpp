#include "board/name_match.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace quillbox::board {
namespace {

TEST(NameMatch, TheNameItselfElseTheFirstInByteOrderOfItsSpellings) {
    const struct {
        const char* what;
        std::string wanted;
        std::vector<std::string> entries;
        std::optional<std::string> chosen;
    } cases[] = {
        {"the name itself", "DOOR.SYS", {"door.sys", "DOOR.SYS", "Door.Sys"}, "DOOR.SYS"},
        {"the name itself, though not first in byte order",
         "door.sys",
         {"DOOR.SYS", "door.sys"},
         "door.sys"},
        {"the first in byte order", "DOOR.SYS", {"door.sys", "Door.sys", "dOOR.SYS"}, "Door.sys"},
        {"one spelling", "NODE3", {"WC30", "node3", "NODE33"}, "node3"},
        {"none", "DESC.SDI", {"DESC.SD", "DESC.SDI.BAK", "DESC_SDI"}, std::nullopt},
        // Only a to z fold; bytes from 0x80 up are no letters here.
        {"no folding beyond ASCII", "\xc4.TXT", {"\xe4.txt"}, std::nullopt},
        {"no entries", "X", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> entries = c.entries;
        std::sort(entries.begin(), entries.end());
        // The choice is the same whatever order the file system lists the entries in.
        do {
            EXPECT_EQ(match_dos_name(c.wanted, entries), c.chosen);
        } while (std::next_permutation(entries.begin(), entries.end()));
    }
}

}  // namespace
}  // namespace quillbox::board
