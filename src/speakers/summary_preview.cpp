#include "speakers/summary_preview.h"

#include <array>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "core/clock.h"
#include "core/code_points.h"
#include "core/json_read.h"
#include "core/json_strict.h"
#include "core/json_tree.h"
#include "storage/session_record.h"
#include "summary/summary_document.h"
#include "summary/summary_rendering.h"
#include "vocabulary/correction_notes.h"

namespace quorvil::speakers {
namespace {

std::mutex g_attempts_mutex;
std::set<std::string, std::less<>> g_active_attempts;

bool blank(std::string_view text) {
  auto points = core::utf8_to_code_points(text);
  return core::trim_unicode_whitespace(points).empty();
}

template <class T>
core::Result<T> optional_key(const core::Json& object, const char* key, T fallback) {
  auto it = object.find(key);
  if (it == object.end()) return fallback;
  return core::read_json<T>(*it);
}

template <class T>
core::Result<T> required_key(const core::Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::unexpected(core::missing_field(key));
  return core::read_json<T>(*it);
}

core::Result<core::Json> read_references(const core::Json& value) {
  static constexpr std::array<std::string_view, 2> kKeys = {"body", "evidence"};
  core::Json body, evidence;
  if (value.is_array()) {
    if (value.size() != 2) return std::unexpected(core::invalid_length(value.size(), "struct PreviewSource"));
    body = value[0];
    evidence = value[1];
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it.key() != "body" && it.key() != "evidence") return std::unexpected(core::unknown_field(it.key(), kKeys));
    }
    if (!value.contains("body")) return std::unexpected(core::missing_field("body"));
    if (!value.contains("evidence")) return std::unexpected(core::missing_field("evidence"));
    body = value["body"];
    evidence = value["evidence"];
  } else {
    return std::unexpected(core::invalid_type(value, "struct PreviewSource"));
  }
  if (!body.is_array()) return std::unexpected(core::invalid_type(body, "a sequence"));
  (void)QV_TRY((core::read_json<std::array<std::uint8_t, 32>>(evidence)));
  core::Json out = core::Json::object();
  out["body"] = std::move(body);
  out["evidence"] = std::move(evidence);
  return out;
}

bool superseded_by_note(const speaker_evidence::SpeakerState& state, const SummaryPreview& preview) {
  if (!state.notes) return false;
  for (const auto& note : *state.notes) {
    if (note.session_id != preview.session_id || blank(note.content)) continue;
    auto created = core::parse_rfc3339(note.created_at);
    if (!created) continue;
    if (core::unix_millis(*created) >= preview.started_at_ms) return true;
  }
  return false;
}

// The stored body rendered with the current names and correction notes while the transcript
// is the one it was made from; none otherwise.
std::optional<std::string> render_preview_again(const storage::StorageRoot& root, std::string_view session_id,
                                                const core::Json& references, const speaker_evidence::SpeakerState& state) {
  auto body = core::parse_json_tree(references["body"].dump(-1, ' ', false, core::Json::error_handler_t::replace));
  if (!body) return std::nullopt;
  auto pieces = summary::read_summary_pieces(*body);
  auto evidence = core::read_json<summary::TranscriptEvidence>(references["evidence"]);
  if (!pieces || !evidence) return std::nullopt;
  auto notes = vocabulary::load_session_correction_notes(root, session_id);
  return summary::render_summary_preview_if_current(summary::PreviewSource{std::move(*pieces), *evidence}, state.lines,
                                                    state.names,
                                                    notes ? *notes : std::vector<vocabulary::CorrectionNote>{});
}

}  // namespace

core::Json summary_preview_to_json(const SummaryPreview& preview) {
  core::Json out = core::Json::object();
  out["speakerRevision"] = preview.speaker_revision;
  out["speakerNamesStale"] = preview.speaker_names_stale;
  out["sessionId"] = preview.session_id;
  out["attemptId"] = preview.attempt_id;
  out["startedAtMs"] = preview.started_at_ms;
  out["recordingStoppedAtMs"] = preview.recording_stopped_at_ms;
  out["state"] = preview.state;
  out["content"] = preview.content;
  return out;
}

core::Result<PersistedPreview> parse_persisted_preview(std::string_view text) {
  auto value = QV_TRY(core::parse_json_unique_keys(text));
  if (!value.is_object()) return std::unexpected(core::invalid_type(value, "struct PersistedPreview"));
  PersistedPreview out;
  auto& p = out.preview;
  p.speaker_revision = QV_TRY(optional_key<std::uint64_t>(value, "speakerRevision", 0));
  p.speaker_names_stale = QV_TRY(optional_key<bool>(value, "speakerNamesStale", false));
  p.session_id = QV_TRY(required_key<std::string>(value, "sessionId"));
  p.attempt_id = QV_TRY(required_key<std::string>(value, "attemptId"));
  p.started_at_ms = QV_TRY(required_key<std::int64_t>(value, "startedAtMs"));
  p.recording_stopped_at_ms = QV_TRY(optional_key<std::int64_t>(value, "recordingStoppedAtMs", 0));
  p.state = QV_TRY(required_key<std::string>(value, "state"));
  p.content = QV_TRY(required_key<std::string>(value, "content"));
  auto references = value.find("references");
  if (references != value.end() && !references->is_null()) out.references = QV_TRY(read_references(*references));
  return out;
}

void add_active_summary_attempt(std::string attempt_id) {
  std::lock_guard lock(g_attempts_mutex);
  g_active_attempts.insert(std::move(attempt_id));
}

void remove_active_summary_attempt(std::string_view attempt_id) {
  std::lock_guard lock(g_attempts_mutex);
  if (auto it = g_active_attempts.find(attempt_id); it != g_active_attempts.end()) g_active_attempts.erase(it);
}

bool is_active_summary_attempt(std::string_view attempt_id) {
  std::lock_guard lock(g_attempts_mutex);
  return g_active_attempts.contains(attempt_id);
}

std::optional<SummaryPreview> load_summary_preview(const storage::StorageRoot& root, std::string_view session_id,
                                                   const speaker_evidence::SpeakerState* state) {
  auto scoped = storage::scoped_storage_root(root);
  if (!scoped || !storage::is_plain_path_component(session_id)) return std::nullopt;
  auto text = storage::read_utf8_file(*scoped / session_id / "data" / "summary_preview.json");
  if (!text) return std::nullopt;
  auto persisted = parse_persisted_preview(*text);
  if (!persisted) return std::nullopt;
  SummaryPreview preview = std::move(persisted->preview);
  if (preview.session_id != session_id || blank(preview.content)) return std::nullopt;

  std::optional<speaker_evidence::SpeakerState> loaded;
  if (!state) {
    auto read = speaker_evidence::load_speaker_state(root, session_id);
    if (!read) return std::nullopt;
    loaded = std::move(*read);
    state = &*loaded;
  }
  if (superseded_by_note(*state, preview)) return std::nullopt;

  if (!persisted->references) {
    if (state->names.revision != preview.speaker_revision) {
      preview.speaker_names_stale = true;
      preview.state = "interrupted";
    } else {
      preview.speaker_names_stale = false;
    }
  } else if (auto rendered = render_preview_again(root, session_id, *persisted->references, *state)) {
    preview.content = std::move(*rendered);
    preview.speaker_revision = state->names.revision;
    preview.speaker_names_stale = false;
  } else {
    preview.speaker_names_stale = true;
    preview.state = "interrupted";
  }
  if (blank(preview.content)) return std::nullopt;
  if (!is_active_summary_attempt(preview.attempt_id)) preview.state = "interrupted";
  return preview;
}

}  // namespace quorvil::speakers
