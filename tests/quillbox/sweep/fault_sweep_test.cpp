/*
 * Checks the program's error handling by failing each platform call of a scenario in turn. A run
 * without faults comes first and gives the FaultModel its plan; then each call is failed with each
 * code it can raise, once alone and once with all later calls failing too. Each outcome is
 * compared with the prediction, and broken promises are collected beside the differences.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <set>

#include "quillbox/run/driver.hpp"
#include "quillbox/sweep/fault_model.hpp"
#include "quillbox/sweep/scenarios.hpp"
#include "quillbox/sweep/sweep_checks.hpp"
#include "support/fake_platform.hpp"

namespace quillbox::sweep {
namespace {

using testing::FakePlatform;

std::string described(const Scenario& scenario, std::size_t index, const PlannedCall& call,
                      ErrorCode code, bool persistent) {
    // Calls are counted from 1 in reports, matching the number handed to fail_operation.
    std::string text = "scenario \"" + scenario.name + "\", call k=" + std::to_string(index + 1) +
                       " (" + name_of(call.call);
    if (!call.path.empty()) {
        text += " " + call.path;
    }
    return text + " at stage " + std::to_string(call.stage) + "), code " + std::to_string(code) +
           ", " + (persistent ? "persistent (from k on)" : "transient (k only)");
}

class FaultSweep : public ::testing::TestWithParam<Scenario> {};

TEST_P(FaultSweep, EveryCallFailingOnceOrForGoodEndsAsTheTrapDecides) {
    const Scenario& scenario = GetParam();
    FakePlatform clean;
    prepare(clean, scenario);
    const int clean_exit_code = run_program(clean);
    // These must hold before the sweep starts, since the model takes this run as its base; a
    // failed ASSERT ends the test here.
    ASSERT_EQ(clean.console_bytes(), scenario.clean_console);
    ASSERT_EQ(clean_exit_code, scenario.clean_exit_code);
    ASSERT_EQ(broken_promises(clean, scenario), std::vector<std::string>{});

    const FaultModel model(scenario, clean.operations());
    const std::vector<PlannedCall>& plan = model.plan();
    std::set<ErrorCode> codes;
    std::size_t runs = 0;
    std::size_t mismatches = 0;
    for (std::size_t index = 0; index < plan.size(); ++index) {
        for (const ErrorCode code : codes_raised_by(plan[index])) {
            codes.insert(code);
            for (const bool persistent : {false, true}) {
                // A fresh platform for each run keeps files, output and the planned failure of one
                // run out of the next. A call with 8 codes takes 16 runs.
                FakePlatform platform;
                prepare(platform, scenario);
                platform.fail_operation(index + 1, code, persistent);
                const int exit_code = run_program(platform);
                ++runs;
                std::vector<std::string> found =
                    differences(model.predict(index, code, persistent),
                                outcome_of(platform, scenario, exit_code));
                for (std::string& promise : broken_promises(platform, scenario)) {
                    found.push_back(std::move(promise));
                }
                const auto& calls = platform.operations();
                // The size is tested first so that the index is valid. A different kind of call at
                // this place means that the plan no longer describes the run, and the prediction
                // with it.
                if (calls.size() <= index || calls[index].call != plan[index].call) {
                    found.push_back("the run took another way before the failing call");
                }
                if (!found.empty()) {
                    ++mismatches;
                    std::string report = described(scenario, index, plan[index], code, persistent);
                    for (const std::string& line : found) {
                        report += "\n  " + line;
                    }
                    // ADD_FAILURE lets the sweep go on, so one test run reports all mismatches of
                    // the scenario.
                    ADD_FAILURE() << report;
                }
            }
        }
    }
    std::cout << "fault sweep, " << scenario.name << ": " << plan.size() << " operations, "
              << codes.size() << " codes, " << runs << " runs, " << mismatches << " mismatches"
              << std::endl;
}

// GoogleTest accepts only certain characters in parameter names and wants them unique, hence
// test_name_of.
INSTANTIATE_TEST_SUITE_P(Scenarios, FaultSweep, ::testing::ValuesIn(all_scenarios()),
                         [](const auto& info) { return test_name_of(info.param); });

}  // namespace
}  // namespace quillbox::sweep
