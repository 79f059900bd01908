// The native import check's two proofs that read the most: the re-check of the five inputs
// against their snapshot, each input at the largest size the check takes (4 MiB less a byte),
// and the agent server's history of the check's request at 1 MiB. Targets (Release): under
// 60 ms and under 20 ms.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "bench_size.h"
#include "core/json.h"
#include "host/native_import_selection.h"
#include "selfcheck/native_import/chat_turn_proof.h"
#include "selfcheck/recording/native_import_inputs.h"
#include "support/temp_dir.h"

namespace {

using namespace quorvil;
namespace fs = std::filesystem;

// Five inputs of `bytes` each, different in every byte position, and their snapshot.
fs::path snapshotted_inputs(const fs::path& folder, std::size_t bytes) {
  const fs::path root = fs::canonical(folder);
  fs::create_directory(root / host::kNativeInputsFolder);
  fs::permissions(root / host::kNativeInputsFolder, fs::perms::owner_all);
  const auto paths = host::native_input_paths(root);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::string content(bytes, '\0');
    for (std::size_t at = 0; at < content.size(); ++at) content[at] = static_cast<char>((at * 31 + i * 7) & 0xff);
    testing::write_file(paths[i], content);
  }
  if (!selfcheck::recording::write_input_snapshot(root)) std::abort();
  return root;
}

void BM_VerifyInputSnapshot(benchmark::State& state) {
  testing::TempDir dir;
  const fs::path root = snapshotted_inputs(
      dir.path(), bench::sized<std::size_t>(selfcheck::recording::kNativeInputLimit, 1024));
  for (auto _ : state) {
    auto verified = selfcheck::recording::verify_input_snapshot(root);
    if (!verified || !*verified) state.SkipWithError("the inputs were not found unchanged");
  }
}
BENCHMARK(BM_VerifyInputSnapshot)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(20));

constexpr const char* kSession = "ses_bench";

core::Json part(const std::string& message, const std::string& type, std::size_t index) {
  return {{"id", fmt::format("prt_{}_{:05}", message, index)}, {"type", type}, {"sessionID", kSession},
          {"messageID", message}};
}

core::Json text_part(const std::string& message, std::size_t index, std::string text) {
  core::Json made = part(message, "text", index);
  made["text"] = std::move(text);
  return made;
}

// The request as the chat sends it (the attached files' text before the prompt, in parts of
// 1 KiB, its text at most `bytes`) and the model's one acknowledgement between its step parts.
core::Json agent_history(std::size_t bytes, const std::string& prompt) {
  core::Json request = core::Json::array();
  std::size_t size = prompt.size();
  for (std::size_t i = 0; size + 1024 <= bytes; ++i) {
    std::string filler = fmt::format("Attached file text {:05}: ", i);
    filler.resize(1024, 'x');
    size += filler.size();
    request.push_back(text_part("msg_user", i, std::move(filler)));
  }
  request.push_back(text_part("msg_user", request.size(), prompt));
  core::Json reply = core::Json::array(
      {part("msg_reply", "step-start", 0), text_part("msg_reply", 1, "QUORVILIMPORTACK42"),
       part("msg_reply", "step-finish", 2)});
  return core::Json::array(
      {{{"info", {{"id", "msg_user"}, {"sessionID", kSession}, {"role", "user"}}}, {"parts", std::move(request)}},
       {{"info", {{"id", "msg_reply"}, {"sessionID", kSession}, {"role", "assistant"}, {"parentID", "msg_user"}}},
        {"parts", std::move(reply)}}});
}

void BM_VerifyAgentHistory(benchmark::State& state) {
  const auto prompt = selfcheck::native_import::native_import_prompt_as_sent();
  if (!prompt) std::abort();
  const core::Json history = agent_history(bench::sized<std::size_t>(1u << 20, 4096), *prompt);
  state.counters["bytes"] = static_cast<double>(history.dump().size());
  for (auto _ : state) {
    auto tools = selfcheck::native_import::verify_agent_history(history, kSession, *prompt);
    if (!tools || *tools != 0) state.SkipWithError("the history was not accepted");
  }
}
BENCHMARK(BM_VerifyAgentHistory)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(50));

}  // namespace
