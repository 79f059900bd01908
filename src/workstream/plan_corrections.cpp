/*
 * Rewrites a to-do plan in place by walking its four sections and sending each kind of text
 * through the matching correction. One small helper carries the paths and notes, so that every
 * section is treated alike.
 */
#include "workstream/plan_corrections.h"

#include "vocabulary/correction_text.h"
#include "vocabulary/file_name_correction.h"

namespace quorvil::workstream {
namespace {

// Holds references to the caller's vectors, so it must not outlive the call that made it.
struct PlanCorrector {
  const std::vector<std::string>& paths;
  const std::vector<vocabulary::CorrectionNote>& notes;

  void text(std::string& value) const { value = vocabulary::correct_with_file_names_and_notes(value, paths, notes); }

  void text(std::optional<std::string>& value) const {
    if (value) text(*value);
  }

  // The folder part is kept as it stands: for "docs/plan.md" the name starts at 5, so "docs/" is
  // copied and only "plan.md" is corrected.
  void path(std::string& value) const {
    const auto separator = value.find_last_of("/\\");
    const std::size_t name_start = separator == std::string::npos ? 0 : separator + 1;
    value = value.substr(0, name_start) +
            vocabulary::correct_with_file_names_and_notes(value.substr(name_start), paths, notes);
  }

  void entry(LlmTodoEntry& entry) const {
    text(entry.description);
    text(entry.notes);
    text(entry.topic);
    // Uses the notes without the paths, so a person's name is not matched against file names.
    if (entry.assignee) *entry.assignee = vocabulary::apply_correction_notes_to_text(*entry.assignee, notes);
    for (auto& file : entry.target_files) path(file);
  }

  void entries(std::vector<LlmTodoEntry>& list) const {
    for (auto& item : list) entry(item);
  }
};

}  // namespace

void apply_corrections_to_plan(LlmTodoPlan& plan, const std::vector<std::string>& context_paths,
                               const std::vector<vocabulary::CorrectionNote>& notes) {
  if (context_paths.empty() && notes.empty()) return;
  const PlanCorrector correct{context_paths, notes};
  for (auto& group : plan.file_groups) {
    correct.path(group.file);
    correct.entries(group.tasks);
  }
  for (auto& group : plan.unattached_files) {
    correct.text(group.document_hint);
    correct.entries(group.tasks);
  }
  correct.entries(plan.new_files);
  correct.entries(plan.general);
}

}  // namespace quorvil::workstream
