#include "selfcheck/recording/fixture_tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/file_io.h"
#include "selfcheck/check_code.h"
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
    case GroupChildOutcome::Failed:
    case GroupChildOutcome::TimedOut:
      return check_failure(kFixtureProcessFailed);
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
  core::UniqueFd fd(core::open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return check_failure(kFreshFileRequired);
  if (core::write_all(fd.get(), bytes) || core::flush_to_disk(fd.get())) return check_failure(kWriteFailed);
  if (fd.close()) return check_failure(kWriteFailed);
  return core::ok();
}

core::Result<std::string> read_recording_private_file(const std::filesystem::path& path, std::size_t limit) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode)) return check_failure(kPrivateFileInvalid);
  core::UniqueFd fd(core::open_retrying(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return check_failure(kPrivateFileInvalid);
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return check_failure(kPrivateFileInvalid);
  const auto size = static_cast<std::uint64_t>(opened.st_size);
  if (size < 1 || size > limit) return check_failure(kPrivateFileInvalid);
  std::string bytes(limit + 1, '\0');
  std::size_t read_total = 0;
  while (read_total < bytes.size()) {
    const auto got = ::read(fd.get(), bytes.data() + read_total, bytes.size() - read_total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return check_failure(kPrivateFileInvalid);
    if (got == 0) break;
    read_total += static_cast<std::size_t>(got);
  }
  if (read_total != size) return check_failure(kPrivateFileInvalid);
  bytes.resize(read_total);
  return bytes;
}

bool path_entry_exists(const std::filesystem::path& path) {
  struct stat entry {};
  return ::lstat(path.c_str(), &entry) == 0;
}

}  // namespace quorvil::selfcheck::recording
