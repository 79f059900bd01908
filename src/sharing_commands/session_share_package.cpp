/*
 * Builds a package from a stored meeting's metadata, speaker state, to-dos, correction notes and
 * citations. One pass over the lines fills three maps keyed by the stored line id: the text before
 * correction, the text after it, and the shared id. To-dos and citations are resolved through
 * these maps, so they are packed only after that pass. Validation runs last, on the finished
 * package, and a step that fails ends the build with its error.
 */
#include "sharing_commands/session_share_package.h"

#include <fmt/format.h>

#include <map>
#include <nlohmann/json.hpp>

#include "core/code_points.h"
#include "core/sha256.h"
#include "sharing/package_validation.h"
#include "sharing_commands/line_references.h"
#include "sharing_commands/passage_reanchor.h"
#include "sharing_commands/shared_todos.h"
#include "sharing_commands/storage_text.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/session_metadata.h"
#include "storage/session_record.h"
#include "summary/summary_citations.h"
#include "vocabulary/correction_notes.h"
#include "vocabulary/correction_text.h"

namespace quorvil::sharing_commands {
namespace {

// Keeps 32 of the 64 hex digits, 128 bits, so an id joining two digests stays short: "spk1~" + 32
// + "~" + 32 is 70 characters.
std::string digest_prefix(std::string_view bytes) { return core::sha256_hex(bytes).substr(0, 32); }

// A notes list that is present but empty still wins over the summary: the package then has no
// notes, and the summary text is not used in its place.
std::vector<sharing::SharedNote> shared_notes(const speaker_evidence::SpeakerState& state,
                                              const storage::SessionMetadata& meeting) {
  std::vector<sharing::SharedNote> notes;
  if (state.notes) {
    for (const auto& note : *state.notes) {
      notes.push_back({note.id, note.content, note.is_edited, note.created_at, note.updated_at});
    }
  } else if (state.summary_text) {
    // The id is derived from the meeting's id, not freshly made, so that two builds of an
    // unchanged meeting serialise alike; meeting "m1" gives "note-m1".
    notes.push_back({fmt::format("note-{}", meeting.id), *state.summary_text, false, meeting.created_at,
                     meeting.updated_at});
  }
  return notes;
}

// The date an import recorded, else the meeting's creation time.
std::string meeting_date(const storage::StorageRoot& root, const storage::SessionMetadata& meeting) {
  // A missing or unreadable record, one that is not an object, and a date that is not a string all
  // fall back to the creation time.
  auto record = core::read_json_file(storage::session_data_dir(root, meeting.id) / "shared_import.json");
  if (record && record->is_object()) {
    auto date = record->find("meetingDate");
    if (date != record->end() && date->is_string()) return date->get<std::string>();
  }
  return meeting.created_at;
}

// The citations on the corrected lines, every line reference under its shared id.
std::vector<summary::SummaryCitationItem> shared_citations(std::vector<summary::SummaryCitationItem> items,
                                                           const LineTexts& uncorrected, const LineTexts& corrected,
                                                           const std::vector<vocabulary::CorrectionNote>& notes,
                                                           const LineMap& shared_ids) {
  // `items` is the function's own copy, edited in place. A citation stays in the list even when
  // none of its references survive.
  for (auto& item : items) {
    std::vector<std::string> line_ids;
    for (const auto& id : item.line_ids) {
      if (auto shared = remap_line_reference(id, shared_ids)) line_ids.push_back(std::move(*shared));
    }
    item.line_ids = std::move(line_ids);
    // Absent passages stay absent, while a list whose passages are all dropped becomes an empty
    // list.
    if (!item.passages) continue;
    std::vector<summary::CitationPassage> passages;
    for (const auto& passage : *item.passages) {
      // The move onto the corrected text comes before the renaming, because both text maps are
      // keyed by stored line ids.
      auto moved = reanchor_passage(passage, uncorrected, corrected, notes);
      if (!moved) continue;
      // `at` throws for an unknown id. The three maps are filled from the same lines, so an id
      // found in a text map is found here too.
      moved->line_id = shared_ids.at(moved->line_id);
      passages.push_back(std::move(*moved));
    }
    item.passages = std::move(passages);
  }
  return items;
}

// The first part of the shared id of a line the speaker said.
std::string speaker_identity_hash(const storage::SpeakerIdentity& identity) {
  // Hashing a JSON object keeps the two fields apart: joined plainly, "ab" + "c" and "a" + "bc"
  // would give the same digest. Changing a key name here changes the shared ids.
  core::Json value = core::Json::object();
  value["attemptId"] = identity.attempt_id;
  value["providerSpeakerId"] = identity.provider_speaker_id;
  return digest_prefix(value.dump());
}

}  // namespace

bool is_shareable_session_id(std::string_view id) {
  // The limit counts bytes, not characters: 121 letters of two bytes each make 242 and are
  // refused. "a.b" passes, "a..b" does not.
  if (id.empty() || id.size() > kMaxShareableIdBytes || id.find("..") != std::string_view::npos) return false;
  for (char32_t c : core::utf8_to_code_points(id)) {
    if (c == U' ' || c == U'-' || c == U'.' || c == U'_') continue;
    if (!core::is_unicode_alphanumeric(c)) return false;
  }
  return true;
}

core::Result<sharing::SharedSessionPackage> build_shared_session_package(const storage::StorageRoot& root,
                                                                         std::string_view session_id) {
  // Comes before the first load, since the id selects which stored files are read.
  if (!is_shareable_session_id(session_id)) return core::fail(std::string(kInvalidSession));
  auto meeting = QV_TRY(stored(storage::load_session_metadata(root, session_id)));
  // This is the state stored with this meeting; the session manager's live state is checked
  // separately by `prepare_session_share`.
  if (storage::is_busy_session_state(meeting.state)) return core::fail(std::string(kFinishSessionFirst));
  auto state = QV_TRY(stored(speaker_evidence::load_speaker_state(root, session_id)));
  auto todos = QV_TRY(read_shared_todos(root, session_id));
  auto notes = QV_TRY(stored(vocabulary::load_merged_correction_notes(root, session_id)));

  sharing::SharedSessionPackage package;
  LineTexts uncorrected, corrected;
  LineMap shared_ids;
  uncorrected.reserve(state.lines.size());
  corrected.reserve(state.lines.size());
  shared_ids.reserve(state.lines.size());
  // These views point into `state.lines`, which must not be changed while they are in use. The
  // corrected texts are matched back to the lines by index.
  std::vector<std::string_view> texts;
  texts.reserve(state.lines.size());
  for (const auto& line : state.lines) texts.push_back(line.text);
  auto corrected_texts = vocabulary::apply_correction_notes_to_texts(texts, notes);
  // A line with a speaker identity travels as "spk1~{identity hash}~{line id hash}". A meeting
  // has a few speakers and many lines: each identity is hashed once.
  std::map<std::pair<std::string_view, std::string_view>, std::string> speaker_hashes;
  for (std::size_t i = 0; i < state.lines.size(); ++i) {
    const auto& line = state.lines[i];
    std::string id = line.id;
    if (const auto& who = line.speaker_identity) {
      // The key's views also point into `state.lines`. `fresh` is true only at the first line of
      // an identity, when the hash is still empty.
      auto [hash, fresh] = speaker_hashes.try_emplace({who->attempt_id, who->provider_speaker_id});
      if (fresh) hash->second = speaker_identity_hash(*who);
      id = fmt::format("spk1~{}~{}", hash->second, digest_prefix(line.id));
    }
    // The maps are filled before the push below, which moves `id` and the corrected text away.
    // `emplace` keeps the first entry of a repeated line id, in all three maps alike.
    uncorrected.emplace(line.id, line.text);
    corrected.emplace(line.id, corrected_texts[i]);
    shared_ids.emplace(line.id, id);
    package.transcript.push_back(
        {std::move(id), line.timestamp, line.end_timestamp, line.speaker, std::move(corrected_texts[i])});
  }
  auto citations = QV_TRY(stored(summary::load_summary_citations(root, session_id)));

  package.title = meeting.name;
  package.meeting_date = meeting_date(root, meeting);
  package.summary_speaker_names_stale = state.summary_evidence_changed;
  package.notes = shared_notes(state, meeting);
  package.todos = package_todos(todos, uncorrected, corrected, notes, shared_ids);
  for (const auto& note : notes) package.correction_notes.push_back({note.original, note.corrected, note.reason});
  package.summary_citations = shared_citations(std::move(citations), uncorrected, corrected, notes, shared_ids);
  QV_TRY(sharing::validate_shared_session_package(package));
  return package;
}

}  // namespace quorvil::sharing_commands
