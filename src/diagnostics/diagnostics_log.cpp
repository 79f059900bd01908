/*
 * Turns events into JSON lines and appends them to a folder's journal. An append first reduces the
 * payload unless full diagnostics are on, then takes the lock, numbers the line, sanitizes and
 * serializes it, rotates the files if the line would not fit, and writes. Reduction runs outside
 * the lock; numbering, rotation and writing run under it, so threads of this process cannot mix
 * their lines or rotate twice. The free functions at the end go through one shared writer.
 */
#include "diagnostics/diagnostics_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/code_points.h"
#include "core/file_io.h"
#include "core/ids.h"
#include "core/log.h"
#include "core/unicode_case.h"
#include "diagnostics/diagnostic_filter.h"
#include "storage/file_system_seam.h"

namespace quorvil::diagnostics {
namespace {

using namespace std::string_view_literals;
namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "quorvil::diagnostics";
constexpr std::string_view kRedacted = "[redacted]";

// Written in the form names_a_secret compares: lower case, without hyphens or underscores. An
// entry containing either would never match.
constexpr std::array kSecretKeys = {
    "token"sv,    "apikey"sv,    "secret"sv,    "base64"sv,      "headers"sv,       "password"sv,
    "imageurl"sv, "usertoken"sv, "imagebytes"sv, "accesstoken"sv, "authorization"sv,
};

// The whole normalized key must match: "API-Key" becomes "apikey" and is caught, while
// "input_tokens" becomes "inputtokens" and is kept.
bool names_a_secret(std::string_view key) {
  std::string normalized = core::to_lower_unicode(key);
  std::erase_if(normalized, [](char c) { return c == '-' || c == '_'; });
  return std::find(kSecretKeys.begin(), kSecretKeys.end(), normalized) != kSecretKeys.end();
}

// Redaction is tested on the full text before any cutting. The image mark counts anywhere in the
// text, the bearer mark only at its start.
core::Json sanitized_string(const std::string& text) {
  if (text.find("data:image/") != std::string::npos || text.starts_with("Bearer ")) return kRedacted;
  // A character takes at least one byte: a text of few bytes is short enough as it is.
  if (text.size() <= kDiagnosticsMaxStringChars) return text;
  auto points = core::utf8_to_code_points(text);
  if (points.size() <= kDiagnosticsMaxStringChars) return text;
  // Cut by code points, not bytes, so no character is split. The note comes on top of the limit: a
  // cut text has 16,012 characters.
  auto kept = core::code_points_to_utf8(std::u32string_view(points).substr(0, kDiagnosticsMaxStringChars));
  return kept + " [truncated]";
}

// The current file (number 0) and its archives, "diagnostics.1.jsonl" to "diagnostics.3.jsonl".
fs::path diagnostics_file(const fs::path& folder, int number) {
  if (number == 0) return folder / kDiagnosticsFileName;
  return folder / fmt::format("diagnostics.{}.jsonl", number);
}

// "Exists" for the rotation: the metadata can be read.
bool metadata_readable(const fs::path& path) {
  std::error_code error;
  auto status = fs::status(path, error);
  return !error && status.type() != fs::file_type::not_found;
}

// A file that does not exist yet counts as empty, so the first append to a folder needs no
// rotation.
std::uint64_t size_or_zero(const fs::path& path) {
  std::error_code error;
  auto size = fs::file_size(path, error);
  return error ? 0 : size;
}

// `flags` chooses between appending and emptying the file; a missing file is created either way.
// Closing is checked too, since a write error may show only then.
bool write_file(const fs::path& path, int flags, std::string_view bytes) {
  auto fd = core::open_retrying(path, O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
  if (fd.get() < 0) return false;
  if (storage::file_system_seam().write(fd.get(), bytes)) return false;
  return !fd.close();
}

// Moves the current file and its archives one number up (the oldest is discarded) and starts
// the current file with the rotation marker.
bool rotate(const fs::path& folder, std::uint64_t file_limit) {
  auto oldest = diagnostics_file(folder, kDiagnosticsArchiveCount);
  if (metadata_readable(oldest) && ::unlink(oldest.c_str()) != 0) return false;
  // Runs from the highest number down: 2 to 3, 1 to 2, then the current file to 1. The other way
  // round, each rename would overwrite an archive not yet moved. Missing numbers are skipped.
  for (int number = kDiagnosticsArchiveCount - 1; number >= 0; --number) {
    auto from = diagnostics_file(folder, number);
    if (metadata_readable(from) && storage::file_system_seam().rename(from, diagnostics_file(folder, number + 1))) {
      return false;
    }
  }
  auto marker = rotation_marker_line(file_limit, core::unix_millis(core::now_utc()));
  return write_file(diagnostics_file(folder, 0), O_TRUNC, marker);
}

std::atomic<bool (*)()> g_full_diagnostics_source{nullptr};

// Never destroyed: threads may still append while the process exits.
DiagnosticsWriter& process_writer() {
  // The writer gets full_diagnostics_enabled rather than the installed source itself, so a source
  // installed after the first append still takes effect.
  static auto* writer = new DiagnosticsWriter(&full_diagnostics_enabled);
  return *writer;
}

}  // namespace

core::Json truncate_diagnostic_value(const core::Json& value, std::size_t depth) {
  // Depths 0 to 10 are kept. At depth 11 any value is replaced, even a plain number, which also
  // bounds the recursion.
  if (depth > kDiagnosticsMaxDepth) return "[depth limit]";
  if (value.is_string()) return sanitized_string(value.get_ref<const std::string&>());
  if (value.is_array()) {
    core::Json out = core::Json::array();
    for (const auto& element : value) out.push_back(truncate_diagnostic_value(element, depth + 1));
    return out;
  }
  if (value.is_object()) {
    core::Json out = core::Json::object();
    for (const auto& [key, member] : value.items()) {
      // The key is tested before descending, so a secret member is replaced whole, with everything
      // below it.
      out[key] = names_a_secret(key) ? core::Json(kRedacted) : truncate_diagnostic_value(member, depth + 1);
    }
    return out;
  }
  return value;
}

std::string diagnostics_line(const DiagnosticsEnvelope& envelope, const core::Json& details) {
  // nlohmann::json keeps object keys sorted by their bytes, at every depth.
  nlohmann::json line = nlohmann::json::object();
  line["details"] = nlohmann::json(details);
  line["event"] = std::string(envelope.event);
  line["recordedAtMs"] = envelope.recorded_at_ms;
  line["runId"] = std::string(envelope.run_id);
  line["sequence"] = envelope.sequence;
  line["version"] = 2;
  // Invalid UTF-8 is replaced instead of making dump throw; a throw under the lock would disable
  // the writer.
  auto text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Measured before the line feed is added: 131,072 bytes are kept whole, one more swaps the
  // payload for the note. The envelope stays, so the event and its number can still be seen.
  if (text.size() > kMaxDiagnosticsLineBytes) {
    line["details"] = nlohmann::json{{"diagnosticPayloadOmitted", true},
                                     {"originalBytes", text.size()},
                                     {"reason", "128 KiB event limit"}};
    text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  text.push_back('\n');
  return text;
}

// The marker has neither a run id nor a sequence number, so it does not use up a number.
std::string rotation_marker_line(std::uint64_t file_limit, std::int64_t recorded_at_ms) {
  nlohmann::json marker = nlohmann::json::object();
  marker["details"] = nlohmann::json{
      {"archiveCount", kDiagnosticsArchiveCount}, {"maxFileBytes", file_limit}, {"oldestHistoryMayBeDiscarded", true}};
  marker["event"] = "log_rotated";
  marker["recordedAtMs"] = recorded_at_ms;
  marker["version"] = 2;
  return marker.dump() + "\n";
}

DiagnosticsWriter::DiagnosticsWriter(bool (*full_diagnostics)()) : m_full_diagnostics(full_diagnostics) {}

void DiagnosticsWriter::append(const fs::path& folder, std::string_view event, core::Json details) {
  try {
    // Asked once per append, so that the reduction and the file limit follow the same answer.
    const bool full = m_full_diagnostics != nullptr && m_full_diagnostics();
    if (!full) {
      auto kept = filter_diagnostic_details(event, details);
      // An event that is not recorded ends here without a warning and without using a sequence
      // number.
      if (!kept) return;
      details = std::move(*kept);
    }
    std::lock_guard lock(m_mutex);
    // Once broken, further appends are dropped without another warning.
    if (m_broken) return;
    try {
      append_locked(folder, event, details, full);
    } catch (...) {
      // An append that ends abnormally under the lock disables the writer for the process.
      m_broken = true;
      core::log::warn(kLogTarget, kDiagnosticsWriteWarning);
    }
  } catch (...) {
    core::log::warn(kLogTarget, kDiagnosticsWriteWarning);
  }
}

void DiagnosticsWriter::append_locked(const fs::path& folder, std::string_view event, const core::Json& details,
                                      bool full) {
  if (m_run_id.empty()) m_run_id = core::new_uuid();
  const std::uint64_t sequence = m_next_sequence++;
  auto line = diagnostics_line({m_run_id, sequence, core::unix_millis(core::now_utc()), event},
                               truncate_diagnostic_value(details, 0));

  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    core::log::warn(kLogTarget, kDiagnosticsWriteWarning);
    return;
  }
  const std::uint64_t file_limit = full ? kFullDiagnosticsFileLimit : kNormalDiagnosticsFileLimit;
  const auto current = diagnostics_file(folder, 0);
  // The line's own size counts: 200,000 bytes plus a line of 70,000 exceed the normal limit of
  // 262,144, so the files rotate and the line follows the marker. A large file left from full
  // diagnostics rotates at the first reduced append.
  if (size_or_zero(current) + line.size() > file_limit && !rotate(folder, file_limit)) {
    core::log::warn(kLogTarget, kDiagnosticsWriteWarning);
    return;
  }
  if (!write_file(current, O_APPEND, line)) core::log::warn(kLogTarget, kDiagnosticsWriteWarning);
}

bool full_diagnostics_enabled() {
  // The acquire load pairs with the release store of the installer, so what was set up before
  // installing is visible to the source.
  auto source = g_full_diagnostics_source.load(std::memory_order_acquire);
  return source != nullptr && source();
}

void install_full_diagnostics_source(bool (*source)()) {
  g_full_diagnostics_source.store(source, std::memory_order_release);
}

void append_diagnostics_event(const fs::path& folder, std::string_view event, core::Json details) {
  process_writer().append(folder, event, std::move(details));
}

}  // namespace quorvil::diagnostics
