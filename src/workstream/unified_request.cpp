/*
 * Collects what a summary run needs before the model is asked: the prompt, and the facts its
 * answer is later checked against. The cheap refusals come first (documents, storage, transcript
 * comparison), then the prompt is built, and the vocabulary scoring and participant clean-up
 * requests are appended to its finished text. The speaker revision and the stored lines come from
 * one load of the speaker state, so they describe the same moment.
 */
#include "workstream/unified_request.h"

#include "speaker_evidence/meeting_attendance.h"
#include "workstream/attendance_labels.h"
#include "workstream/memory_context_block.h"
#include "workstream/prompt_blocks.h"

#include <array>

#include "core/text.h"
#include "settings/meeting_locale.h"
#include "speaker_evidence/speaker_state.h"
#include "workstream/prompt_template_use.h"
#include "workstream/vocabulary_scoring_request.h"

namespace quorvil::workstream {

core::Status check_unified_prompt_templates() {
  static constexpr std::array<std::string_view, 4> kRequired = {kUnifiedPromptName, "meeting-language-policy.md",
                                                                "meeting-language-auto-policy.md",
                                                                "meeting-language-response-locale.md"};
  return check_required_prompt_templates(kRequired);
}

bool same_transcript_evidence(const std::vector<storage::TranscriptLine>& a,
                              const std::vector<storage::TranscriptLine>& b) {
  // Lines are compared by position, so the same lines in another order count as changed. The
  // length test also keeps b[i] in range; two empty transcripts are equal.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id || a[i].text != b[i].text || a[i].speaker != b[i].speaker ||
        a[i].speaker_identity != b[i].speaker_identity) {
      return false;
    }
  }
  return true;
}

std::vector<summary::ParticipantLabel> meeting_participant_labels(
    const storage::StorageRoot& root, std::string_view session_id,
    const std::optional<templates::MeetingTemplate>& template_choice) {
  if (!structure_asks_for_participants(template_choice)) return {};
  auto scoped = storage::ensure_scoped_storage_root(root);
  if (!scoped) return {};
  auto attendance = speaker_evidence::load_current_attendance(storage::session_dir_path(scoped->root, session_id));
  // Labels read while the account changed belong to no one.
  auto after = storage::ensure_scoped_storage_root(root);
  // A changed account and a failed second lookup both give an empty list, so the summary goes on
  // without labels instead of failing.
  if (!after || after->root.user_id() != scoped->root.user_id()) return {};
  return attendance_labels(attendance);
}

core::Result<PreparedUnifiedRequest> prepare_unified_request(const storage::StorageRoot& root,
                                                             const UnifiedRequestInput& input,
                                                             const memory::MemoryJobContext* memory) {
  QV_TRY(check_unified_prompt_templates());
  auto scoped = storage::ensure_scoped_storage_root(root);
  if (!scoped) return core::fail(scoped.error().message());
  auto state = speaker_evidence::load_speaker_state(root, input.session_id);
  if (!state) return core::fail(state.error().message());
  // From here on the two transcripts are interchangeable: the prompt is built from the caller's
  // lines, while the answer is later validated against the stored ones.
  if (!same_transcript_evidence(state->lines, input.lines)) return core::fail(std::string(kTranscriptChangedBeforeSummary));

  PreparedUnifiedRequest prepared;
  prepared.speaker_revision = state->names.revision;
  prepared.summary_locale = settings::load_meeting_locale(root, input.session_id).summary_locale;
  prepared.template_choice = resolve_unified_summary_template(root, input.session_id);

  UnifiedPromptInput prompt_input;
  prompt_input.lines = input.lines;
  prompt_input.context_paths = input.context_paths;
  prompt_input.parsed_files = input.parsed_files;
  prompt_input.correction_notes_text = input.correction_notes_text;
  prompt_input.summary_locale = prepared.summary_locale;
  prompt_input.template_choice = prepared.template_choice;
  // The terms must be in `prepared` before the scoring candidates are collected, since that call
  // reads them.
  auto memory_block = build_memory_vocabulary_context(memory);
  prompt_input.memory_block = std::move(memory_block.text);
  prepared.memory_terms = std::move(memory_block.terms);
  prepared.prompt = build_unified_prompt(prompt_input);
  prepared.scoring = collect_vocabulary_scoring_candidates(root, input.session_id, *state, memory, prepared.memory_terms);
  if (prepared.scoring) append_vocabulary_scoring_request(prepared.prompt.text);
  // The lines are moved out only now because the scoring collection above still reads the whole
  // speaker state.
  prepared.stored_lines = std::move(state->lines);
  if (core::trim(prepared.prompt.text).empty()) return core::fail(std::string(kPromptNotRendered));
  // With the flag off the labels stay empty, and the run then reads the clean-up answer against no
  // labels.
  if (input.participant_labels) {
    prepared.labels = meeting_participant_labels(root, input.session_id, prepared.template_choice);
  }
  append_participant_cleanup_request(prepared.labels, prepared.prompt.text);
  return prepared;
}

}  // namespace quorvil::workstream
