// The to-do list the to-do benchmarks work on: attached reports, and to-dos bound to them in
// turn, every tenth one left without a file.
#pragma once

#include <string>
#include <vector>

#include "todos/todo_item.h"

namespace quorvil::bench {

inline std::vector<std::string> report_files(int count) {
  std::vector<std::string> files;
  for (int f = 0; f < count; ++f) files.push_back("/work/docs/report-" + std::to_string(f) + ".docx");
  return files;
}

inline std::vector<todos::IpcTodoItem> grouped_todos(int count, const std::vector<std::string>& files) {
  std::vector<todos::IpcTodoItem> items;
  for (int i = 0; i < count; ++i) {
    auto item = todos::new_todo_item("t" + std::to_string(i + 1), "Rework the section on the quarterly budget figures");
    if (i % 10 != 9) {
      item.attribution = todos::TodoAttribution::File;
      item.target_files = std::vector<std::string>{files[static_cast<std::size_t>(i) % files.size()]};
    }
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace quorvil::bench
