/*
 * Writes and reads the checkpoint that links the two runs, reads a meeting's stored image back as
 * bytes, and judges reports and meeting ids. Writing goes from the live records through JSON text
 * to a newly published file. Reading goes the other way, with size and file type tested before the
 * text is parsed. Both directions use the same size limit, so a checkpoint that was written is not
 * too large to be read.
 */
#include "selfcheck/visual_check/visual_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <date/date.h>

#include <sstream>

#include "core/base64.h"
#include "core/file_io.h"
#include "core/json_read.h"
#include "core/json_strict.h"
#include "core/json_write.h"
#include "core/publish_new_file.h"
#include "core/screenshot_images.h"
#include "core/sha256.h"
#include "selfcheck/capture/delegated_verdicts.h"
#include "selfcheck/check_code.h"
#include "storage/account_scope.h"
#include "storage/account_switch_lock.h"
#include "storage/file_system_seam.h"
#include "visual_commands/visual_context_commands.h"

namespace quorvil::selfcheck {
namespace fs = std::filesystem;
namespace {

// Base64 spends 4 characters on 3 bytes, so this much text decodes to at most 4,718,592 bytes.
constexpr std::size_t kMaxImageBase64 = 6'291'456;
constexpr std::string_view kMeetingStampFormat = "%Y-%m-%d_%H%M%S";

// A write may take only part of the data: if 4 of 10 bytes go out, the loop continues with the
// other 6. An interrupted call is repeated, and any other error is returned with its errno.
std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::error_code(errno, std::generic_category());
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

core::Status write_checkpoint_file(const fs::path& root, const VisualCheckpoint& checkpoint) {
  std::string text;
  try {
    // Turning the record into text may throw; the exception is caught here, so callers only ever
    // see a check code.
    text = core::to_json_value(checkpoint).dump();
  } catch (const std::exception&) {
    return check_failure("visual_account_scoped_write_failed");
  }
  if (text.size() > kVisualCheckpointLimit) return check_failure("visual_account_scoped_write_failed");
  const auto failed = core::publish_new_file(root / kVisualCheckpointFile, 0600,
                                             [&](int fd) { return write_all(fd, text); });
  if (failed) return check_failure("visual_account_scoped_write_failed");
  return core::ok();
}

core::Result<std::string> read_visual_checkpoint_bytes(const fs::path& path) {
  struct stat info {};
  // lstat does not follow a symbolic link, so a link in the checkpoint's place counts as not
  // regular and is invalid, while a missing file is unavailable.
  if (::lstat(path.c_str(), &info) != 0) return check_failure("visual_checkpoint_unavailable");
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > kVisualCheckpointLimit) {
    return check_failure("visual_checkpoint_invalid");
  }
  // The path may change between the lstat and this open. O_NOFOLLOW refuses a link put there,
  // O_NONBLOCK keeps the open from waiting on a pipe, and the fstat below repeats the tests on the
  // file actually opened.
  core::UniqueFd fd = core::open_retrying(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd.get() < 0) return check_failure("visual_checkpoint_unavailable");
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
      static_cast<std::uint64_t>(opened.st_size) > kVisualCheckpointLimit) {
    return check_failure("visual_checkpoint_invalid");
  }
  // One byte more than the limit is requested, so a file that grew after the fstat shows up as too
  // long instead of being cut off unnoticed.
  auto bytes = storage::read_file_prefix(fd.get(), kVisualCheckpointLimit + 1);
  if (!bytes) return check_failure("visual_checkpoint_unavailable");
  if (bytes->size() > kVisualCheckpointLimit) return check_failure("visual_checkpoint_bound");
  return std::move(*bytes);
}

}  // namespace

// The fields are filled by position, as they are in the inverse function below. A field added or
// moved in either type has to be changed in both functions, or the reference compared after a
// reload will differ from the saved one.
CheckpointReference checkpoint_reference(const visual::VisualReference& r) {
  return {r.placement_start_utf16, r.transcript_id,     r.transcript_text, r.speech_timestamp_ms,
          r.captured_at_ms,        r.observed_until_ms, r.image_file};
}

visual::VisualReference visual_reference_of(const CheckpointReference& r) {
  return {r.placement_start_utf16, r.transcript_id,     r.transcript_text, r.speech_timestamp_ms,
          r.captured_at_ms,        r.observed_until_ms, r.image_file};
}

// Judges a copy with the verdict and phase already set, so a caller can work out the verdict
// before storing it. Only the remaining fields can make this false.
bool visual_report_contract_holds(const VisualCheckReport& report, bool readback) {
  VisualCheckReport judged = report;
  judged.passed = true;
  judged.phase = "complete";
  return capture_visual_report_accepts(judged, readback);
}

bool visual_report_passes(const VisualCheckReport& report, bool readback) {
  return capture_visual_report_accepts(report, readback);
}

// The part before the suffix must be a real date and time in exactly the written form.
// "2024-01-05_093000" survives parsing and formatting unchanged, while "2024-1-5_093000" comes
// back with padded zeros and is refused.
bool is_visual_meeting_id(std::string_view id) {
  if (id.size() < kVisualMeetingSuffix.size() || !id.ends_with(kVisualMeetingSuffix)) return false;
  const std::string stamp(id.substr(0, id.size() - kVisualMeetingSuffix.size()));
  std::istringstream in(stamp);
  date::sys_seconds parsed;
  in >> date::parse(std::string(kMeetingStampFormat), parsed);
  // fail() is asked before peek(), because peeking at an exhausted stream can itself set the fail
  // state. The peek refuses text left over after the time.
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return false;
  return date::format(std::string(kMeetingStampFormat), parsed) == stamp;
}

// The image is only viewed, not owned, so the caller keeps it alive until the task has finished.
// The guard is held through the write, which ties the file to the account compared here.
core::Task<core::Status> write_visual_checkpoint(std::int64_t account, fs::path root, std::string session_id,
                                                 std::span<const std::uint8_t> png,
                                                 std::vector<visual::VisualReference> references,
                                                 VisualCheckReport report) {
  auto account_guard = co_await storage::acquire_account_switch_read_guard();
  const auto active = storage::active_account_scope();
  // An empty list is refused here because front() is taken below.
  if (!active || *active != account || references.empty()) co_return check_failure("visual_account_scoped_write_failed");
  const VisualCheckpoint checkpoint{
      *active,
      static_cast<std::uint32_t>(::getpid()),
      std::move(session_id),
      core::sha256_hex(std::string_view(reinterpret_cast<const char*>(png.data()), png.size())),
      checkpoint_reference(references.front()),
      std::move(report)};
  co_return write_checkpoint_file(root, checkpoint);
}

core::Result<VisualCheckpoint> read_visual_checkpoint(const fs::path& root) {
  auto bytes = read_visual_checkpoint_bytes(root / kVisualCheckpointFile);
  if (!bytes) return std::unexpected(bytes.error());
  auto json = core::parse_json_unique_keys(*bytes);
  if (!json) return check_failure("visual_checkpoint_invalid");
  auto checkpoint = core::read_json<VisualCheckpoint>(*json);
  if (!checkpoint) return check_failure("visual_checkpoint_invalid");
  return checkpoint;
}

// The image comes back as a data URL, which must have the PNG prefix before the rest is decoded.
core::Result<std::vector<std::uint8_t>> read_visual_check_image(std::string session_id, std::string image_file) {
  auto url = visual_commands::read_visual_image(std::move(session_id), std::move(image_file));
  if (!url) return check_failure("visual_reader_failed");
  if (!url->starts_with(core::kPngDataUrlPrefix)) return check_failure("visual_image_format_changed");
  const std::string_view text = std::string_view(*url).substr(core::kPngDataUrlPrefix.size());
  // Bounded before decoding, so oversized text is never expanded; the decoded size then has its
  // own limit, and an empty image is refused under the same code.
  if (text.size() > kMaxImageBase64) return check_failure("visual_image_bound");
  auto bytes = core::base64_decode(text);
  if (!bytes) return check_failure("visual_decode_failed");
  if (bytes->empty() || bytes->size() > kVisualImageLimit) return check_failure("visual_image_bound");
  return std::move(*bytes);
}

}  // namespace quorvil::selfcheck
