// The check of a to-do turn in the agent server's transcript at its limits: a history of 4,096
// messages (the prompt and 4,095 replies of its turn, each with a completed edit) that takes
// 8 MiB, parsed from its text and audited for the turn's file edits, as the execution does with
// the answer it fetched. Aim: under 100 ms (Release).
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>

#include "agent/task_file_audit.h"
#include "agent/task_transcript.h"
#include "bench_size.h"
#include "core/json.h"

namespace {

using quorvil::core::Json;

// The history's text: as many messages as the audit takes, padded to just under the limit.
std::string turn_history_text(std::size_t messages, std::size_t bytes) {
  Json history = Json::array();
  history.push_back({{"info", {{"id", "msg_user"}, {"sessionID", "ses_bench"}, {"role", "user"}}},
                     {"parts", Json::array({{{"type", "text"}, {"text", "Fix the notes"}}})}});
  for (std::size_t i = 1; i < messages; ++i) {
    const std::string id = fmt::format("msg_reply_{:05}", i);
    history.push_back({{"info", {{"id", id}, {"sessionID", "ses_bench"}, {"role", "assistant"}, {"parentID", "msg_user"}}},
                       {"parts", Json::array({{{"type", "text"}, {"text", ""}},
                                              {{"type", "tool"},
                                               {"tool", "apply_patch"},
                                               {"callID", fmt::format("call_{:05}", i)},
                                               {"sessionID", "ses_bench"},
                                               {"messageID", id},
                                               {"state", {{"status", "completed"}}}}})}});
  }
  const std::size_t bare = history.dump().size();
  const std::size_t pad = bytes > bare ? (bytes - bare) / (messages - 1) : 0;
  for (std::size_t i = 1; i < messages; ++i) history[i]["parts"][0]["text"] = std::string(pad, 'w');
  return history.dump();
}

void BM_TurnAuditOfAFullTranscript(benchmark::State& state) {
  const std::size_t messages = quorvil::bench::sized<std::size_t>(quorvil::agent::kMaxAuditedMessages, 8);
  const std::size_t bytes = quorvil::bench::sized<std::size_t>(quorvil::agent::kMaxTranscriptBytes, 4096);
  const std::string text = turn_history_text(messages, bytes);
  if (text.size() > quorvil::agent::kMaxTranscriptBytes) {
    state.SkipWithError("the history is over the transcript limit");
    return;
  }
  for (auto _ : state) {
    auto history = Json::parse(text, nullptr, false);
    auto edits = quorvil::agent::audit_task_file_operations(history, "ses_bench", "msg_user",
                                                            fmt::format("msg_reply_{:05}", messages - 1));
    if (!edits || edits->completed != messages - 1) {
      state.SkipWithError("the audit refused the turn");
      break;
    }
    benchmark::DoNotOptimize(edits);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["messages"] = static_cast<double>(messages);
}
BENCHMARK(BM_TurnAuditOfAFullTranscript)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(quorvil::bench::iterations(20))
    ->Repetitions(quorvil::bench::repetitions(5))
    ->ReportAggregatesOnly(true);

}  // namespace
