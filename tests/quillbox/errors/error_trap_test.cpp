#include "quillbox/errors/error_trap.hpp"

#include <gtest/gtest.h>

#include "support/fake_platform.hpp"

namespace quillbox {
namespace {

using testing::FakePlatform;

TEST(ErrorTrap, DecidesByTheStageInEffectAlone) {
    const struct {
        Stage stage;
        std::string console;
        std::int16_t exit_status;
        std::optional<Stage> continuation;
    } cases[] = {
        {Stage::probe_file_areas, "ERROR: Unable to open \\WC30\\WCWORK\\NODE3\\FILEAREA.DAT\r\n",
         2, Stage::clean_up},
        {Stage::open_drop_file, "ERROR: Unable to open \\WC30\\WCWORK\\NODE3\\DOOR.SYS\r\n", 2,
         Stage::clean_up},
        {Stage::probe_file_id, "", 0, Stage::probe_desc_sdi},
        {Stage::probe_desc_sdi, "", 0, Stage::collect_description},
        {Stage::run_second_stage, "ERROR: Unable to open QUILBX2.BAT\r\n", 2, Stage::clean_up},
        {Stage::clean_up, "", 0, std::nullopt},
        {Stage::check_command_line, "Error 75 (Path/File access error) in line 30 \r\n", -1,
         Stage::clean_up},
        {Stage::search_file_areas, "Error 75 (Path/File access error) in line 101 \r\n", -1,
         Stage::clean_up},
        {Stage::read_drop_file, "Error 75 (Path/File access error) in line 210 \r\n", -1,
         Stage::clean_up},
        {Stage::collect_description, "Error 75 (Path/File access error) in line 320 \r\n", -1,
         Stage::clean_up},
        {Stage::write_hand_off, "Error 75 (Path/File access error) in line 500 \r\n", -1,
         Stage::clean_up},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(stage_number(c.stage));
        FakePlatform platform;
        platform.set_variable("WCNODEID", "3");
        quillbox::Run run(platform);
        run.state.error_texts.load();
        run.state.stage_in_effect = c.stage;
        const Continuation continuation =
            respond_to_failure(run, error_code::path_file_access_error);
        EXPECT_EQ(platform.console_bytes(), c.console);
        EXPECT_EQ(run.state.exit_status, c.exit_status);
        EXPECT_EQ(continuation.stage, c.continuation);
    }
}

TEST(ErrorTrap, ReportShowsAnEmptyTextBeforeTheTableIsLoaded) {
    FakePlatform platform;
    quillbox::Run run(platform);
    run.state.stage_in_effect = Stage::check_command_line;
    respond_to_failure(run, error_code::device_io_error);
    EXPECT_EQ(platform.console_bytes(), "Error 57 () in line 30 \r\n");
}

TEST(ErrorTrap, NodeIdMessagesUseTheNodeIdAsItIsNow) {
    FakePlatform platform;
    platform.set_variable("WCNODEID", "Node 7 ");
    quillbox::Run run(platform);
    run.state.stage_in_effect = Stage::probe_file_areas;
    respond_to_failure(run, error_code::file_not_found);
    EXPECT_EQ(platform.console_bytes(),
              "ERROR: Unable to open \\WC30\\WCWORK\\NODENode 7 \\FILEAREA.DAT\r\n");
}

TEST(ErrorTrap, FatalStopReportsOnAFreshLineAndWaitsOnlyOnAnInteractiveConsole) {
    for (const bool interactive : {false, true}) {
        SCOPED_TRACE(interactive);
        FakePlatform platform;
        platform.interactive = interactive;
        platform.add_file("\\F.TXT", "x");
        quillbox::Run run(platform);
        run.state.error_texts.load();
        run.state.stage_in_effect = Stage::read_drop_file;
        run.channel.open_for_reading(parse_dos_path("\\F.TXT"));
        run.console.text("half a line");
        EXPECT_EQ(fatal_stop(run, error_code::out_of_string_space), 255);
        const std::string report =
            "half a line\r\nOut of string space during error handling in line 210 \r\n";
        EXPECT_EQ(platform.console_bytes(),
                  interactive ? report + "Hit any key to return to system\r\n" : report);
        EXPECT_EQ(platform.key_waits(), interactive ? 1 : 0);
        EXPECT_EQ(platform.open_handles(), 0u);
    }
}

TEST(ErrorTrap, FatalStopReportCutShortStillEndsItsLine) {
    FakePlatform platform;
    platform.interactive = true;
    quillbox::Run run(platform);
    run.state.error_texts.load();
    run.state.stage_in_effect = Stage::write_hand_off;
    // The code's text goes out; the rest of the report does not.
    platform.fail({FakePlatform::Call::console, error_code::device_io_error, std::nullopt, 2});
    EXPECT_EQ(fatal_stop(run, error_code::out_of_memory), 255);
    EXPECT_EQ(platform.console_bytes(), "Out of memory\r\nHit any key to return to system\r\n");
    EXPECT_EQ(platform.key_waits(), 1);
}

TEST(RaisedError, IsAStandardExceptionNamingItsCode) {
    try {
        throw RaisedError(error_code::path_not_found);
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "error code 76");
    }
    EXPECT_STREQ(RaisedError(65535).what(), "error code 65535");
}

}  // namespace
}  // namespace quillbox
