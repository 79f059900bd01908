// The outside programs a self-check starts, all in one shape: a fixed working directory, the
// three standard streams on /dev/null (or a file the caller opened), a process group of their
// own, a time limit, and a clean-up that kills the whole group and reaps the child.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/file_io.h"
#include "core/process.h"
#include "core/runtime.h"

namespace quorvil::selfcheck {

// The child codes the checks pass on as their phase.
inline constexpr std::string_view kOwnedChildSpawnFailed = "owned_child_spawn_failed";
inline constexpr std::string_view kOwnedChildFailed = "owned_child_failed";
inline constexpr std::string_view kOwnedChildTimeout = "owned_child_timeout";
inline constexpr std::string_view kOwnedChildCleanupFailed = "owned_child_cleanup_failed";

// How long a killed child has to be reaped.
inline constexpr std::chrono::seconds kOwnedChildReapLimit{5};

struct OwnedCommand {
  core::SpawnOptions spawn;
};

OwnedCommand owned_command(const std::string& program, const std::filesystem::path& working_dir);
OwnedCommand& add_four_args(OwnedCommand& command, std::string a, std::string b, std::string c, std::string d);
OwnedCommand& add_five_args(OwnedCommand& command, std::string a, std::string b, std::string c, std::string d,
                            std::string e);
void set_env_owned(OwnedCommand& command, std::string name, std::string value);

// A started child; dropping it while it runs kills its group and reaps it.
class OwnedChild {
 public:
  static core::Result<OwnedChild> start(const OwnedCommand& command);

  OwnedChild(OwnedChild&&) noexcept = default;
  OwnedChild& operator=(OwnedChild&&) noexcept = default;

  pid_t pid() const { return m_child.pid(); }
  core::ChildProcess& process() { return m_child; }
  // Whether the child ended within `limit` (it is reaped then).
  core::Task<bool> wait_for_exit(std::chrono::steady_clock::duration limit);

 private:
  OwnedChild(core::ChildProcess child, core::UniqueFd exit_watch)
      : m_child(std::move(child)), m_exit_watch(std::move(exit_watch)) {}

  core::ChildProcess m_child;
  core::UniqueFd m_exit_watch;
};

// Starts the child and waits for its end or the limit; none when it exited with status 0,
// else one of the four child codes. A limit that would overflow the clock means no limit.
core::Task<std::optional<std::string_view>> run_owned_child(OwnedCommand command, std::chrono::nanoseconds limit);

// SIGKILL to the child's group and to the child, then up to five seconds for it to be reaped;
// true when it was.
core::Task<bool> kill_owned_child(OwnedChild& child);

}  // namespace quorvil::selfcheck
