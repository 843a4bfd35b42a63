/*
 * Pins the fixed work directory layout, with the node id appended straight after NODE and no
 * padding.
 */
#include "board/node_work_directory.hpp"

#include <gtest/gtest.h>

namespace quillbox::board {
namespace {

TEST(NodeWorkDirectory, PathsAreFormedFromTheNodeId) {
    EXPECT_EQ(node_work_directory("3"), "\\WC30\\WCWORK\\NODE3");
    EXPECT_EQ(node_work_file("12", "DOOR.SYS"), "\\WC30\\WCWORK\\NODE12\\DOOR.SYS");
}

}  // namespace
}  // namespace quillbox::board
