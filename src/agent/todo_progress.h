// Progress markers the agent writes into its answers while it works through to-dos: a fenced
// block opened by three backquotes and "todo_progress", holding one JSON object.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvil::agent {

// Three backquotes and "todo_progress": the opening of a progress marker.
inline constexpr std::string_view kTodoProgressOpening = "```todo_progress";

struct TodoProgressUpdate {
  std::string id;
  std::string status;  // "completed" when the marker names none
  std::optional<std::string> summary;
  std::optional<std::string> error;
  bool operator==(const TodoProgressUpdate&) const = default;
};

struct TodoProgressExtraction {
  std::vector<TodoProgressUpdate> updates;
  std::string text;  // without the complete markers
};

// Every complete marker is removed (the text around it joined directly); those whose JSON is
// an object with a string "id" give an update. An unclosed marker stays in the text.
TodoProgressExtraction extract_todo_progress(std::string_view text);

}  // namespace quorvil::agent
