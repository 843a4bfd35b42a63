/*
 * Runs either program on an in-memory system so that the agreement tests can compare their
 * verdicts. run_quillbox lays out node 3 first, then takes the outcome from the console and the
 * recorded interpreter start. first_stage_takes_upload_path uses a bare system and tells the
 * verdict from the error text. Both hold expectations of their own, so a helper can fail the test
 * that calls it.
 */
#include "board/two_programs.hpp"

#include <gtest/gtest.h>

#include "stages/fake_system.hpp"
#include "stages/first_stage/first_stage.hpp"
#include "support/fake_platform.hpp"
#include "support/node_files.hpp"

namespace quillbox::board::testing {

QuillBoxOutcome run_quillbox(const QuillBoxNode& node) {
    quillbox::testing::FakePlatform platform;
    platform.tail = node.command_tail;
    platform.syntax = std::string(node.refused_in_caller_names);
    platform.set_variable("WCNODEID", "3");
    platform.set_variable("COMSPEC", "/bin/interpreter");
    platform.add_file(
        quillbox::testing::in_node3("FILEAREA.DAT"),
        node.file_area_list.value_or(quillbox::testing::file_area_list(node.area_directories)));
    platform.add_file(quillbox::testing::in_node3("DOOR.SYS"),
                      node.door_sys.value_or(quillbox::testing::door_sys(node.caller_name)));
    // Without a value the file is absent, which is not the same as an empty file.
    if (node.file_id_diz) {
        platform.add_file(quillbox::testing::in_node3("FILE_ID.DIZ"), *node.file_id_diz);
    }
    if (node.desc_sdi) {
        platform.add_file(quillbox::testing::in_node3("DESC.SDI"), *node.desc_sdi);
    }
    QuillBoxOutcome outcome;
    outcome.exit_code = quillbox::testing::run_on(platform);
    outcome.console = platform.console_bytes();
    const auto& starts = platform.interpreter_starts();
    EXPECT_LE(starts.size(), 1u);
    if (!starts.empty()) {
        outcome.command = starts.front().command;
        // Looked up among the files recorded with the start, not those left after the run; if
        // absent, hand_off stays empty.
        const auto hand_off =
            starts.front().files.find(quillbox::testing::in_node3("QUILLBOX.TMP"));
        if (hand_off != starts.front().files.end()) {
            outcome.hand_off = hand_off->second;
        }
    }
    return outcome;
}

bool first_stage_takes_upload_path(const std::string& upload_path) {
    stages::testing::FakeSystem system;
    const int exit_code = stages::run_first_stage(system, {upload_path});
    const bool taken = system.err.find("WCNODEID is not set") != std::string::npos;
    // The exit code must agree with the message, so a stop for another reason fails here.
    EXPECT_EQ(exit_code, taken ? stages::stopped_before_run : stages::upload_refused);
    return taken;
}

}  // namespace quillbox::board::testing
