// Reading the progress markers out of an agent's final reply of about 1 MB that reports 500
// to-dos, each marker among the agent's own prose: the markers and the text without them.
// Aim: under 5 ms a reply (Release), reported as the time per iteration.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>

#include "agent/todo_progress.h"

namespace {

using namespace quorvil;

constexpr int kMarkers = 500;

std::string long_reply() {
  const std::string prose(2000, 'x');
  std::string reply;
  for (int i = 0; i < kMarkers; ++i) {
    reply += fmt::format("Task {} done. {}\n", i, prose);
    reply += fmt::format("```todo_progress\n{{\"id\":\"todo-{}\",\"status\":\"completed\",\"summary\":\"Updated section {}\"}}\n```\n",
                         i, i);
  }
  return reply;
}

void BM_TodoProgressFromLongReply(benchmark::State& state) {
  const std::string reply = long_reply();
  std::size_t markers = 0;
  for (auto _ : state) {
    auto extraction = agent::extract_todo_progress(reply);
    markers = extraction.updates.size();
    benchmark::DoNotOptimize(extraction.text.data());
  }
  if (markers != kMarkers) state.SkipWithError("markers lost");
  state.counters["reply_bytes"] = static_cast<double>(reply.size());
}
BENCHMARK(BM_TodoProgressFromLongReply)->Unit(benchmark::kMillisecond);

}  // namespace
