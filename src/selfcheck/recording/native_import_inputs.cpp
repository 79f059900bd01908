/*
 * Fixes the state of the five import documents as sizes and SHA-256 digests and later tells
 * whether they still match. Writing and verifying the snapshot both go through the same hashing
 * function, so both apply the same rules on file type, path and size. The snapshot must be written
 * after the documents exist and before the first verification. The rest serves the child
 * processes: it picks the interpreter and turns a child's outcome into a status code.
 */
#include "selfcheck/recording/native_import_inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/file_io.h"
#include "core/json_read.h"
#include "core/json_write.h"
#include "core/sha256.h"
#include "selfcheck/check_code.h"
#include "selfcheck/check_file.h"
#include "selfcheck/recording/fixture_group.h"
#include "selfcheck/recording/fixture_tools.h"
#include "selfcheck/runtime_isolation.h"

namespace quorvil::selfcheck::recording {
namespace {

namespace fs = std::filesystem;

// lstat does not follow a link in the last component, so a link to a regular file is refused, as
// is a missing entry. Links in parent folders are still followed.
bool regular_without_links(const fs::path& path) {
  struct stat entry {};
  return ::lstat(path.c_str(), &entry) == 0 && S_ISREG(entry.st_mode);
}

// Reads at most `limit` + 1 bytes of an open file.
std::optional<std::string> read_bounded(int fd, std::uint64_t limit) {
  // The extra byte shows a file longer than the limit: with a limit of 10, an 11-byte result means
  // too long, while 10 bytes or fewer is the whole file.
  std::string bytes(limit + 1, '\0');
  std::size_t total = 0;
  while (total < bytes.size()) {
    const auto got = ::read(fd, bytes.data() + total, bytes.size() - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  bytes.resize(total);
  return bytes;
}

core::Status child_status(GroupChildOutcome outcome) {
  switch (outcome) {
    case GroupChildOutcome::Succeeded:
      return core::ok();
    case GroupChildOutcome::SpawnFailed:
      return check_failure("native_child_spawn_failed");
    case GroupChildOutcome::PidMissing:
      return check_failure("native_child_pid_missing");
    case GroupChildOutcome::TimedOut:
      return check_failure("native_child_timeout");
    case GroupChildOutcome::Failed:
      return check_failure("native_child_failed");
    case GroupChildOutcome::CleanupFailed:
      break;
  }
  return check_failure("native_child_cleanup_failed");
}

}  // namespace

core::Result<NativeInputEntry> hash_fixture_input(const fs::path& path) {
  if (!regular_without_links(path)) return check_failure("native_input_not_regular");
  std::error_code error;
  const auto canonical = fs::canonical(path, error);
  if (error) return check_failure("fixture_path_invalid");
  // Compared component by component, so a path that reaches the file through a linked folder or
  // ".." is refused here; O_NOFOLLOW below covers only the last component.
  if (!std::equal(canonical.begin(), canonical.end(), path.begin(), path.end())) {
    return check_failure("native_input_not_regular");
  }
  core::UniqueFd fd(core::open_retrying(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return check_failure("native_input_read_failed");
  // Type and size are taken from the opened descriptor, so they describe the file that is read
  // even if the name was changed after lstat.
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return check_failure("native_input_read_failed");
  const auto size = static_cast<std::uint64_t>(opened.st_size);
  if (!S_ISREG(opened.st_mode) || size < 1 || size > kNativeInputLimit)
    return check_failure("native_input_size_invalid");
  auto bytes = read_bounded(fd.get(), kNativeInputLimit);
  if (!bytes) return check_failure("native_input_read_failed");
  // The count read must equal the size from fstat; a file that grew from 1000 to 1200 bytes in
  // between fails here.
  if (bytes->empty() || bytes->size() > kNativeInputLimit || bytes->size() != size) {
    return check_failure("native_input_size_invalid");
  }
  return NativeInputEntry{path.filename().string(), size, core::sha256_hex(*bytes)};
}

core::Status write_input_snapshot(const fs::path& root) {
  std::vector<NativeInputEntry> entries;
  const auto paths = host::native_input_paths(root);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    auto entry = hash_fixture_input(paths[i]);
    if (!entry) return std::unexpected(entry.error());
    entry->name = std::string(host::kNativeInputNames[i]);
    entries.push_back(std::move(*entry));
  }
  return write_check_file(root / kNativeSnapshotFile, core::to_json_value(entries).dump(2));
}

// False means that a size or digest differs. An input that can no longer be hashed, for instance
// one now missing or empty, gives its error code instead, so callers must handle both answers.
core::Result<bool> verify_input_snapshot(const fs::path& root) {
  auto text = read_recording_private_file(root / kNativeSnapshotFile, kNativeSnapshotLimit - 1);
  if (!text) return check_failure("native_snapshot_invalid");
  auto json = core::parse_json(*text);
  if (!json) return check_failure("native_snapshot_invalid");
  auto entries = core::read_json<std::vector<NativeInputEntry>>(*json);
  if (!entries || entries->size() != host::kNativeInputNames.size()) return check_failure("native_snapshot_invalid");
  const auto paths = host::native_input_paths(root);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if ((*entries)[i].name != host::kNativeInputNames[i]) return check_failure("native_snapshot_invalid");
    auto now = hash_fixture_input(paths[i]);
    if (!now) return std::unexpected(now.error());
    if (now->bytes != (*entries)[i].bytes || now->sha256 != (*entries)[i].sha256) return false;
  }
  return true;
}

core::Result<fs::path> resolve_contained_python(const fs::path& executable) {
  if (executable.empty()) return check_failure("native_executable_missing");
  if (!locate_copied_app_bundle(executable)) return check_failure("native_bundle_invalid");
  const fs::path python = "/usr/bin/python3";
  std::error_code error;
  if (!fs::exists(python, error)) return check_failure("native_python_not_contained");
  const auto canonical = fs::canonical(python, error);
  if (error) return check_failure("fixture_path_invalid");
  const fs::path usr = "/usr";
  // Whole components are compared, so /usr/bin/python3.11 passes while /usrlocal/python3 does not,
  // although its text also begins with "/usr".
  const bool under_usr = std::mismatch(usr.begin(), usr.end(), canonical.begin(), canonical.end()).first == usr.end();
  if (!under_usr || !regular_without_links(canonical)) return check_failure("native_python_not_contained");
  // The unresolved path is returned, and the parser run's filter compares candidates with this
  // spelling.
  return python;
}

core::Task<core::Status> run_fixture_child(OwnedCommand command, std::chrono::nanoseconds timeout) {
  const auto outcome = co_await run_group_child(std::move(command), timeout);
  co_return child_status(outcome);
}

}  // namespace quorvil::selfcheck::recording
