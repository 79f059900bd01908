// The self-checks that run as a mode of the process: the process entry picks the mode by its
// flag and hands it the arguments after the flag and what it needs of the entry. Each answers
// the process's exit status.
#pragma once

#include <functional>
#include <span>
#include <string>

namespace quorvil::selfcheck {

// What the process entry gives a check mode.
struct ModeStart {
  // Whether the process's environment holds a variable the mode refuses.
  std::function<bool()> environment_refused;
};

// "--standalone-feature-check <root> [readback]".
int run_feature_check_mode(std::span<const std::string> args, const ModeStart& start);
// "--standalone-runtime-check <root> [check | parser-worker | readback]".
int run_runtime_check_mode(std::span<const std::string> args, const ModeStart& start);

}  // namespace quorvil::selfcheck
