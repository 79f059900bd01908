/*
 * Writes a hand-off package so that it appears under its final name only when complete. Everything
 * is built in a randomly named staging folder inside `handoffs`, flushed to disk, and then renamed
 * in one step to a name made of the meeting title and local time. Until that rename succeeds,
 * StagingFolder owns the folder and removes it on each early return. The manifest carries the id
 * by which the package is looked up later. Preparations must run one at a time, since each begins
 * by deleting staging folders it finds.
 */
#include "handoff/handoff_package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "core/ids.h"
#include "core/json_write.h"
#include "core/path_components.h"
#include "core/sha256.h"
#include "core/text.h"
#include "core/utc_stamp.h"
#include "handoff/handoff_names.h"
#include "storage/file_system_seam.h"

namespace quorvil::handoff {
namespace {

namespace fs = std::filesystem;
constexpr int kStagingAttempts = 65'536;

core::Error system_error(std::error_code code) { return core::Error{code.message(), {}}; }

// The staging folder with everything in it, removed unless it was published.
class StagingFolder {
 public:
  explicit StagingFolder(fs::path path) : m_path(std::move(path)) {}
  ~StagingFolder() {
    // An empty path marks a folder that is no longer owned; published() sets it so after the
    // rename.
    if (m_path.empty()) return;
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  // A copy would delete the same folder a second time, possibly while the other owner is still
  // filling it.
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  const fs::path& path() const { return m_path; }
  void published() { m_path.clear(); }

 private:
  fs::path m_path;
};

// What a killed preparation left: only this program names folders so, under the lock that
// serialises preparations.
void remove_leftover_staging(const fs::path& handoffs) {
  std::error_code error;
  // Clean-up is done as far as it goes: an error ends the scan or skips the entry, and the
  // preparation carries on.
  for (fs::directory_iterator it(handoffs, error), end; !error && it != end; it.increment(error)) {
    if (!it->path().filename().string().starts_with(kStagingPrefix)) continue;
    std::error_code ignored;
    // is_directory follows links, hence the separate symlink test: a link with the staging prefix
    // is left where it is.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) fs::remove_all(it->path(), ignored);
  }
}

core::Result<fs::path> create_staging_folder(const fs::path& handoffs) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < kStagingAttempts; ++attempt) {
    std::array<std::uint8_t, 6> random{};
    QV_TRY(core::fill_random(random));
    std::string name(kStagingPrefix);
    // Maps each byte onto the 62 characters: 200 % 62 is 14, which gives "O". Six bytes make a
    // six-character suffix.
    for (const auto byte : random) name += kAlphabet[byte % kAlphabet.size()];
    const fs::path path = handoffs / name;
    // mkdir both tests and claims the name in one step, so two writers cannot get the same folder.
    // Mode 0700 keeps the unfinished package to its owner.
    if (::mkdir(path.c_str(), 0700) == 0) return path;
    const auto code = core::last_system_error();
    // Only a name collision is worth another draw; a full disk or a missing permission would fail
    // again the same way.
    if (code != std::errc::file_exists) return std::unexpected(system_error(code));
  }
  return core::fail("too many temporary files exist");
}

// Returns success only after write, sync and close have each succeeded, as a delayed write error
// may show up only in the later calls. The parent folder must exist already.
core::Status write_flushed(const fs::path& path, std::string_view bytes) {
  auto fd = core::open_retrying(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd.get() < 0) return std::unexpected(system_error(core::last_system_error()));
  auto& seam = storage::file_system_seam();
  if (auto error = seam.write(fd.get(), bytes)) return std::unexpected(system_error(error));
  if (auto error = seam.sync(fd.get())) return std::unexpected(system_error(error));
  if (auto error = fd.close()) return std::unexpected(system_error(error));
  return {};
}

core::Status flush_folders(const fs::path& staging) {
  // Syncing a file does not make its directory entry durable, so the folders are flushed as well,
  // the inner ones before the one that holds them.
  for (const auto& folder : {staging / "files", staging / "screenshots", staging}) {
    if (auto error = core::flush_folder(folder)) return std::unexpected(system_error(error));
  }
  return {};
}

// Renames the staging folder to the first free name; a name another writer takes between the
// look and the rename is passed over, since the rename never replaces.
core::Result<fs::path> publish(const fs::path& staging, const fs::path& handoffs, std::string_view meeting_name,
                               core::SystemTime now) {
  for (std::size_t n = 1;; ++n) {
    const fs::path target = handoffs / package_folder_name(meeting_name, now, n);
    std::error_code error;
    // exists() returns false when it fails, so the error is tested too; otherwise an unreadable
    // location would look like a free name.
    if (fs::exists(target, error) || error) {
      if (error) return std::unexpected(system_error(error));
      continue;
    }
    // A plain rename may replace an empty folder of that name; RENAME_NOREPLACE fails with "file
    // exists" instead. Source and target share a parent folder, so the package shows up whole or
    // not at all.
    if (::syscall(SYS_renameat2, AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      // The new name is an entry of `handoffs`, so that is the folder to flush for the rename to
      // last.
      if (auto flushed = core::flush_folder(handoffs)) return std::unexpected(system_error(flushed));
      return target;
    }
    const auto code = core::last_system_error();
    std::error_code ignored;
    // Goes on to the next n if the name turns out to be taken, by the error code or by a second
    // look. Other failures end the search, which would otherwise repeat them without end.
    if (!fs::exists(target, ignored) && code != std::errc::file_exists) return std::unexpected(system_error(code));
  }
}

core::Result<fs::path> canonical_handoffs_folder(const storage::StorageRoot& root, std::string_view session_id) {
  auto meeting_root = storage::scoped_storage_root(root);
  if (!meeting_root) return core::fail(meeting_root.error().message());
  const fs::path handoffs = *meeting_root / std::string(session_id) / "handoffs";
  std::error_code error;
  // Must come before the canonical() calls, which fail on a path that does not exist. A folder
  // already there is no error.
  fs::create_directories(handoffs, error);
  if (error) return std::unexpected(system_error(error));
  const fs::path meeting = fs::canonical(storage::session_dir_path(root, session_id), error);
  if (error) return std::unexpected(system_error(error));
  fs::path canonical = fs::canonical(handoffs, error);
  if (error) return std::unexpected(system_error(error));
  // Compares resolved paths, so a `handoffs` that is a link leading out of the meeting is refused
  // before anything is written or deleted in it.
  if (!core::starts_with_components(canonical, meeting)) return core::fail("Handoff directory is outside the meeting");
  return canonical;
}

nlohmann::json references_json(const std::vector<visual::VisualReference>& references) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& reference : references) {
    nlohmann::json item{{"capturedAtMs", reference.captured_at_ms},
                        {"observedUntilMs", reference.observed_until_ms},
                        {"speechTimestampMs", reference.speech_timestamp_ms},
                        {"transcriptId", reference.transcript_id},
                        {"transcriptText", reference.transcript_text}};
    if (reference.placement_start_utf16) item["placementStartUtf16"] = *reference.placement_start_utf16;
    list.push_back(std::move(item));
  }
  return list;
}

nlohmann::json todo_json(const todos::IpcTodoItem& todo) {
  const bool needs_file = todo.attribution == todos::TodoAttribution::NeedsFile;
  nlohmann::json item{{"createsNewFile", todo.creates_new_file},
                      {"description", todo.description},
                      {"id", todo.id},
                      {"missingFileHint", needs_file && todo.group_key ? nlohmann::json(*todo.group_key) : nullptr},
                      {"needsFile", needs_file},
                      {"priority", core::to_json_value(todo.priority).get<std::string>()},
                      {"targetFiles", todo.target_files ? nlohmann::json(*todo.target_files) : nullptr}};
  return item;
}

}  // namespace

std::string package_folder_name(std::string_view meeting_name, core::SystemTime now, std::size_t n) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char stamp[32];
  // The time uses hyphens because ":" is among the characters handoff_folder_title replaces. The
  // stamp takes 19 characters and a terminator, well within the buffer.
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M-%S", &local);
  std::string base = fmt::format("{} - {}", handoff_folder_title(meeting_name), stamp);
  // Two packages of one meeting in the same second share the base, so the second gets " (2)"; the
  // first carries no number.
  return n == 1 ? base : fmt::format("{} ({})", base, n);
}

std::string handoff_manifest_text(std::string_view session_id, const HandoffContents& contents,
                                  std::string_view handoff_id, std::string_view created_at) {
  nlohmann::json files = nlohmann::json::array();
  for (const auto& file : contents.package_files) {
    // Hashed from the bytes in memory, the same ones write_handoff_package writes. A screenshot's
    // hash is taken over ready-made from the contents.
    files.push_back({{"path", file.path}, {"sha256", core::sha256_hex(file.bytes)}});
  }
  nlohmann::json screenshots = nlohmann::json::array();
  for (const auto& shot : contents.screenshots) {
    screenshots.push_back({{"path", shot.path}, {"references", references_json(shot.references)}, {"sha256", shot.sha256}});
  }
  nlohmann::json todos = nlohmann::json::array();
  for (const auto& todo : contents.todos) todos.push_back(todo_json(todo));
  const nlohmann::json manifest{{"brief", "brief.md"},       {"createdAt", created_at},
                                {"files", std::move(files)}, {"handoffId", handoff_id},
                                {"phase", "prepared"},       {"schemaVersion", 1},
                                {"screenshots", std::move(screenshots)}, {"sessionId", session_id},
                                {"todos", std::move(todos)}};
  // nlohmann::json keeps object keys sorted, so the text does not depend on the order used above.
  // dump throws on a string that is not valid UTF-8.
  return manifest.dump(2);
}

core::Result<PreparedHandoff> write_handoff_package(const storage::StorageRoot& root, std::string_view session_id,
                                                    const HandoffContents& contents, core::SystemTime now) {
  const fs::path handoffs = QV_TRY(canonical_handoffs_folder(root, session_id));
  remove_leftover_staging(handoffs);
  // Owned from the moment it exists, so each failing QV_TRY below also removes the folder.
  StagingFolder staging(QV_TRY(create_staging_folder(handoffs)));
  std::error_code error;
  fs::create_directories(staging.path() / "files", error);
  if (!error) fs::create_directories(staging.path() / "screenshots", error);
  if (error) return std::unexpected(system_error(error));
  // file.path is relative to the package, and only "files" and "screenshots" have been created, so
  // a path under another subfolder fails to open.
  for (const auto& file : contents.package_files) QV_TRY(write_flushed(staging.path() / file.path, file.bytes));
  QV_TRY(write_flushed(staging.path() / "brief.md", contents.brief));
  PreparedHandoff prepared{.handoff_id = core::new_uuid(), .directory = {}};
  QV_TRY(write_flushed(staging.path() / "handoff.json",
                       handoff_manifest_text(session_id, contents, prepared.handoff_id, core::format_utc_stamp(now))));
  // Flushed before publishing, so that after a crash the final name does not stand for a package
  // whose contents never reached the disk.
  QV_TRY(flush_folders(staging.path()));
  prepared.directory = QV_TRY(publish(staging.path(), handoffs, contents.meeting_name, now));
  // Only after a successful publish; called any earlier, a failed rename would leave the staging
  // folder behind.
  staging.published();
  return prepared;
}

core::Json prepared_handoff_json(const PreparedHandoff& prepared) {
  // Paths are raw bytes on Linux while JSON text must be UTF-8, so both are sanitized; for a path
  // with invalid bytes the reported text differs from the name on disk.
  return {{"handoffId", prepared.handoff_id},
          {"directory", core::sanitize_utf8(prepared.directory.string())},
          {"briefPath", core::sanitize_utf8((prepared.directory / "brief.md").string())},
          {"phase", "prepared"}};
}

}  // namespace quorvil::handoff
