#include "agent/todo_progress.h"

#include <nlohmann/json.hpp>

#include "core/text.h"

namespace quorvil::agent {
namespace {

constexpr std::string_view kFence = "```";

std::optional<std::string> todo_string(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

TodoProgressExtraction extract_todo_progress(std::string_view text) {
  TodoProgressExtraction out;
  out.text = std::string(text);
  while (true) {
    const std::size_t opening = out.text.find(kTodoProgressOpening);
    if (opening == std::string::npos) break;
    const std::size_t inner = opening + kTodoProgressOpening.size();
    const std::size_t closing = out.text.find(kFence, inner);
    if (closing == std::string::npos) break;
    const auto value =
        nlohmann::json::parse(core::trim(std::string_view(out.text).substr(inner, closing - inner)), nullptr, false);
    if (value.is_object()) {
      if (auto id = todo_string(value, "id")) {
        out.updates.push_back(TodoProgressUpdate{*id, todo_string(value, "status").value_or("completed"),
                                                 todo_string(value, "summary"), todo_string(value, "error")});
      }
    }
    out.text.erase(opening, closing + kFence.size() - opening);
  }
  return out;
}

}  // namespace quorvil::agent
