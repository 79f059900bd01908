// A finished meeting's to-dos worked out again by a model: the prompt with the transcript, the
// attached files, the correction notes and the items that exist now; the answer's plan turned
// into new to-dos and human-only action items; and what an unchanged item keeps of its old
// self (the lines it was agreed in, and a to-do's run result).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/runtime.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "summary/citation_transcript.h"
#include "todos/todo_item.h"
#include "vocabulary/correction_notes.h"
#include "workstream/context_files.h"
#include "workstream/todo_plan.h"
#include "workstream/unified_run.h"

namespace quorvil::workstream {

inline constexpr std::string_view kTodosRecorrectPromptName = "workstream-todos-recorrect.md";
inline constexpr std::string_view kExistingTodosSectionName = "workstream-todos-recorrect-existing-todos-section.md";
inline constexpr std::string_view kExistingHumanOnlySectionName =
    "workstream-todos-recorrect-existing-human-only-section.md";
inline constexpr std::string_view kEmptyTodosRegenAnswer = "LLM returned empty response for todos regen";
inline constexpr std::string_view kNoTodosRegenPlan = "Todos regen returned no parseable task plan";

// What the job reads of the meeting, copied when it is created.
struct TodosRecorrectionInputs {
  std::string session_id;
  std::vector<storage::TranscriptLine> lines;  // with the speakers' names
  std::vector<std::string> context_paths;
  std::vector<ParsedFile> parsed_files;
  std::string correction_notes_text;  // the rendered section, may be empty
  std::vector<todos::IpcTodoItem> todos;
  std::vector<LlmTodoEntry> human_only;
  std::optional<std::string> summary_locale;
};

struct RecorrectedTodos {
  std::vector<todos::IpcTodoItem> todos;
  std::vector<LlmTodoEntry> human_only;
  std::vector<vocabulary::CorrectionNote> notes;  // the merged notes the plan was corrected with
  // The transcript as the prompt showed it, for the summary's citations (built from the same lines).
  std::shared_ptr<const summary::CitationTranscript> index;
};

// The numbered lines of the items to preserve, each section's template around them; a section
// template that cannot be loaded is reported and left out.
std::string render_existing_items_section(const std::vector<todos::IpcTodoItem>& todos,
                                          const std::vector<LlmTodoEntry>& human_only);

struct TodosRecorrectionPrompt {
  std::string text;
  summary::CitationTranscript index;  // the transcript as shown, to read the answer's tokens back
};

// The filled prompt document, or (when it cannot be filled) the instruction, the items, the
// attached files and the transcript one after the other. `memory_block`: the remembered
// spellings shown after the attached files.
TodosRecorrectionPrompt build_todos_recorrection_prompt(const TodosRecorrectionInputs& inputs,
                                                        std::string_view memory_block);

// Absent and empty lists are alike; otherwise the same paths, as many times each, in any order.
bool same_target_files(const std::vector<std::string>& a, const std::vector<std::string>& b);

// Each new item matched with the first unused old one of the same description (ASCII letter
// case aside) and target files (and, for human-only items, notes) takes over the old one's
// lines when it has any; a matched to-do also keeps the old run result unless it was executing.
void carry_over_recorrected_items(RecorrectedTodos& recorrected, const std::vector<todos::IpcTodoItem>& old_todos,
                                  const std::vector<LlmTodoEntry>& old_human_only);

// The model's answer read as a plan and made the meeting's new lists: the file names and notes
// corrected, utterance tokens turned into line ids, the carry-over applied.
core::Result<RecorrectedTodos> recorrected_todos_from_answer(std::string_view answer,
                                                             const TodosRecorrectionInputs& inputs,
                                                             const summary::CitationTranscript& index,
                                                             std::vector<vocabulary::CorrectionNote> notes);

// Begins the model job and answers its exchange; the meeting's agent session is the caller's.
using BeginTodosRecorrection = std::function<core::Task<core::Result<UnifiedExchange>>()>;

// The job in the running task's model-job and memory scopes. Nothing is written but the agent
// event log's prompt, answer or error.
core::Task<core::Result<RecorrectedTodos>> run_todos_recorrection_job(storage::StorageRoot root,
                                                                      TodosRecorrectionInputs inputs,
                                                                      BeginTodosRecorrection begin_job,
                                                                      std::optional<host::AppHandle> app);

}  // namespace quorvil::workstream
