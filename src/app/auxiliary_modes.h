// The bodies of the auxiliary process modes. Each answers the process's exit status.
#pragma once

#include <span>
#include <string>

#include "core/error.h"

namespace quorvil::app {

// The participant-roster reader child (only argument "--quorvil-teams-reader-v1").
int run_roster_reader();
// The capture-recovery readback child, after its root passed the shared checks.
int run_capture_recovery_readback(const std::string& root);
// The native-import parser child, after its root passed the shared checks.
int run_native_import_parser(const std::string& root);
int run_feature_check(std::span<const std::string> args);
int run_runtime_check(std::span<const std::string> args);

}  // namespace quorvil::app
