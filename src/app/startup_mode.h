// The process entry: the first command-line argument picks the role of the process (the
// desktop application, the roster reader child, or a self-check) and its exit status. The
// entry is the one place of the product that installs the self-checks and starts their modes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell_factory.h"

namespace quorvil::app {

enum class StartupMode {
  TeamsReplay,
  TeamsReader,
  CaptureRecoveryReadback,
  NativeImportParser,
  UiCheck,
  FeatureCheck,
  RuntimeCheck,
  Application,
};

inline constexpr std::string_view kTeamsReplayFlag = "--quorvil-teams-replay";
inline constexpr std::string_view kTeamsReaderFlag = "--quorvil-teams-reader-v1";
inline constexpr std::string_view kCaptureRecoveryReadbackFlag = "--standalone-capture-recovery-readback";
inline constexpr std::string_view kUiCheckFlag = "--standalone-ui-check";
inline constexpr std::string_view kFeatureCheckFlag = "--standalone-feature-check";
inline constexpr std::string_view kRuntimeCheckFlag = "--standalone-runtime-check";

// `args` are the arguments after the program name.
StartupMode select_startup_mode(std::span<const std::string> args);

// The first environment variable name that the mode refuses, if any. Names that are not
// valid UTF-8 are compared after replacing the invalid bytes.
std::optional<std::string> refused_environment_variable(StartupMode mode, std::span<const std::string> names);
std::vector<std::string> environment_variable_names();

// A self-check root: absolute, canonical, a directory and not a symbolic link, and marked.
bool is_canonical_marked_root(std::string_view root);

// Runs the selected auxiliary mode and answers its exit status; nullopt means the desktop
// application is to run.
std::optional<int> run_auxiliary_mode(std::span<const std::string> args);

// Never returns: every mode ends the process, and the application run does not return.
[[noreturn]] void dispatch_startup_mode(int argc, char** argv, shell::WindowShellMaker make_window_shell);

}  // namespace quorvil::app
