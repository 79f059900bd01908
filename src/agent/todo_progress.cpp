#include "agent/todo_progress.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/json_depth.h"
#include "core/text.h"

namespace quorvil::agent {
namespace {

constexpr std::string_view kFence = "```";

std::optional<std::string> todo_string(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void read_marker(std::string_view content, std::vector<TodoProgressUpdate>& updates) {
  const auto value = core::parse_json_bounded_or_discarded<nlohmann::json>(core::trim(content));
  if (!value.is_object()) return;
  if (auto id = todo_string(value, "id")) {
    updates.push_back(TodoProgressUpdate{*id, todo_string(value, "status").value_or("completed"),
                                         todo_string(value, "summary"), todo_string(value, "error")});
  }
}

// Removes the markers one after another from the text as it stands, each search from its start.
void extract_in_place(std::string& text, std::vector<TodoProgressUpdate>& updates) {
  while (true) {
    const std::size_t opening = text.find(kTodoProgressOpening);
    if (opening == std::string::npos) return;
    const std::size_t inner = opening + kTodoProgressOpening.size();
    const std::size_t closing = text.find(kFence, inner);
    if (closing == std::string::npos) return;
    read_marker(std::string_view(text).substr(inner, closing - inner), updates);
    text.erase(opening, closing + kFence.size() - opening);
  }
}

// Whether joining `before` (which holds no opening) and `after` makes an opening across the join.
bool opening_across_join(std::string_view before, std::string_view after) {
  const std::size_t reach = kTodoProgressOpening.size() - 1;
  const std::string_view tail = before.substr(before.size() - std::min(before.size(), reach));
  const std::string joined = std::string(tail) + std::string(after.substr(0, reach));
  const std::size_t found = joined.find(kTodoProgressOpening);
  return found != std::string::npos && found < tail.size();
}

}  // namespace

// The text is copied once, piece by piece; only where removing a marker joins the text around
// it into a new opening is the rest read as the joined text stands.
TodoProgressExtraction extract_todo_progress(std::string_view text) {
  TodoProgressExtraction out;
  std::string_view rest = text;
  while (true) {
    const std::size_t opening = rest.find(kTodoProgressOpening);
    if (opening == std::string_view::npos) break;
    const std::size_t inner = opening + kTodoProgressOpening.size();
    const std::size_t closing = rest.find(kFence, inner);
    if (closing == std::string_view::npos) break;
    read_marker(rest.substr(inner, closing - inner), out.updates);
    out.text.append(rest.substr(0, opening));
    rest.remove_prefix(closing + kFence.size());
    if (opening_across_join(out.text, rest)) {
      out.text.append(rest);
      extract_in_place(out.text, out.updates);
      return out;
    }
  }
  out.text.append(rest);
  return out;
}

}  // namespace quorvil::agent
