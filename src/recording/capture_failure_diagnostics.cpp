/*
 * Builds, places and writes the record of a capture failure, and words the message the user sees.
 * resolve_diagnostics_dir yields the folder that write_capture_failure_diagnostics takes; both
 * report a refusal as a FailedStage, with the system's error number where the step has one. The
 * message is worked out from its arguments alone, so it does not depend on the record having been
 * written.
 */
#include "recording/capture_failure_diagnostics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "core/json_write.h"
#include "storage/account_scope.h"
#include "storage/temp_names.h"

namespace quorvil::recording {
namespace {

namespace fs = std::filesystem;
using storage::FailedStage;

// 5 × 1,073,741,824 = 5,368,709,120 bytes. The comparison is strict, so a volume with exactly this
// much free gets no warning.
constexpr std::uint64_t kLowStorageBytes = 5ull << 30;
constexpr std::string_view kLowStoragePrefix = "Your computer is running low on storage. Free up space before recording again. ";

FailedStage stage_of(std::string stage, int error) { return FailedStage{error, std::move(stage)}; }

}  // namespace

core::Json capture_failure_diagnostics_json(const CaptureFailureDiagnostics& record) {
  return core::to_json_value(record);
}

std::expected<fs::path, FailedStage> resolve_diagnostics_dir(const storage::StorageRoot& root,
                                                            std::string_view session_id,
                                                            const std::function<bool()>& identity_current) {
  // A missing check counts as a capture that is no longer current, so nothing is written for it.
  if (!identity_current || !identity_current()) return std::unexpected(FailedStage{std::nullopt, "identity"});
  auto scoped = storage::scoped_storage_root(root);
  if (!scoped) return std::unexpected(FailedStage{std::nullopt, "scope"});
  // Must come before the join below: an absolute path on the right of the slash operator would
  // replace the storage root altogether.
  if (!storage::is_plain_path_component(session_id)) return std::unexpected(FailedStage{std::nullopt, "session"});
  const fs::path folder = *scoped / session_id;
  // Both levels are checked, the meeting's folder first; neither is created here.
  if (auto failed = storage::check_directory_stage(folder)) return std::unexpected(*failed);
  if (auto failed = storage::check_directory_stage(folder / "data")) return std::unexpected(*failed);
  return folder / "data";
}

std::optional<FailedStage> write_capture_failure_diagnostics(const fs::path& data_dir,
                                                             const CaptureFailureDiagnostics& record) {
  std::string bytes;
  bytes.reserve(128);
  try {
    // The JSON library's dump throws on a string that is not valid UTF-8, which becomes the
    // "serialize" stage instead of escaping to the failure handling.
    bytes = capture_failure_diagnostics_json(record).dump();
  } catch (const std::exception&) {
    return FailedStage{std::nullopt, "serialize"};
  }
  // 16384 bytes still pass, 16385 do not, and an oversized record leaves the disk untouched.
  if (bytes.size() > kDiagnosticsLimit) return FailedStage{std::nullopt, "size"};
  if (auto failed = storage::check_directory_stage(data_dir.parent_path())) return failed;
  if (auto failed = storage::check_directory_stage(data_dir)) return failed;

  int fd = -1;
  fs::path temp;
  for (int attempt = 0; attempt < storage::kTemporaryNameAttempts; ++attempt) {
    // In the target's own folder, so that the rename stays within one file system and can replace
    // the file in a single step.
    temp = data_dir / (".tmp" + storage::random_alphanumeric(6));
    // O_EXCL makes a taken name fail with EEXIST instead of opening someone else's file. That
    // error alone draws a new name; any other ends the loop and is reported as "create".
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) return stage_of("create", errno);
  core::UniqueFd file(fd);
  if (auto ec = core::write_all(file.get(), bytes)) {
    (void)file.close();
    ::unlink(temp.c_str());
    return stage_of("write", ec.value());
  }
  // Synced before the rename, so that the final name is not given to contents that have yet to
  // reach the disk.
  if (auto ec = core::flush_to_disk(file.get())) {
    (void)file.close();
    ::unlink(temp.c_str());
    return stage_of("sync", ec.value());
  }
  (void)file.close();
  if (::rename(temp.c_str(), (data_dir / kDiagnosticsFile).c_str()) != 0) {
    // Kept before the unlink, which may overwrite errno.
    const int error = errno;
    ::unlink(temp.c_str());
    return stage_of("publish", error);
  }
  return std::nullopt;
}

std::string capture_failure_message(storage::RecoverySaveStatus status, bool pcm_saved,
                                    std::optional<std::uint64_t> volume_available_bytes) {
  using S = storage::RecoverySaveStatus;
  std::string text;
  // pcm_saved matters for a Saved copy only; statuses other than Saved and Incomplete share the
  // last text, which asks the user to keep the app open.
  if (status == S::Saved && pcm_saved) {
    text =
        "Audio capture stopped unexpectedly. Partial audio and any available transcript were saved on this computer. "
        "Finish this recording to process the saved capture, then start a new recording. The recording is "
        "incomplete.";
  } else if (status == S::Saved) {
    text =
        "Audio capture stopped unexpectedly. The available transcript was saved on this computer; this recording mode "
        "did not retain audio. Finish this recording to process the saved transcript, then start a new recording.";
  } else if (status == S::Incomplete) {
    text =
        "Audio capture stopped unexpectedly. An incomplete snapshot was saved, but the final audio or words may be "
        "missing. Finish this recording to process what remains, then start a new recording.";
  } else {
    text =
        "Audio capture stopped unexpectedly. Quorvil could not save a complete recovery copy. Keep this app open and "
        "try Finish to save the captured audio and transcript before restarting. The recording is incomplete.";
  }
  // An unknown amount of free space adds no sentence; 4 GiB free puts it in front of whichever
  // text was chosen.
  if (volume_available_bytes && *volume_available_bytes < kLowStorageBytes) {
    text = std::string(kLowStoragePrefix) + text;
  }
  return text;
}

}  // namespace quorvil::recording
