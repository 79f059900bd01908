/*
 * Collects participant names from a capture run's clock journal and pairs gallery names with the
 * known names they contain. load_current_attendance finds the run through the current attempt
 * record and passes it to load_meeting_attendance, which checks the index and the journal header
 * and then feeds the scans to take_scan. That fills two sets, known and gallery, which
 * build_attendance joins once the last line is read. A failure on the way discards everything
 * gathered so far.
 */
#include "speaker_evidence/meeting_attendance.h"

#include <algorithm>
#include <map>

#include "core/json_tree.h"
#include "core/unicode_case.h"
#include "observation/attempt_evidence_reading.h"
#include "observation/journal_rows.h"
#include "speaker_evidence/batch_attempt_reading.h"
#include "speaker_evidence/journal_lines.h"
#include "storage/batch_attempt.h"
#include "storage/bounded_file_read.h"
#include "storage/storage_root.h"
#include "summary/speaker_labels.h"

namespace quorvil::speaker_evidence {
namespace {

using core::JsonNode;
// By the lower-case form, the first spelling seen.
using NameSet = std::map<std::string, std::string>;

// Text that gives no roster name is skipped. try_emplace leaves an existing entry alone, so "Anna"
// followed by "ANNA" keeps "Anna".
void add_name(NameSet& set, const std::string& raw) {
  auto cleaned = summary::participant_roster_name(raw);
  if (!cleaned) return;
  set.try_emplace(core::to_lower_unicode(*cleaned), std::move(*cleaned));
}

// Looks only at the schema version and the capture identity; the sample rate, channels and other
// header keys are not compared here.
bool header_matches(const std::string& line, const RecordedCapture& capture) {
  auto root = core::parse_json_tree(line);
  if (!root || root->kind != JsonNode::Kind::Object) return false;
  const JsonNode* version = nullptr;
  const JsonNode* header_capture = nullptr;
  for (const auto& [key, member] : root->members) {
    if (key == "schemaVersion") version = &member;
    if (key == "capture") header_capture = &member;
  }
  if (!version || !header_capture) return false;
  auto schema = core::node_u64(*version);
  auto read = observation::read_buffered_capture_identity(*header_capture);
  return schema && *schema >= 1 && *schema <= 3 && read && capture_identities_equal(*read, capture);
}

// A chunk row as the clock writes it: {"sourceChunk":"<base64>"}. Most of a journal's bytes
// are these; they hold no observation and need no tree.
bool is_plain_chunk_row(std::string_view line) {
  constexpr std::string_view kOpen = "{\"sourceChunk\":\"";
  constexpr std::string_view kClose = "\"}\n";
  // The length test keeps the opening and the close from sharing a quote: {"sourceChunk":"} with
  // its newline has 18 characters and passes both other tests, but 16 + 3 are needed, and the
  // subtraction below would wrap.
  if (!line.starts_with(kOpen) || !line.ends_with(kClose) || line.size() < kOpen.size() + kClose.size()) return false;
  const auto text = line.substr(kOpen.size(), line.size() - kOpen.size() - kClose.size());
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
  });
}

// The row's observation, none for a row without one; an error for a row that does not read.
std::optional<std::optional<observation::ObservationRecord>> row_observation(const std::string& line) {
  // The outer optional is present and the inner one empty: the row is fine but holds no
  // observation. An empty outer optional is the error.
  if (is_plain_chunk_row(line)) return std::optional<observation::ObservationRecord>{};
  auto root = core::parse_json_tree(line);
  if (!root) return std::nullopt;
  auto record = observation::read_attendance_row(*root);
  if (!record) return std::nullopt;
  return std::move(*record);
}

// Takes a scan's names; false for a scan that is not valid.
bool take_scan(const observation::ScanObservation& scan, NameSet& known, NameSet& gallery) {
  if (!observation::validate_scan_result(scan.result)) return false;
  const auto* complete = std::get_if<observation::CompleteScan>(&scan.result);
  // A scan that is not complete, or has the compact layout, is valid but contributes no names.
  if (!complete || complete->layout == observation::TeamsLayout::Compact) return true;
  if (complete->layout == observation::TeamsLayout::Roster) {
    for (const auto& participant : complete->participants) {
      if (participant.name) add_name(known, *participant.name);
    }
    return true;
  }
  // In the remaining layouts the joined names count as known, while the participants shown go to
  // the gallery set.
  for (const auto& name : complete->joined_names) add_name(known, name);
  for (const auto& participant : complete->participants) {
    if (participant.name) add_name(gallery, *participant.name);
  }
  return true;
}

// Takes known by value because it is extended and emptied below.
MeetingAttendance build_attendance(NameSet known, const NameSet& gallery) {
  MeetingAttendance out;
  for (const auto& [lower, name] : gallery) {
    if (out.entries.size() == kAttendanceEntryLimit) break;
    if (known.contains(lower)) continue;
    // The ordinal is the number of entries before this one, so skipped names leave no holes in the
    // numbering.
    AttendanceEntry entry{static_cast<std::uint32_t>(out.entries.size()), name, {}};
    for (const auto& [known_lower, known_name] : known) {
      if (entry.matches.size() == kAttendanceMatchLimit) break;
      // With "Anna" known, the gallery name "Room 5 Anna" gets her as a match.
      if (summary::contains_whole_word(name, known_name)) entry.matches.push_back(known_name);
    }
    out.entries.push_back(std::move(entry));
  }
  // The gallery names join only after the matching, otherwise they would match themselves and each
  // other. Known spellings win over gallery ones.
  for (const auto& [lower, name] : gallery) known.try_emplace(lower, name);
  for (auto& [lower, name] : known) out.known_names.push_back(std::move(name));
  return out;
}

}  // namespace

MeetingAttendance load_meeting_attendance(const std::filesystem::path& data_dir, const RecordedCapture& expected,
                                          const std::optional<std::string>& capture_run_id) {
  auto index = load_clock_index(data_dir, expected);
  // The index alone decides which run is read; a requested run id can only confirm it.
  if (!index || (capture_run_id && *capture_run_id != index->capture.capture_run_id)) return {};
  auto journal = BufferedJournal::open(data_dir / clock_journal_name(index->capture.capture_run_id));
  if (!journal) return {};
  core::Sha256 digest;
  std::uint64_t bytes = 0;
  auto header = read_journal_line(*journal, digest, bytes);
  // Compared with the index's capture, the same one that gave the journal its name.
  if (!header || !*header || !header_matches(**header, index->capture)) return {};
  NameSet known, gallery;
  while (true) {
    auto line = read_journal_line(*journal, digest, bytes);
    if (!line) return {};
    if (!*line) break;
    auto observation = row_observation(**line);
    if (!observation) return {};
    if (!*observation) continue;
    const auto* scan = std::get_if<observation::ScanObservation>(&**observation);
    // Profiles and gaps are passed over; one invalid scan empties the whole result.
    if (scan && !take_scan(*scan, known, gallery)) return {};
  }
  return build_attendance(std::move(known), gallery);
}

MeetingAttendance load_current_attendance(const std::filesystem::path& session_dir) {
  const auto pointer = storage::read_batch_attempt_pointer(storage::batch_attempt_pointer_path(session_dir));
  // The attempt id becomes part of a file path, so it has to be a single plain component.
  if (!pointer || !storage::is_plain_path_component(pointer->attempt_id)) return {};
  const auto data_dir = session_dir / "data";
  auto bytes = storage::read_bounded_regular_file(storage::batch_attempt_record_path(data_dir, pointer->attempt_id),
                                                 kBatchAttemptReadLimit);
  if (!bytes) return {};
  auto record = read_batch_attempt(*bytes);
  if (!record || !record->clock.capture) return {};
  const auto& capture = *record->clock.capture;
  return load_meeting_attendance(data_dir, capture, capture.capture_run_id);
}

}  // namespace quorvil::speaker_evidence
