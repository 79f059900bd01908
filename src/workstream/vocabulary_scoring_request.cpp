/*
 * Gathers the context a vocabulary scoring reply is read against, and adds the scoring
 * instructions to a prompt. The collector is a chain of checks in which a failed read and an unmet
 * condition look the same to the caller: no context. The cheap test of the job context comes
 * first, then the account memory, the stored selection and the correction notes.
 */
#include "workstream/vocabulary_scoring_request.h"

#include "core/unicode_case.h"
#include "memory/account_memory.h"
#include "memory/vocabulary_selection.h"
#include "vocabulary/correction_notes.h"
#include "workstream/prompt_template_use.h"

namespace quorvil::workstream {

std::optional<meeting_vocabulary::VocabularyScoringContext> collect_vocabulary_scoring_candidates(
    const storage::StorageRoot& root, std::string_view session_id, const speaker_evidence::SpeakerState& state,
    const memory::MemoryJobContext* memory, const std::vector<std::string>& shown) {
  if (!memory || !memory->account) return std::nullopt;
  auto snapshot = memory::read_account_memory();
  if (!snapshot || !snapshot->enabled || snapshot->account_id != memory->account) return std::nullopt;
  // A full memory is still usable here; any other warning stops the scoring.
  if (snapshot->warning && *snapshot->warning != memory::MemoryIssue::Full) return std::nullopt;
  auto existing = memory::load_vocabulary_selection(root, session_id, state.lines);
  // The outer test is a failed read, the inner one a selection that already exists.
  if (!existing || *existing) return std::nullopt;
  auto notes = vocabulary::load_correction_notes(root, session_id);
  if (!notes) return std::nullopt;
  auto context = meeting_vocabulary::new_vocabulary_scoring_context(*memory->account, std::string(session_id),
                                                                   state.lines, std::move(*notes), memory->entries);
  if (!context) return std::nullopt;
  context->verified_speakers = meeting_vocabulary::verified_speaker_names(state.names, state.lines);
  // Kept in lower case, so "Kafka" and "kafka" count as one spelling.
  for (const auto& spelling : shown) context->shown_spellings.insert(core::to_lower_unicode(spelling));
  return context;
}

void append_vocabulary_scoring_request(std::string& prompt) {
  auto text = render_workstream_prompt(meeting_vocabulary::kScoringPromptName, {});
  if (text) prompt += "\n\n" + *text;
}

}  // namespace quorvil::workstream
