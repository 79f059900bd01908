/*
 * Turns the self-check's report into text and back, stores it as a new file, and carries a saved
 * meeting from one process to the next through a checkpoint file. The check writes the meeting's
 * id with write_session_checkpoint; a later process reads it in verify_runtime_readback and loads
 * that meeting from the root's own sessions folder. The files are created through one helper that
 * does not replace an existing one.
 */
#include "selfcheck/runtime_report.h"

#include <sys/stat.h>

#include "core/file_io.h"
#include "core/json_read.h"
#include "core/json_strict_record.h"
#include "core/json_write.h"
#include "core/publish_new_file.h"
#include "selfcheck/check_code.h"
#include "selfcheck/contained_paths.h"
#include "storage/session_record.h"
#include "storage/storage_root.h"

namespace quorvil::selfcheck {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kRuntimeCheckpointLimit = 200;

std::unexpected<core::Error> readback_failed() { return check_failure("readback_failed"); }

// Writes all the bytes and then flushes them to disk; a write error skips the flush. An empty
// error code means success, so callers treat a true value as failure.
std::error_code create_new_file(const fs::path& target, std::string_view bytes) {
  return core::publish_new_file(target, std::nullopt, [&](int fd) {
    if (auto written = core::write_all(fd, bytes)) return written;
    return core::flush_to_disk(fd);
  });
}

// The checkpoint's text: a regular file (not a link) below the bound, 1 to 199 bytes of UTF-8.
std::optional<std::string> read_checkpoint_text(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (static_cast<std::size_t>(info.st_size) >= kRuntimeCheckpointLimit) return std::nullopt;
  auto text = storage::read_utf8_file(path);
  // The length is tested again after the read, since the file may have grown since lstat: 199
  // bytes pass, 200 do not.
  if (!text || text->empty() || text->size() >= kRuntimeCheckpointLimit) return std::nullopt;
  return *text;
}

bool is_single_component(std::string_view id) {
  return id != ".." && id.find('/') == std::string_view::npos && id.find('\\') == std::string_view::npos;
}

}  // namespace

std::string runtime_report_line(const RuntimeReport& report) {
  try {
    return core::to_json_value(report).dump();
  } catch (const std::exception&) {
    return R"({"passed":false})";
  }
}

core::Status write_runtime_report(const fs::path& root, std::string_view file, const RuntimeReport& report) {
  std::string text;
  try {
    // The whole text is built before the file is created, so a report that cannot be serialized
    // leaves no file behind.
    text = core::to_json_value(report).dump(2);
  } catch (const std::exception&) {
    return check_failure("report_failed");
  }
  if (create_new_file(root / file, text)) return check_failure("report_failed");
  return core::ok();
}

core::Result<RuntimeReport> parse_runtime_report(std::string_view text) {
  return core::parse_record_strictly<RuntimeReport>(text);
}

bool is_document_sentinel(std::string_view text) { return text == kDocumentSentinel; }

core::Status write_session_checkpoint(const fs::path& root, std::string_view session_id) {
  // The id is written without a line feed, because the readback takes the text it reads as the id
  // itself.
  if (auto failed = create_new_file(root / kSessionCheckpointFile, session_id)) return core::fail(failed.message());
  return core::ok();
}

core::Status verify_runtime_readback(const fs::path& root) {
  auto id = read_checkpoint_text(root / kSessionCheckpointFile);
  if (!id || !is_single_component(*id)) return readback_failed();
  const auto sessions = storage::StorageRoot::fixed(root / "sessions");
  // The id has already been refused if it holds a slash or backslash, as "../x" does; this tests
  // the resulting folder before anything is loaded from it.
  if (!is_path_within(storage::session_dir_path(sessions, *id), root)) return readback_failed();
  auto record = storage::load_session_metadata(sessions, *id);
  if (!record || record->name != kRuntimeMeetingTitle) return readback_failed();
  auto summary = storage::read_session_summary(sessions, *id);
  // Three cases fail alike: the read went wrong, the meeting has no summary, or the summary
  // differs from the sentinel, even by a trailing line feed.
  if (!summary || !*summary || !is_document_sentinel(**summary)) return readback_failed();
  return core::ok();
}

}  // namespace quorvil::selfcheck
