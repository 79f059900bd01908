// Folding a new to-do list back into a meeting's summary: its action items written again from
// the new to-dos and human-only items, the action items' citations bound again (the other
// citations kept), and the result stored only when the summary is still the one the change
// started from; a summary changed meanwhile is never overwritten.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/runtime.h"
#include "sessions/session_manager.h"
#include "speaker_evidence/speaker_snapshot.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "summary/citation_transcript.h"
#include "todos/todo_item.h"
#include "vocabulary/correction_notes.h"
#include "workstream/todo_plan.h"

namespace quorvil::workstream {

inline constexpr std::string_view kSummaryChangedDuringTasks =
    "The summary changed while tasks were updating. Your notes were preserved.";

struct RecompositionInput {
  storage::StorageRoot root;
  sessions::SessionManager& manager;
  std::string session_id;
  std::string summary_text;  // summary.md as the caller read it before its change
  std::vector<storage::TranscriptLine> lines;  // with the speakers' names
  std::vector<todos::IpcTodoItem> todos;
  std::vector<LlmTodoEntry> human_only;
  std::vector<vocabulary::CorrectionNote> correction_notes;  // the meeting's merged notes
  // The transcript as cited, when the caller has built it from `lines` already; else built here.
  std::shared_ptr<const summary::CitationTranscript> citation_index = nullptr;
};

// The summary recomposed without storing anything: the base text (the summary document's
// tagged source, else the caller's text) with its action items rebuilt, and the citations;
// then the speaker files read for the publication, so that it need not parse the transcript
// while the session manager's locks are held when nothing changed since.
struct RecomposedSummary {
  std::optional<std::string> document_source;
  std::string markdown;
  std::vector<summary::SummaryCitationItem> citations;
  speaker_evidence::SpeakerStateSnapshot speaker_files;
};
storage::StorageResult<RecomposedSummary> recompose_summary(const RecompositionInput& input);

// The summary text as stored afterwards, or the error's text: kSummaryChangedDuringTasks
// when the summary moved, else the session-storage error's display text.
core::Task<core::Result<std::string>> recompose_summary_with_todos(RecompositionInput input);

// The publication with the session manager's locks already held (their copies of the active
// meeting given): under the verified speaker state, the recomposed summary replaces the stored
// one when it is still the one the change started from. None when it is not. The speaker
// files' lines are moved out of `recomposed`.
storage::StorageResult<std::optional<std::string>> publish_recomposed_summary(const RecompositionInput& input,
                                                                               RecomposedSummary& recomposed,
                                                                               sessions::SessionManager::SummaryCopies& copies);

}  // namespace quorvil::workstream
