/*
 * Reads a stored summary preview, decides whether it may still be shown, and brings it in line
 * with the current speaker names. Loading parses the file, checks session and content, compares it
 * with the saved notes, then either renders the text again from its references or compares
 * revisions. Last, the attempt is looked up in a process-wide set guarded by a mutex. An attempt
 * has to be in that set while it runs, or its loaded preview is shown as interrupted.
 */
#include "speakers/summary_preview.h"

#include <array>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "core/clock.h"
#include "core/code_points.h"
#include "core/json_read.h"
#include "core/json_tree.h"
#include "storage/session_record.h"
#include "summary/summary_document.h"
#include "summary/summary_rendering.h"
#include "vocabulary/correction_notes.h"

namespace quorvil::speakers {
namespace {

std::mutex g_attempts_mutex;
// The transparent comparison lets a string_view be looked up without building a string. The set
// keeps no count: an id added twice is gone after one removal.
std::set<std::string, std::less<>> g_active_attempts;

// Text made of Unicode white space alone counts as blank, just like empty text.
bool blank(std::string_view text) {
  auto points = core::utf8_to_code_points(text);
  return core::trim_unicode_whitespace(points).empty();
}

using core::JsonNode;

// The eight preview keys, the required ones first, then the file's "references".
constexpr std::array<std::string_view, 9> kPreviewKeys = {"sessionId",        "attemptId",         "startedAtMs",
                                                          "state",            "content",           "speakerRevision",
                                                          "speakerNamesStale", "recordingStoppedAtMs", "references"};
// Counts from the front of kPreviewKeys. The order of that array matters beyond this: read_preview
// takes each field by its index there, so a key that is moved or inserted needs the same change in
// the reads.
constexpr std::size_t kRequiredKeys = 5;
constexpr std::array<std::string_view, 2> kSourceKeys = {"body", "evidence"};

// "<message> at line L column C" of the text's last byte that is not white space: where a
// reader finishing the top-level object noticed what it lacks.
core::Error at_end(std::string_view text, core::Error error) {
  // Example: for "{\n}" the last byte is at index 2 and the line break at index 1, so the line is
  // 2, line_start is 2 and the column is 1. Columns count bytes, not characters. A text of white
  // space alone has no such byte, and the error goes back without a position.
  std::size_t last = text.find_last_not_of(" \t\r\n");
  if (last == std::string_view::npos) return error;
  JsonNode end;
  end.line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < last; ++i) {
    if (text[i] != '\n') continue;
    ++end.line;
    line_start = i + 1;
  }
  end.column = static_cast<std::uint32_t>(last - line_start + 1);
  return core::error_at(end, std::move(error));
}

// The fallback stands in for an absent member only. A member that is present with null or another
// type goes to the typed reader, and a refusal is reported at that member's position.
template <class T>
core::Result<T> member_value(const JsonNode* node, T fallback) {
  if (!node) return fallback;
  auto value = core::node_to_json(*node);
  if (!value) return std::unexpected(core::error_at(*node, std::move(value.error())));
  auto read = core::read_json<T>(*value);
  if (!read) return std::unexpected(core::error_at(*node, std::move(read.error())));
  return std::move(*read);
}

// Both stored forms, array and object, end in the same two pointers, body first and evidence
// second. The object form requires both keys before the pointers are taken, because body is
// dereferenced without a further test.
core::Result<summary::PreviewSource> read_source(const JsonNode& node) {
  const JsonNode* body = nullptr;
  const JsonNode* evidence = nullptr;
  if (node.kind == JsonNode::Kind::Array) {
    if (node.elements.size() != 2) {
      return std::unexpected(core::error_at(node, core::invalid_length(node.elements.size(), "struct PreviewSource with 2 elements")));
    }
    body = &node.elements[0];
    evidence = &node.elements[1];
  } else {
    auto found = core::record_members(node, "PreviewSource", kSourceKeys, core::UnknownMembers::Denied);
    if (!found) return std::unexpected(core::error_at(node, std::move(found.error())));
    if (auto present = core::require_members(*found, kSourceKeys, 2); !present) {
      return std::unexpected(core::error_at(node, std::move(present.error())));
    }
    body = (*found)[0];
    evidence = (*found)[1];
  }
  summary::PreviewSource source;
  auto pieces = summary::read_summary_pieces(*body);
  if (!pieces) return std::unexpected(core::error_at(*body, std::move(pieces.error())));
  source.body = std::move(*pieces);
  source.evidence = QV_TRY(member_value<summary::TranscriptEvidence>(evidence, {}));
  return source;
}

// The eight keys of `text` (and its references when `with_references`); other keys skipped.
core::Result<PersistedPreview> read_preview(std::string_view text, bool with_references) {
  auto tree = QV_TRY(core::parse_json_tree_with_positions(text));
  // With eight keys "references" is not in the list, so it falls under the unknown keys that are
  // skipped, whatever its content.
  const auto keys = std::span<const std::string_view>(kPreviewKeys).first(with_references ? 9 : 8);
  auto found = core::record_members(tree, "SummaryPreview", keys, core::UnknownMembers::Skipped);
  if (!found) return std::unexpected(core::error_at(tree, std::move(found.error())));
  if (auto present = core::require_members(*found, kPreviewKeys, kRequiredKeys); !present) {
    return std::unexpected(at_end(text, std::move(present.error())));
  }
  const auto& at = *found;
  PersistedPreview out;
  auto& p = out.preview;
  p.session_id = QV_TRY(member_value<std::string>(at[0], {}));
  p.attempt_id = QV_TRY(member_value<std::string>(at[1], {}));
  p.started_at_ms = QV_TRY(member_value<std::int64_t>(at[2], 0));
  p.state = QV_TRY(member_value<std::string>(at[3], {}));
  p.content = QV_TRY(member_value<std::string>(at[4], {}));
  p.speaker_revision = QV_TRY(member_value<std::uint64_t>(at[5], 0));
  p.speaker_names_stale = QV_TRY(member_value<bool>(at[6], false));
  p.recording_stopped_at_ms = QV_TRY(member_value<std::int64_t>(at[7], 0));
  // The flag is tested first because index 8 belongs to a key that was not asked for otherwise. A
  // null reads like an absent key, which matters because the file is written with null when there
  // is no source.
  if (with_references && at[8] && at[8]->kind != JsonNode::Kind::Null) out.references = QV_TRY(read_source(*at[8]));
  return out;
}

// A saved note replaces the preview when it belongs to the same session, has visible content and
// was created at or after the attempt's start. With a start of 5000 ms, a note of 5000 replaces it
// and one of 4999 does not. Notes whose creation time cannot be parsed are passed over.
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

}  // namespace

// Correction notes that fail to load count as an empty list, so rendering goes on without them. On
// success the state is left alone. When no text comes back, content and speaker_revision keep
// their old values, so the old text stays paired with the revision it was made with.
void render_preview_again(SummaryPreview& preview, const storage::StorageRoot& root,
                          const summary::PreviewSource& source, const speaker_evidence::SpeakerState& state) {
  auto notes = vocabulary::load_session_correction_notes(root, preview.session_id);
  auto text = summary::render_summary_preview_if_current(source, state.lines, state.names,
                                                         notes ? *notes : std::vector<vocabulary::CorrectionNote>{});
  if (text) {
    preview.content = std::move(*text);
    preview.speaker_revision = state.names.revision;
    preview.speaker_names_stale = false;
  } else {
    preview.speaker_names_stale = true;
    preview.state = "interrupted";
  }
}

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

core::Result<PersistedPreview> parse_persisted_preview(std::string_view text) { return read_preview(text, true); }

core::Result<SummaryPreview> parse_summary_preview(std::string_view text) {
  auto read = QV_TRY(read_preview(text, false));
  return std::move(read.preview);
}

void add_active_summary_attempt(std::string attempt_id) {
  std::lock_guard lock(g_attempts_mutex);
  g_active_attempts.insert(std::move(attempt_id));
}

// Removing an id that is not in the set does nothing.
void remove_active_summary_attempt(std::string_view attempt_id) {
  std::lock_guard lock(g_attempts_mutex);
  if (auto it = g_active_attempts.find(attempt_id); it != g_active_attempts.end()) g_active_attempts.erase(it);
}

// The answer describes the moment of the call; the lock is released before the caller acts on it.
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
  // The id stored inside the file must match the folder it was read from, so a preview file copied
  // from another meeting is not shown.
  if (preview.session_id != session_id || blank(preview.content)) return std::nullopt;

  // Declared at function level because `state` may point into it until the function returns.
  std::optional<speaker_evidence::SpeakerState> loaded;
  if (!state) {
    auto read = speaker_evidence::load_speaker_state(root, session_id);
    if (!read) return std::nullopt;
    loaded = std::move(*read);
    state = &*loaded;
  }
  if (superseded_by_note(*state, preview)) return std::nullopt;

  // Without references the text cannot be rendered with new names, so the revisions decide. Stored
  // 3 against current 4 gives stale and interrupted; 4 against 4 clears the stale flag even if the
  // file had it set.
  if (!persisted->references) {
    if (state->names.revision != preview.speaker_revision) {
      preview.speaker_names_stale = true;
      preview.state = "interrupted";
    } else {
      preview.speaker_names_stale = false;
    }
  } else {
    render_preview_again(preview, root, *persisted->references, *state);
  }
  // Checked a second time because rendering may have replaced the content with blank text.
  if (blank(preview.content)) return std::nullopt;
  // Runs last so that it overrides whatever state was read or set above. A file left at
  // "generating" by a process that has ended would otherwise look as if work were still going on.
  if (!is_active_summary_attempt(preview.attempt_id)) preview.state = "interrupted";
  return preview;
}

}  // namespace quorvil::speakers
