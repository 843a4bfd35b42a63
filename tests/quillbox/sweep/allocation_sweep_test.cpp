/*
 * Runs each scenario once without failures to count its allocations, then again for each
 * allocation number, failing that one alone or that one and all after it. Every swept run gets a
 * fresh fake platform, which is prepared before the allocator is armed and inspected after it is
 * disarmed, so only the program itself meets the failures. The clean run has to come first,
 * because it supplies both the number of allocations and the point where clean-up starts. Breaches
 * are gathered as text and reported together for each run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <set>
#include <string_view>

#include "quillbox/run/driver.hpp"
#include "quillbox/sweep/failing_allocator.hpp"
#include "quillbox/sweep/scenarios.hpp"
#include "quillbox/sweep/sweep_checks.hpp"
#include "support/fake_platform.hpp"

namespace quillbox::sweep {
namespace {

using testing::FakePlatform;

// Named by the terminate handler, which may not allocate.
char run_in_progress[256];

// A terminate handler must not return, hence the abort. The buffer is filled before the allocator
// is armed, so the name of the swept run is ready by then.
[[noreturn]] void report_terminate() {
    std::fprintf(stderr, "std::terminate in the allocation sweep: %s\n", run_in_progress);
    std::abort();
}

struct SweptRun {
    // Keeps -1 when run_program throws. That is not an allowed exit code, so an escaped exception
    // is listed as a breach of the exit code too.
    int exit_code = -1;
    std::exception_ptr escaped;
    AllocationRecord record;
};

// Allocations are numbered from 1. A fail_at of 0 is used for the clean run, which counts them and
// fails none.
SweptRun run_failing(FakePlatform& platform, std::size_t fail_at, bool from_then_on) {
    SweptRun run;
    arm_allocation_failures(platform, fail_at, from_then_on);
    try {
        run.exit_code = run_program(platform);
    } catch (...) {
        run.escaped = std::current_exception();
    }
    // Reached whether or not an exception came out. Left armed, the allocator could fail the
    // strings and vectors that the checks build next.
    run.record = disarm_allocation_failures();
    return run;
}

std::string what_escaped(const std::exception_ptr& escaped) {
    try {
        // Rethrowing is the way to get at the type behind the pointer. The pointer must not be
        // null, which the caller checks first.
        std::rethrow_exception(escaped);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an exception of no standard type";
    }
}

void check_console_lines(const std::string& console, std::vector<std::string>& found) {
    if (!console.empty() && !console.ends_with("\r\n")) {
        found.push_back("the console does not end with a line end");
    }
    // A CR needs an LF right after it and an LF needs a CR right before it. For "\n\r" both bytes
    // are reported, the LF at 0 and the CR at 1.
    for (std::size_t at = 0; at < console.size(); ++at) {
        const bool lone_cr =
            console[at] == '\r' && (at + 1 == console.size() || console[at + 1] != '\n');
        const bool lone_lf = console[at] == '\n' && (at == 0 || console[at - 1] != '\r');
        if (lone_cr || lone_lf) {
            found.push_back("a lone " + std::string(lone_cr ? "CR" : "LF") + " at byte " +
                            std::to_string(at));
        }
    }
}

// The codes named by the unexpected-error reports on the console.
std::set<ErrorCode> reported_codes(const std::string& console) {
    std::set<ErrorCode> codes;
    constexpr std::string_view report_start = "Error ";
    for (std::size_t at = console.find(report_start); at != std::string::npos;
         at = console.find(report_start, at + 1)) {
        const std::size_t digits = at + report_start.size();
        const std::size_t end = console.find_first_not_of("0123456789", digits);
        if (end != digits && end != std::string::npos && console.compare(end, 2, " (") == 0) {
            codes.insert(static_cast<ErrorCode>(std::stoi(console.substr(digits, end - digits))));
        }
    }
    return codes;
}

// True when the file was open at the failure and had been read or written since it was
// opened: a failure there may leave it open, and then its deletion is refused.
bool was_being_transferred(const std::vector<FakePlatform::Operation>& calls, std::size_t failure,
                           const std::string& path) {
    bool open = false;
    bool transferred = false;
    // The failure is given as the number of platform calls made before it, so the calls below that
    // index are the ones that came first.
    for (std::size_t at = 0; at < failure; ++at) {
        const auto& call = calls[at];
        if (call.path != path) {
            continue;
        }
        switch (call.call) {
            case FakePlatform::Call::open_read:
            case FakePlatform::Call::open_write:
                // An open that raised leaves the file closed. A new open also forgets earlier
                // transfers, since only those since the latest open matter.
                open = !call.raised;
                transferred = false;
                break;
            case FakePlatform::Call::read:
            case FakePlatform::Call::write:
                transferred = transferred || open;
                break;
            case FakePlatform::Call::close:
                open = false;
                break;
            default:
                break;
        }
    }
    return open && transferred;
}

// A work file stays only where a failure may leave it: the file being read or written when
// memory ran out, every file when the closing stage never reached the platform (the fatal stop,
// or memory still short through it), or the file whose own deletion ran out of memory.
void check_work_files(const FakePlatform& platform, const Scenario& scenario, const SweptRun& run,
                      std::size_t clean_up_start, bool from_then_on,
                      std::vector<std::string>& found) {
    const auto& calls = platform.operations();
    // Needs a run in which a failure did happen; invariant_breaches returns before this call when
    // there was none.
    const std::size_t failure = *run.record.calls_at_first_failure;
    // A null path asks whether any file at all was removed after the failure, a given path asks
    // about that file alone.
    const auto removes_after = [&](const std::string* path) {
        return std::any_of(calls.begin() + static_cast<std::ptrdiff_t>(failure), calls.end(),
                           [&](const auto& call) {
                               return call.call == FakePlatform::Call::remove &&
                                      (path == nullptr || call.path == *path);
                           });
    };
    // The start is an index from the clean run, which fits here because both runs make the same
    // calls until the failure. If the first removal has index 12, a failure after 12 calls counts
    // as in clean-up and one after 11 does not.
    const bool failed_in_clean_up = failure >= clean_up_start;
    // Memory is back after a single failure, so a closing stage that still removes nothing is
    // accepted only with status 255.
    if (!from_then_on && !failed_in_clean_up && !removes_after(nullptr) && run.exit_code != 255) {
        found.push_back("the closing stage deleted nothing, yet the run was no fatal stop");
    }
    for (const auto& [path, bytes] : platform.drive()) {
        if (!is_work_file(path, scenario) || was_being_transferred(calls, failure, path) ||
            !removes_after(nullptr) || (failed_in_clean_up && !removes_after(&path))) {
            continue;
        }
        found.push_back(path + " was left behind");
    }
}

std::vector<std::string> invariant_breaches(const FakePlatform& platform, const Scenario& scenario,
                                            const SweptRun& run, std::size_t clean_up_start,
                                            bool from_then_on) {
    // Memory running out raises 7 or 14; any other code in a report means that the failure
    // left something behind that a later step tripped over.
    std::set<ErrorCode> expected_codes = reported_codes(scenario.clean_console);
    // Codes the scenario reports even with enough memory are allowed as well, so these two are
    // added to that set.
    expected_codes.insert({error_code::out_of_memory, error_code::out_of_string_space});
    std::vector<std::string> found;
    if (run.escaped) {
        found.push_back("run_program let an exception out: " + what_escaped(run.escaped));
    }
    if (run.exit_code != 0 && run.exit_code != 1 && run.exit_code != 2 && run.exit_code != 255) {
        found.push_back("exit code " + std::to_string(run.exit_code));
    }
    // The failure never came about, so there is no point to measure from. The checks below need
    // one, and the breaches found so far are returned.
    if (!run.record.calls_at_first_failure) {
        found.push_back("the run made fewer allocations than the run without failures");
        return found;
    }
    check_console_lines(platform.console_bytes(), found);
    for (const ErrorCode code : reported_codes(platform.console_bytes())) {
        if (expected_codes.count(code) == 0) {
            found.push_back("a report of code " + std::to_string(code));
        }
    }
    const std::size_t starts = platform.interpreter_starts().size();
    // Status 0 and exactly one start must go together: 0 without a start is a breach, and so is
    // 255 with one, while 1, 2 or 255 without a start is in order.
    if (starts > 1 || (run.exit_code == 0) != (starts == 1)) {
        found.push_back("exit code " + std::to_string(run.exit_code) + " with " +
                        std::to_string(starts) + " second-stage start(s)");
    }
    check_work_files(platform, scenario, run, clean_up_start, from_then_on, found);
    for (std::string& promise : broken_promises(platform, scenario)) {
        found.push_back(std::move(promise));
    }
    return found;
}

class AllocationSweep : public ::testing::TestWithParam<Scenario> {};

TEST_P(AllocationSweep, EveryAllocationFailingOnceOrForGoodEndsTheRunInOrder) {
    const Scenario& scenario = GetParam();
    const std::terminate_handler previous = std::set_terminate(report_terminate);

    FakePlatform clean;
    prepare(clean, scenario);
    const SweptRun clean_run = run_failing(clean, 0, false);
    ASSERT_FALSE(clean_run.escaped);
    ASSERT_EQ(clean_run.exit_code, scenario.clean_exit_code);
    ASSERT_EQ(clean.console_bytes(), scenario.clean_console);
    const auto& clean_calls = clean.operations();
    // The index of the first removal in the clean run. If it removed nothing, this is the total
    // number of calls.
    const std::size_t clean_up_start = static_cast<std::size_t>(
        std::find_if(clean_calls.begin(), clean_calls.end(),
                     [](const auto& call) { return call.call == FakePlatform::Call::remove; }) -
        clean_calls.begin());

    const std::size_t allocations = clean_run.record.counted;
    std::size_t runs = 0;
    std::size_t mismatches = 0;
    // Takes two runs for each allocation, so a scenario with 300 allocations is run 600 times.
    for (std::size_t fail_at = 1; fail_at <= allocations; ++fail_at) {
        for (const bool from_then_on : {false, true}) {
            const char* mode = from_then_on ? "persistent (from N on)" : "transient (N only)";
            // Written into a fixed buffer, which snprintf cuts to fit and ends with a NUL, so a
            // long scenario name cannot overrun it.
            std::snprintf(run_in_progress, sizeof run_in_progress,
                          "scenario \"%s\", allocation N=%zu, %s", scenario.name.c_str(), fail_at,
                          mode);
            FakePlatform platform;
            prepare(platform, scenario);
            const SweptRun run = run_failing(platform, fail_at, from_then_on);
            ++runs;
            const auto found =
                invariant_breaches(platform, scenario, run, clean_up_start, from_then_on);
            if (!found.empty()) {
                ++mismatches;
                std::string report = run_in_progress;
                report += " of " + std::to_string(allocations) + ", exit code " +
                          std::to_string(run.exit_code) + ", console " +
                          shown(platform.console_bytes());
                for (const std::string& line : found) {
                    report += "\n  " + line;
                }
                // Adds a failure without leaving the test, so the sweep goes on and shows every
                // allocation that goes wrong, not just the first.
                ADD_FAILURE() << report;
            }
        }
    }
    std::set_terminate(previous);
    std::cout << "allocation sweep, " << scenario.name << ": " << allocations
              << " allocations in a clean run, " << runs << " runs, " << mismatches << " mismatches"
              << std::endl;
}

// The first thing the program asks memory for is the upload path, in stage 30, before the error
// texts are loaded: the report shows an empty text, and the run still ends through clean-up.
// Memory that stays gone also takes the banner, which needs a text joined, but the line the
// report began is ended and the blank line still follows.
TEST(AllocationFailure, FromTheFirstAllocationIsReportedInStage30) {
    const Scenario& scenario = all_scenarios().front();
    const struct {
        bool from_then_on;
        std::string console;
        bool work_files_deleted;
    } cases[] = {
        {false, "Error 7 () in line 30 \r\n\r\n" + std::string(closing_banner_line) + "\r\n", true},
        {true, "Error 7 () in line 30 \r\n\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from_then_on);
        FakePlatform platform;
        prepare(platform, scenario);
        // Failing allocation 1 hits the program's very first request, as the platform was prepared
        // before arming.
        const SweptRun run = run_failing(platform, 1, c.from_then_on);
        ASSERT_FALSE(run.escaped);
        EXPECT_EQ(run.exit_code, 255);
        EXPECT_EQ(platform.console_bytes(), c.console);
        // After a single failure all four work files are tried. With memory gone for good, no
        // removal reaches the platform.
        EXPECT_EQ(platform.calls(FakePlatform::Call::remove), c.work_files_deleted ? 4 : 0);
        EXPECT_TRUE(platform.interpreter_starts().empty());
    }
}

// Each scenario becomes a test of its own, named by test_name_of. GoogleTest needs these names to
// be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Scenarios, AllocationSweep, ::testing::ValuesIn(all_scenarios()),
                         [](const auto& info) { return test_name_of(info.param); });

}  // namespace
}  // namespace quillbox::sweep
