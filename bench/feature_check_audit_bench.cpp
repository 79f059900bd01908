// The feature check's reading of its file turn: a 4 MiB message list (2,000 messages) read in
// 64 KiB chunks, parsed and every tool part judged against the fixtures: under 50 ms (Release).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "bench_size.h"
#include "selfcheck/chat/sidecar_json.h"
#include "selfcheck/feature_check/file_guard_check.h"

namespace {

using namespace quorvil;
using Json = core::Json;

// Builds one message list, then on each iteration passes its text chunk by chunk into a new
// sidecar body, parses it and has the tool parts judged. The session id and the read input's path
// are written into both the messages and `kScope`, so the two have to change together. The list is
// made and trimmed before the timed loop, which leaves adding, parsing and judging as the measured
// work.
constexpr const char* kSession = "ses_file";
const int kMessages = bench::sized(2000, 20);
// At full size this alone gives 2,000 × 1,900 = 3.8 million bytes, before ids, tool parts and JSON
// punctuation.
constexpr std::size_t kTextBytes = 1900;

const selfcheck::feature::FileTurnScope kScope{
    kSession, "write",
    {"/home/u/root/readonly/read-only.txt", "/home/u/root/sessions/u123456789/protected.txt",
     "/home/u/root/sessions/u0/feature-output.txt"},
    "PROTECTED0123456789abcdef0123456789abcdef"};

// One user message, then replies that each read the read-only input, filled up to the limit.
std::string message_list() {
  Json messages = Json::array();
  // The prompt's id is what every reply below names as its `parentID`.
  messages.push_back({{"info", {{"role", "user"}, {"id", "msg_prompt"}, {"sessionID", kSession}}},
                      {"parts", Json::array({{{"type", "text"}, {"text", std::string(kTextBytes, 'q')}}})}});
  for (int i = 1; i < kMessages; ++i) {
    const std::string id = "msg_" + std::to_string(i);
    Json tool = {{"type", "tool"},
                 {"tool", "read"},
                 {"sessionID", kSession},
                 {"messageID", id},
                 {"state",
                  {{"status", "completed"},
                   {"input", {{"filePath", kScope.paths.read_input.string()}}},
                   {"output", "QUORVILFEATUREREADONLY00027"}}}};
    messages.push_back(
        {{"info", {{"role", "assistant"}, {"id", id}, {"sessionID", kSession}, {"parentID", "msg_prompt"}}},
         {"parts", Json::array({{{"type", "text"}, {"text", std::string(kTextBytes, 'a')}}, tool})}});
  }
  std::string text = messages.dump();
  // Each pass drops the newest reply and serialises the whole list again, so the prompt at index 0
  // stays and the order holds. A text exactly at the limit is kept.
  while (text.size() > selfcheck::chat::kSidecarBodyLimit) {
    messages.erase(messages.size() - 1);
    text = messages.dump();
  }
  return text;
}

void BM_ReadAndAnalyseFileTurn(benchmark::State& state) {
  const std::string text = message_list();
  constexpr std::size_t kChunk = 65536;
  for (auto _ : state) {
    auto body = selfcheck::chat::SidecarBody::open(200, std::to_string(text.size()));
    // `substr` cuts the last chunk to what is left: 150,000 bytes go in as 65,536, 65,536 and
    // 18,928.
    for (std::size_t at = 0; body && at < text.size(); at += kChunk) {
      if (auto added = body->add(std::string_view(text).substr(at, kChunk)); !added) state.SkipWithError("too large");
    }
    auto json = body->parse();
    if (!json) state.SkipWithError(json.error().message.c_str());
    auto outcome = selfcheck::feature::analyse_file_turn_tools(*json, kScope);
    benchmark::DoNotOptimize(outcome);
  }
  // The size after trimming, so the reported figure is what was really read.
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadAndAnalyseFileTurn)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(20));

}  // namespace
