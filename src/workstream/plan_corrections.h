// The meeting's context correction carried out on a to-do plan a model wrote: the spellings of
// the attached files' names and the correction notes on every text of the plan, the notes
// alone on the assignees.
#pragma once

#include <string>
#include <vector>

#include "vocabulary/correction_notes.h"
#include "workstream/todo_plan.h"

namespace quorvil::workstream {

// Only the file name of a path (after the last "/" or "\") is corrected. Task types,
// priorities, categories and utterances are left alone. Nothing happens without paths and
// notes.
void apply_corrections_to_plan(LlmTodoPlan& plan, const std::vector<std::string>& context_paths,
                               const std::vector<vocabulary::CorrectionNote>& notes);

}  // namespace quorvil::workstream
