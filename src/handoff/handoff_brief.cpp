/*
 * Grows the Markdown brief in one string that the caller owns and passes to each append function
 * by reference. Pieces land in call order and earlier text is never touched, so the caller decides
 * the layout and has to append a section heading before the items under it. The remaining
 * functions return finished sentences instead, which the caller collects as warnings or uses as
 * the text of a target.
 */
#include "handoff/handoff_brief.h"

#include <iterator>

#include <fmt/format.h>

namespace quorvil::handoff {

void append_heading(std::string& brief, std::string_view meeting_name) {
  fmt::format_to(std::back_inserter(brief), "# Quorvil meeting handoff\n\nMeeting: {}\n\n## Selected tasks\n", meeting_name);
}

// The number is printed as given. The caller counts from 1 and passes the same number to
// needs_file_warning, so that both texts point at the same task.
void append_task(std::string& brief, std::size_t number, std::string_view description) {
  fmt::format_to(std::back_inserter(brief), "\n{}. {}\n", number, description);
}

void append_target(std::string& brief, std::string_view target) {
  fmt::format_to(std::back_inserter(brief), "  Target file: {}\n", target);
}

void append_summary(std::string& brief, std::string_view summary) {
  fmt::format_to(std::back_inserter(brief), "\n## Meeting summary (source material)\n\n{}\n", summary);
}

void append_evidence_heading(std::string& brief) { brief += "\n## Supporting transcript excerpts (source material)\n"; }

void append_excerpt(std::string& brief, std::string_view speaker, std::string_view excerpt) {
  fmt::format_to(std::back_inserter(brief), "\n{}: {}\n", speaker, excerpt);
}

void append_attached_file(std::string& brief, std::string_view package_name) {
  fmt::format_to(std::back_inserter(brief), "\nAttached context: {}\n", package_name);
}

void append_screenshot_heading(std::string& brief) { brief += "\n## Saved meeting screenshots (source material)\n"; }

void append_screenshot(std::string& brief, std::size_t number, std::string_view image_path) {
  fmt::format_to(std::back_inserter(brief), "\n### Screenshot {}\n\n![Screenshot {}]({})\n", number, number, image_path);
}

void append_reference(std::string& brief, std::uint64_t captured_at_ms, std::uint64_t speech_timestamp_ms,
                      std::string_view text) {
  fmt::format_to(std::back_inserter(brief), "\nCaptured at {} ms; referenced at {} ms: {}\n", captured_at_ms,
                 speech_timestamp_ms, text);
}

// Warnings keep the order of the vector, so any sorting has to happen before this call.
void append_missing_context(std::string& brief, const std::vector<std::string>& warnings) {
  if (warnings.empty()) return;
  brief += "\n## Missing context\n";
  for (const auto& warning : warnings) fmt::format_to(std::back_inserter(brief), "- {}\n", warning);
}

std::string unbound_target_text(std::string_view file_name, std::string_view short_id) {
  return fmt::format("{} (not included; source {})", file_name, short_id);
}

std::string needs_file_warning(std::size_t number, std::string_view hint) {
  return fmt::format("Task {} needs an unbound file: {}. Ask the user to provide or identify it before starting this task.",
                     number, hint);
}

// Takes the text made by unbound_target_text: "plan.md" with id "ab12" becomes "Target file
// plan.md (not included; source ab12); ask the user for it if needed".
std::string target_warning(std::string_view unbound_target) {
  return fmt::format("Target file {}; ask the user for it if needed", unbound_target);
}

std::string unavailable_excerpts_warning(std::size_t count) {
  return fmt::format("{} supporting transcript excerpt(s) are unavailable", count);
}

}  // namespace quorvil::handoff
