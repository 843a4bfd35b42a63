#pragma once

#include <string>

#include "stages/first_stage/report.hpp"
#include "stages/first_stage/step.hpp"
#include "stages/system.hpp"

namespace quillbox::stages {

// The upload's host path, found from its DOS path as QuillBox finds names; a host path the
// board gave must be that very file.
Step<std::string> find_upload(System& system, Report& report, const std::string& dos_path,
                              const std::string& given_host_path);

}  // namespace quillbox::stages
