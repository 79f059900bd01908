// A model's assignment of 300 waiting to-dos to 300 newly attached files, once the model has
// answered: the fenced answer read, then every assignment matched to the attached paths (half
// by the exact path with backslashes, half by the file name in other letter case) and its
// to-do attached (aim 10 ms).
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "bench_size.h"
#include "todos/todo_item.h"
#include "workstream/todo_assignment_answer.h"

namespace {

using namespace quorvil;

const int kAssignments = quorvil::bench::sized(300, 4);

std::vector<std::string> attached_paths() {
  std::vector<std::string> paths;
  for (int i = 0; i < kAssignments; ++i) paths.push_back(fmt::format("/home/user/meetings/q3/inputs/report-{}.xlsx", i));
  return paths;
}

std::vector<todos::IpcTodoItem> waiting_todos() {
  std::vector<todos::IpcTodoItem> items;
  for (int i = 0; i < kAssignments; ++i) {
    auto item = todos::new_todo_item(fmt::format("todo-{}", i), "Fill in the quarterly figures of the regional report");
    item.task_type = todos::TaskType::Excel;
    item.attribution = todos::TodoAttribution::NeedsFile;
    item.group_key = fmt::format("regional report {}", i);
    items.push_back(std::move(item));
  }
  return items;
}

std::string model_answer() {
  std::string list;
  for (int i = 0; i < kAssignments; ++i) {
    if (i > 0) list += ",";
    const auto file = i % 2 == 0 ? fmt::format("\\\\home\\\\user\\\\meetings\\\\q3\\\\inputs\\\\report-{}.xlsx", i)
                                 : fmt::format("REPORT-{}.XLSX", i);
    list += fmt::format("{{\"todo_id\":\"todo-{}\",\"file\":\"{}\"}}", i, file);
  }
  return "Here is the assignment.\n```json\n{\"assignments\":[" + list + "]}\n```\n";
}

void BM_Apply300FileAssignments(benchmark::State& state) {
  const auto paths = attached_paths();
  const auto answer = model_answer();
  for (auto _ : state) {
    state.PauseTiming();
    auto todos = waiting_todos();
    state.ResumeTiming();
    const auto bound = workstream::apply_todo_assignments(todos, workstream::read_assignment_answer(answer), paths);
    if (bound != static_cast<std::size_t>(kAssignments)) state.SkipWithError("not every to-do was attached");
    benchmark::DoNotOptimize(todos);
  }
}
BENCHMARK(BM_Apply300FileAssignments)->Unit(benchmark::kMillisecond)->Iterations(quorvil::bench::iterations(50));

}  // namespace
