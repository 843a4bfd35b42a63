#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quillbox/errors/raised_error.hpp"
#include "quillbox/sweep/scenarios.hpp"
#include "support/fake_platform.hpp"

namespace quillbox::sweep {

using Call = testing::FakePlatform::Call;
using Operation = testing::FakePlatform::Operation;

// What a platform call is doing in the run: work of its stage, printing the trap's own message,
// or letting go of a file left open when the run is over.
enum class Role { stage_work, trap_message, last_release };

// One call of a run without faults, with the stage it runs in.
struct PlannedCall {
    Call call;
    std::string path;
    unsigned stage = 0;
    Role role = Role::stage_work;
    // For the closing stage: which of its steps (0 to 5) the call belongs to.
    std::optional<std::size_t> clean_up_step;
};

// Everything a run leaves behind that the sweeps look at.
struct Outcome {
    std::string console;
    int exit_code = 0;
    std::map<std::string, std::string> drive;
    std::vector<HandOff> second_stages;
};

// Predicts a run in which one platform call fails, from the rules by which the error trap
// decides and from the calls of the same run without faults.
class FaultModel {
  public:
    FaultModel(const Scenario& scenario, const std::vector<Operation>& clean_run);

    const std::vector<PlannedCall>& plan() const { return plan_; }

    // The call at index (from 0) fails with the code; when persistent, every later call too.
    Outcome predict(std::size_t index, ErrorCode code, bool persistent) const;

  private:
    const Scenario& scenario_;
    std::vector<Operation> clean_run_;
    std::vector<PlannedCall> plan_;
};

// The codes that a call of that kind can raise in its stage.
std::vector<ErrorCode> codes_raised_by(const PlannedCall& call);

const char* name_of(Call call);

}  // namespace quillbox::sweep
