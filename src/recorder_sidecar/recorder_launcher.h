// Starting the screen recorder: where its program is looked for, what its --help says it
// supports, and the command line and environment it is started with on 127.0.0.1:3030.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/process.h"
#include "recorder_sidecar/asr_launch_config.h"

namespace quorvil::recorder_sidecar {

// The --help probe never holds a start longer than this; what it printed until then counts.
inline constexpr std::chrono::seconds kHelpProbeLimit{10};

// Where the recorder is looked for, in order; the development-tree places only in developer
// builds.
std::vector<std::filesystem::path> recorder_candidates(const std::optional<std::filesystem::path>& exe_folder,
                                                       const std::optional<std::filesystem::path>& dev_dir);
std::vector<std::filesystem::path> runtime_dependency_dirs(const std::optional<std::filesystem::path>& exe_folder,
                                                           const std::optional<std::filesystem::path>& dev_dir);
// The installed place of the recorder: <prefix>/lib/quorvil/binaries/screenpipe beside
// <prefix>/bin.
std::filesystem::path installed_recorder_path(const std::optional<std::filesystem::path>& exe_folder);

bool help_shows_value(std::string_view help, std::string_view flag);
std::optional<std::filesystem::path> first_runtime_file(std::string_view name,
                                                        const std::vector<std::filesystem::path>& dirs);
// Something accepts a TCP connection on 127.0.0.1:3030 within 200 ms.
bool recorder_port_in_use();

// What the command line is made from besides the launch configuration.
struct LaunchContext {
  std::optional<std::filesystem::path> program;  // the candidate found; none: "screenpipe" on PATH
  std::filesystem::path installed_path;          // for the rebuild hint
  std::vector<std::filesystem::path> runtime_dirs;
  std::optional<std::filesystem::path> ffmpeg;
  std::string inherited_path;
  long own_pid = 0;
  const core::TomlDocument* key_file = nullptr;  // none: its voice-activity settings are skipped
};

struct RecorderCommand {
  std::vector<std::string> argv;
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
};

// The command line and environment for a recorder whose --help printed `help`; the
// capability refusals as their texts.
core::Result<RecorderCommand> recorder_command(const AsrLaunchConfig& config, std::string_view help,
                                               const LaunchContext& context);

// Finds, probes and starts the recorder; the caller owns the child and stops it.
core::Result<core::ChildProcess> spawn_screenpipe_sidecar(const AsrLaunchConfig& config);

}  // namespace quorvil::recorder_sidecar
