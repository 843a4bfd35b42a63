/*
 * Runs one table of DOS paths through two resolvers: resolve_dos_names, which accepts + and ; in a
 * name, and resolve_dos_path, which refuses them. Both split at either slash, drop empty and
 * single-dot parts, and fault a path that climbs above the root, so /A//./B/ gives A and B.
 */
#include "board/dos_path.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillbox::board {
namespace {

TEST(BoardDosPath, NamesAloneTakeAnyCharacterAndPathsRefuseTheForbiddenFirst) {
    const struct {
        std::string path;
        std::vector<std::string> names;
        DosPathFault names_fault;
        DosPathFault path_fault;
    } cases[] = {
        {"\\WC30\\WCWORK\\NODE3",
         {"WC30", "WCWORK", "NODE3"},
         DosPathFault::none,
         DosPathFault::none},
        // An upload's directory may hold what no work file's may: the first stage finds it.
        {"\\MY+FILES\\A;1.ZIP",
         {"MY+FILES", "A;1.ZIP"},
         DosPathFault::none,
         DosPathFault::forbidden_character},
        {"\\..\\A", {}, DosPathFault::above_root, DosPathFault::above_root},
        // The character is refused before the dots are resolved.
        {"\\..\\A+B", {}, DosPathFault::above_root, DosPathFault::forbidden_character},
        {"\\A\\..\\..", {}, DosPathFault::above_root, DosPathFault::above_root},
        {"/A//./B/", {"A", "B"}, DosPathFault::none, DosPathFault::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const ResolvedDosPath names = resolve_dos_names(c.path);
        EXPECT_EQ(names.fault, c.names_fault);
        EXPECT_EQ(names.names, c.names);
        const ResolvedDosPath path = resolve_dos_path(c.path);
        EXPECT_EQ(path.fault, c.path_fault);
        // A refused path must come back with no names at all: \MY+FILES\A;1.ZIP yields two names
        // from the first resolver but an empty list here.
        if (c.path_fault == DosPathFault::none) {
            EXPECT_EQ(path.names, c.names);
        } else {
            EXPECT_TRUE(path.names.empty());
        }
    }
}

}  // namespace
}  // namespace quillbox::board
