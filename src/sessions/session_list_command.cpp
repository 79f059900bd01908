/*
 * Answers two commands with JSON: the meeting list and one meeting's record. For the list,
 * list_sessions_command takes two guards and runs the whole listing as a single blocking job, in
 * which each stored record passes through titled, is gathered into a SessionListEntry and is then
 * written as JSON. A new title comes from title_from_summary, which drops lines by skipped_line
 * and cuts the first remaining one at ends_sentence. A storage error in either command becomes a
 * failure envelope with the error's message.
 */
#include "sessions/session_list_command.h"

#include <nlohmann/json.hpp>

#include "core/code_points.h"
#include "sessions/session_content.h"
#include "sessions/session_listing.h"
#include "sessions/session_titles.h"
#include "sessions/session_updates.h"
#include "storage/account_switch_lock.h"
#include "storage/capture_recovery.h"
#include "storage/session_record.h"

namespace quorvil::sessions {
namespace {

using Envelope = host::CommandEnvelope<core::Json>;

// Expects a trimmed line. Besides headings and bullets it drops lines whose first three
// characters, or all of them if there are fewer, are digits or dots: "12. Budget" is skipped, "3
// topics" is kept because of the space in second place.
bool skipped_line(std::u32string_view line) {
  if (line.empty() || line.front() == U'#') return true;
  if (line.size() > 1 && (line.starts_with(U"- ") || line.starts_with(U"* "))) return true;
  std::size_t n = std::min<std::size_t>(line.size(), 3);
  for (std::size_t i = 0; i < n; ++i) {
    if (!((line[i] >= U'0' && line[i] <= U'9') || line[i] == U'.')) return false;
  }
  return true;
}

bool ends_sentence(char32_t c) {
  return c == U'.' || c == U'!' || c == U'?' || c == U';' || c == U'\uFF01' || c == U'\uFF1B' || c == U'\uFF1F' ||
         c == U'\u3002';
}

// The record after the automatic titling; failures leave it as it was.
storage::SessionMetadata titled(const storage::StorageRoot& root, storage::SessionMetadata record) {
  // A name that is neither a placeholder nor provisional is kept, and the summary is not even
  // read.
  if (!is_placeholder_session_name(record.name) && !record.name_is_provisional) return record;
  auto summary = read_session_summary(root, record.id);
  // Two checks: the read itself may fail, or it may succeed and find no summary.
  if (!summary || !*summary) return record;
  auto title = title_from_summary(**summary);
  if (!title) return record;
  auto renamed = rename_session_metadata(root, record.id, *title, false);
  return renamed ? std::move(*renamed) : std::move(record);
}

}  // namespace

core::Json session_list_entry_to_json(const SessionListEntry& entry) {
  core::Json out = core::Json::object();
  out["id"] = entry.id;
  out["title"] = entry.title;
  out["createdAt"] = entry.created_at;
  out["updatedAt"] = entry.updated_at;
  out["transcriptLineCount"] = entry.transcript_line_count;
  out["chatMessageCount"] = entry.chat_message_count;
  out["isMeeting"] = entry.is_meeting;
  if (entry.interrupted) out["interrupted"] = true;
  return out;
}

std::optional<std::string> title_from_summary(std::string_view summary) {
  std::size_t start = 0;
  // start may equal the size, for an empty summary or one ending in a newline; substr accepts that
  // and gives an empty line, which is skipped and ends the loop.
  while (start <= summary.size()) {
    std::size_t end = summary.find('\n', start);
    if (end == std::string_view::npos) end = summary.size();
    std::string_view raw = summary.substr(start, end - start);
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    start = end + 1;
    // Must stay a named variable, since line and sentence are views into it.
    auto points = core::utf8_to_code_points(raw);
    std::u32string_view line = core::trim_unicode_whitespace(points);
    if (skipped_line(line)) {
      if (end == summary.size()) break;
      continue;
    }
    std::u32string_view sentence = line;
    // The closing mark is left out: "We ship in May. Next steps follow." gives "We ship in May".
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (ends_sentence(line[i])) {
        sentence = core::trim_unicode_whitespace(line.substr(0, i));
        break;
      }
    }
    if (auto title = clean_suggested_session_title(core::code_points_to_utf8(sentence))) return title;
    // The first line that is not skipped decides. If its sentence is refused, the whole line is
    // tried, and later lines are not looked at.
    return clean_suggested_session_title(core::code_points_to_utf8(line));
  }
  return std::nullopt;
}

core::Task<Envelope> list_sessions_command(SessionManager& manager, std::optional<std::uint64_t> limit) {
  // Both guards live until the coroutine returns, so they also cover the blocking job, which may
  // rename meetings.
  auto account_guard = co_await storage::acquire_account_switch_read_guard();
  auto naming_guard = co_await manager.naming_lock().lock();
  auto rows = co_await manager.runtime().run_blocking([&]() -> storage::StorageResult<core::Json> {
    // The account folder is found once for every row; signed out, the listing answers no rows.
    const storage::StorageRoot root = account_storage_root(manager.store()).value_or(manager.store());
    std::optional<std::size_t> count;
    // Capped before the cast, so that a huge limit does not wrap to a small one where size_t has
    // 32 bits.
    if (limit) count = static_cast<std::size_t>(std::min<std::uint64_t>(*limit, SIZE_MAX));
    auto sessions = list_sessions_with_line_counts(root, count);
    if (!sessions) return std::unexpected(sessions.error());
    core::Json out = core::Json::array();
    for (auto& listed : *sessions) {
      storage::SessionMetadata record = titled(root, std::move(listed.record));
      SessionListEntry entry{record.id, record.name, record.created_at, record.updated_at, 0, 0, false};
      entry.transcript_line_count = listed.transcript_line_count;
      entry.chat_message_count = count_chat_messages(root, record.id);
      const auto folder = session_dir_path(root, record.id);
      // The recording check looks into the folder and comes last, so it runs only when the first
      // two tests fail.
      entry.is_meeting = record.meeting.has_value() || entry.transcript_line_count > 0 ||
                         session_has_recording_evidence(folder);
      // With an error code the file test answers false for a missing receipt and does not throw.
      std::error_code missing;
      entry.interrupted = record.state == storage::SessionState::Error &&
                          std::filesystem::is_regular_file(folder / "data" / storage::kCaptureReceiptName, missing);
      out.push_back(session_list_entry_to_json(entry));
    }
    return out;
  });
  if (!rows) co_return Envelope::failure(SessionManagerError::storage_error(rows.error()).message());
  co_return Envelope::ok(std::move(*rows));
}

core::Task<Envelope> list_sessions(std::optional<std::uint64_t> limit, SessionManagerState& state) {
  co_return co_await list_sessions_command(*state.manager, limit);
}

core::Task<Envelope> get_session_by_id(std::string session_id, SessionManagerState& state) {
  auto& manager = *state.manager;
  auto record = co_await manager.runtime().run_blocking(
      [&] { return load_session_metadata(manager.store(), session_id); });
  if (!record) co_return Envelope::failure(SessionManagerError::storage_error(record.error()).message());
  co_return Envelope::ok(session_to_json(session_from_metadata(*record)));
}

}  // namespace quorvil::sessions
