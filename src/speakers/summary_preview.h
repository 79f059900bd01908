// The provisional summary shown while a meeting's final summary is produced, as stored in
// "data/summary_preview.json", and the rules by which a stored preview is still shown when the
// meeting is opened.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/storage_root.h"
#include "summary/summary_rendering.h"

namespace quorvil::speakers {

struct SummaryPreview {
  std::uint64_t speaker_revision = 0;
  bool speaker_names_stale = false;
  std::string session_id;
  std::string attempt_id;
  std::int64_t started_at_ms = 0;
  std::int64_t recording_stopped_at_ms = 0;
  std::string state;  // "generating", "refining", "complete", "failed", "interrupted"
  std::string content;

  friend bool operator==(const SummaryPreview&, const SummaryPreview&) = default;
};

struct PersistedPreview {
  SummaryPreview preview;
  // The body and transcript evidence the content can be rendered again from.
  std::optional<summary::PreviewSource> references;
};

// The eight keys in order, compact.
core::Json summary_preview_to_json(const SummaryPreview& preview);
// The file's reading rules: unknown keys skipped, each key once, the three counters and the
// flag defaulting to 0 and false, "references" an object {body, evidence} or a two-element
// array with exactly 32 bytes of evidence. Messages end " at line L column C".
core::Result<PersistedPreview> parse_persisted_preview(std::string_view text);
// The same rules for the eight keys alone ("references" is skipped unread).
core::Result<SummaryPreview> parse_summary_preview(std::string_view text);

// Attempts still producing a provisional summary in this process.
void add_active_summary_attempt(std::string attempt_id);
void remove_active_summary_attempt(std::string_view attempt_id);
bool is_active_summary_attempt(std::string_view attempt_id);

// The preview's body rendered again from `source` with the current names and correction notes
// while the transcript is the one it was made from (its revision then current); otherwise it is
// marked stale and interrupted.
void render_preview_again(SummaryPreview& preview, const storage::StorageRoot& root,
                          const summary::PreviewSource& source, const speaker_evidence::SpeakerState& state);

// The stored preview when it may still be shown, adjusted to the current speaker names; none
// on every failure. `state` is the meeting's speaker state when the caller has it.
std::optional<SummaryPreview> load_summary_preview(const storage::StorageRoot& root, std::string_view session_id,
                                                   const speaker_evidence::SpeakerState* state);

}  // namespace quorvil::speakers
