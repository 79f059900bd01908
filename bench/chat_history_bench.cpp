// Appending one message to a meeting's chat history of 2,000 messages (about 1 MB): load,
// append, write durably (flush, rename, folder flush). Target: under 20 ms (Release), reported
// as "p99_ms" beside the largest history written ("bytes").
//
// Listing the account's artifacts as the page does (`ipc_list_artifacts`) over 2,000 artifacts
// of three versions each. Target: under 150 ms (Release).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_size.h"
#include "app/artifact_commands.h"
#include "chat/chat_history.h"
#include "storage/account_scope.h"

namespace {

using namespace quorvil;
namespace fs = std::filesystem;

// A history of 2,000 messages, and as many artifacts (a handful for the smoke run).
const int kEntries = quorvil::bench::sized(2000, 20);

// The process id keeps runs at the same time apart. The caller has to remove the folder.
fs::path scratch(const std::string& name) {
  auto folder = fs::temp_directory_path() / ("quorvil-" + name + "-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  return folder;
}

void BM_AppendToALongChatHistory(benchmark::State& state) {
  const auto folder = scratch("chat-history");
  storage::set_active_account_scope(3);
  const auto root = storage::StorageRoot::active_account(folder);
  std::vector<chat::ChatMessage> seed;
  // Even entries are the user's and odd ones the assistant's. Entry 7 reads "message 7 " followed
  // by 420 letters, 430 bytes in all, so 2,000 entries hold a little under 1 MB of text before the
  // other fields.
  for (int i = 0; i < kEntries; ++i) {
    seed.push_back({i % 2 ? "assistant" : "user", "message " + std::to_string(i) + " " + std::string(420, 'x'),
                    "2026-03-01T10:00:00+00:00", {}});
  }
  std::vector<double> samples_ms;
  for (auto _ : state) {
    // The seed is written again before each append, so that every sample starts from the same
    // kEntries messages and not from a history one longer than the last. The pause keeps this
    // write out of the reported time.
    state.PauseTiming();
    (void)chat::write_chat_messages(root, "m1", seed);
    state.ResumeTiming();
    // The library reports one time for the whole run, while a percentile needs each append's own
    // time, hence this separate clock.
    const auto start = std::chrono::steady_clock::now();
    auto done = chat::append_chat_message(root, "m1", {"user", "one more", "2026-03-01T10:00:00+00:00", {}});
    samples_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!done) state.SkipWithError(done.error().message().c_str());
  }
  std::sort(samples_ms.begin(), samples_ms.end());
  // With no samples, size() - 1 would wrap round and the index would point at nothing.
  if (!samples_ms.empty()) {
    // Integer division picks the index: 200 samples give 198, the second largest, while 50 give
    // 49, which is simply the slowest append.
    state.counters["p99_ms"] = samples_ms[std::min(samples_ms.size() - 1, samples_ms.size() * 99 / 100)];
    state.counters["bytes"] = static_cast<double>(fs::file_size(chat::chat_file_path(root, "m1")));
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_AppendToALongChatHistory)->Unit(benchmark::kMillisecond)->Iterations(quorvil::bench::iterations(50));

void BM_ListTwoThousandArtifacts(benchmark::State& state) {
  const auto folder = scratch("artifacts");
  ::setenv("QUORVIL_ARTIFACTS_DIR", folder.c_str(), 1);
  // ipc_list_artifacts takes no arguments, so the folder variable and the account scope, both
  // process-wide, have to be set before the root is looked up and the artifacts are made.
  storage::set_active_account_scope(3);
  const auto root = storage::account_artifacts_dir();
  for (int i = 0; i < kEntries; ++i) {
    // The artifacts are spread over 40 workspaces: entries 0, 40 and 80 all go to m0, so 2,000
    // entries put 50 in each. The smoke run's 20 entries land in 20 different ones.
    artifacts::NewArtifact request{.workspace_id = fmt::format("m{}", i % 40),
                                   .type = artifacts::ArtifactType::TodoList,
                                   .created_by = artifacts::ArtifactCreator::System,
                                   .inputs = {},
                                   .payload = core::Json{{"todos", core::Json::array({"Book the room", "Send notes"})}},
                                   .metadata = core::Json()};
    auto made = artifacts::create_artifact(root, request);
    if (!made) return state.SkipWithError("could not create the artifacts");
    // One creation and two supersedes under the same id make the three versions. The payload stays
    // the same; only the creator changes, from System to Agent.
    for (int v = 0; v < 2; ++v) {
      (void)artifacts::supersede_artifact(
          root, {made->id, request.payload, artifacts::ArtifactCreator::Agent, std::nullopt, core::Json()});
    }
  }
  // The loop only reads, so every iteration lists the same artifacts, and the slow setup above is
  // not timed.
  for (auto _ : state) {
    auto listed = app::ipc_list_artifacts();
    if (!listed) state.SkipWithError(listed.error().message.c_str());
    benchmark::DoNotOptimize(listed);
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_ListTwoThousandArtifacts)->Unit(benchmark::kMillisecond)->Iterations(quorvil::bench::iterations(10));

}  // namespace
