/*
 * Builds the context against which vocabulary scores are later judged, and collects speaker names.
 * The policy is a hash of the very text the request function renders, so a change in that text
 * gives a different policy. A failed render leaves no policy and therefore no context.
 */
#include "meeting_vocabulary/scoring_context.h"

#include "core/sha256.h"
#include "memory/vocabulary_selection.h"
#include "summary/speaker_labels.h"
#include "templates/prompt_templates.h"

namespace quorvil::meeting_vocabulary {

std::optional<std::string> vocabulary_scoring_request_text() {
  return templates::render_prompt_template_vars(kScoringPromptName, {});
}

std::optional<std::string> vocabulary_scoring_policy() {
  auto text = vocabulary_scoring_request_text();
  if (!text) return std::nullopt;
  return core::sha256_hex(*text);
}

std::optional<VocabularyScoringContext> new_vocabulary_scoring_context(
    std::int64_t account_id, std::string session_id, std::vector<storage::TranscriptLine> lines,
    std::vector<vocabulary::CorrectionNote> notes, std::vector<memory::MemoryEntry> entries) {
  VocabularyScoringContext context;
  // Must come before the moves below, since they empty `lines` and `notes` and the fingerprint has
  // to cover their contents.
  context.evidence = memory::transcript_evidence_fingerprint(lines, notes);
  auto policy = vocabulary_scoring_policy();
  if (!policy) return std::nullopt;
  context.policy = std::move(*policy);
  context.session_id = std::move(session_id);
  context.transcript = std::move(lines);
  context.correction_notes = std::move(notes);
  context.memory_entries = std::move(entries);
  context.account_id = account_id;
  return context;
}

std::set<std::string> verified_speaker_names(const storage::SpeakerNames& names,
                                             const std::vector<storage::TranscriptLine>& lines) {
  std::set<std::string> out;
  for (const auto& line : lines) {
    // A line without an identity cannot be matched to an assignment. A speaker with ten lines
    // still yields one name, because the set drops repeats.
    if (!line.speaker_identity) continue;
    if (auto assigned = summary::assigned_speaker_name(names.assignments, *line.speaker_identity)) {
      if (!assigned->name.empty()) out.emplace(assigned->name);
    }
  }
  return out;
}

}  // namespace quorvil::meeting_vocabulary
