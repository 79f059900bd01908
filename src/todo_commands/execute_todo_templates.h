// The prompt sections of a to-do execution: each names its document in the prompts folder
// and carries a compiled-in copy of it.
#pragma once

#include <string_view>

namespace quorvil::todo_commands {

struct PromptSection {
  std::string_view file_name;
  std::string_view embedded;
};

extern const PromptSection kMeetingContextSection;
extern const PromptSection kAllTasksSection;
extern const PromptSection kSessionPathsSection;
extern const PromptSection kFileOperationRulesSection;
extern const PromptSection kPptxNotesSection;
extern const PromptSection kTaskSectionWithTargets;
extern const PromptSection kTaskSectionNoTargets;
extern const PromptSection kComposite;

// The turn over several to-dos that share one file, and its corrective turn.
extern const PromptSection kBatchTaskSection;
extern const PromptSection kBatchPptxNotesSection;
extern const PromptSection kBatchPipelineHint;
extern const PromptSection kBatchRepairPrompt;

}  // namespace quorvil::todo_commands
