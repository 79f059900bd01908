#include "selfcheck/ui_check_words.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "selfcheck/check_code.h"

namespace quorvil::selfcheck {

std::string_view ui_check_case_name(UiCheckCase which) { return kUiCheckCaseNames[static_cast<std::size_t>(which)]; }

std::optional<UiCheckCase> ui_check_case_of(std::optional<int> number) {
  if (!number || *number < 0 || *number >= static_cast<int>(kUiCheckCaseNames.size())) return std::nullopt;
  return static_cast<UiCheckCase>(*number);
}

std::optional<std::pair<bool, UiCheckCase>> parse_ui_check_case(std::string_view word) {
  constexpr std::string_view kReadback = "-readback";
  const bool readback = word.ends_with(kReadback);
  const std::string_view name = readback ? word.substr(0, word.size() - kReadback.size()) : word;
  for (std::size_t index = 0; index < kUiCheckCaseNames.size(); ++index) {
    if (kUiCheckCaseNames[index] == name) return std::pair{readback, static_cast<UiCheckCase>(index)};
  }
  return std::nullopt;
}

std::string build_ui_cancel_text() {
  std::string text;
  for (std::size_t n = 1; n <= kUiCancelTokens; ++n) {
    if (n > 1) text += ' ';
    text += fmt::format("{}{:03}", kUiCancelWord, n);
  }
  return text;
}

std::string ui_edit_instruction() {
  return fmt::format(
      "First read the supplied working copy of the attached text file, then replace its complete contents with {}. "
      "Use only read and file-mutation tools; do not edit the original attachment, use shell or network tools, or "
      "modify any other file. Do not execute before the user clicks Approve & Execute.",
      kUiEditedContent);
}

core::Result<std::string> build_ui_plan_block() {
  // A sorted map: the keys come out in ascending order. A block holds an array of operations.
  const nlohmann::json plan = nlohmann::json::array({nlohmann::json{
      {"description", ui_edit_instruction()}, {"group", "F1"}, {"op", "add"}, {"taskType", "general"}}});
  std::string line;
  try {
    line = plan.dump();
  } catch (const std::exception&) {
    return check_failure("fixed_plan_serialization_failed");
  }
  return "```todo_ops\n" + line + "\n```";
}

}  // namespace quorvil::selfcheck
