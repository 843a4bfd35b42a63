#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "stages/stop_reason.hpp"

namespace quillbox::stages {

// What a step of the first stage says of the run: it goes on with what the step found, or it
// stops before QuillBox runs, saying why.
template <typename Found>
class Step {
  public:
    Step(Found found) : outcome_(std::move(found)) {}
    Step(StopReason stop) : outcome_(std::move(stop)) {}

    // True when the run goes on.
    explicit operator bool() const { return std::holds_alternative<Found>(outcome_); }
    Found& operator*() { return std::get<Found>(outcome_); }
    const Found& operator*() const { return std::get<Found>(outcome_); }
    Found* operator->() { return &std::get<Found>(outcome_); }
    const Found* operator->() const { return &std::get<Found>(outcome_); }
    const StopReason& stop_reason() const { return std::get<StopReason>(outcome_); }

  private:
    std::variant<Found, StopReason> outcome_;
};

// A step that finds nothing and only looks: nothing when the run goes on.
using Check = std::optional<StopReason>;

inline StopReason stop(std::string reason, std::vector<std::string> hints = {}) {
    return StopReason{std::move(reason), std::move(hints)};
}

// A stop no retry can mend: the upload is refused.
inline StopReason stop_for_good(std::string reason, std::vector<std::string> hints = {}) {
    return StopReason{std::move(reason), std::move(hints), Outcome::refused};
}

}  // namespace quillbox::stages
