/*
 * Gives the recording checks their own failure codes on top of shared helpers: the group runner's
 * outcome becomes one status, and file reads and writes go to the common check helpers with this
 * folder's codes passed in.
 */
#include "selfcheck/recording/fixture_tools.h"

#include <sys/stat.h>

#include "selfcheck/check_code.h"
#include "selfcheck/check_primitives.h"
#include "selfcheck/recording/fixture_group.h"

namespace quorvil::selfcheck::recording {

namespace {

core::Status fixture_status(GroupChildOutcome outcome) {
  switch (outcome) {
    case GroupChildOutcome::Succeeded:
      return core::ok();
    case GroupChildOutcome::SpawnFailed:
      return check_failure(kFixtureSpawnFailed);
    case GroupChildOutcome::PidMissing:
      return check_failure(kFixturePidMissing);
    // A tool that ran too long and one that failed share a code, so the status alone does not tell
    // them apart.
    case GroupChildOutcome::Failed:
    case GroupChildOutcome::TimedOut:
      return check_failure(kFixtureProcessFailed);
    // Leaves the switch for the return below, so every path through the function yields a status.
    case GroupChildOutcome::CleanupFailed:
      break;
  }
  return check_failure(kFixtureCleanupFailed);
}

}  // namespace

core::Task<core::Status> run_fixture_process(OwnedCommand command, std::chrono::nanoseconds limit) {
  const auto outcome = co_await run_group_child(std::move(command), limit);
  co_return fixture_status(outcome);
}

core::Status write_recording_private_file(const std::filesystem::path& path, std::string_view bytes) {
  return write_fresh_file(path, bytes, kFreshFileRequired, kWriteFailed);
}

core::Result<std::string> read_recording_private_file(const std::filesystem::path& path, std::size_t limit) {
  return read_check_file(path, limit, kPrivateFileInvalid);
}

bool path_entry_exists(const std::filesystem::path& path) {
  struct stat entry {};
  return ::lstat(path.c_str(), &entry) == 0;
}

}  // namespace quorvil::selfcheck::recording
