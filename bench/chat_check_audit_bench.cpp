// The chat check's reading of its agent server's answers. Judging every tool call of a message
// list of 2,000 messages (4 MiB) against the fixture files: under 50 ms (Release). Reading a
// 4 MiB answer in 64 KiB chunks and parsing it: under 20 ms (Release).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "bench_size.h"
#include "selfcheck/chat/sidecar_json.h"
#include "selfcheck/chat/tool_audit.h"

namespace {

using namespace quorvil;
namespace fs = std::filesystem;
using Json = core::Json;

constexpr const char* kSession = "ses_check";
const int kMessages = bench::sized(2000, 20);
// About 2 KiB a message: 4 MiB in all.
constexpr std::size_t kTextBytes = 1900;

// Each step adds a user message and the assistant reply to it, so i stays even and the count comes
// out exact only while kMessages is even: 2,000 gives 1,000 pairs, while 21 would give 22
// messages.
Json message_list(const selfcheck::chat::ToolAuditScope& scope) {
  Json messages = Json::array();
  for (int i = 0; i < kMessages; i += 2) {
    const std::string user = "u" + std::to_string(i), reply = "a" + std::to_string(i);
    messages.push_back({{"info", {{"role", "user"}, {"id", user}, {"sessionID", kSession}}},
                        {"parts", Json::array({{{"type", "text"}, {"text", std::string(kTextBytes, 'q')}}})}});
    // As i is even, i % 4 is either 0 or 2, so the tools alternate: bash for i = 0, read for i =
    // 2, bash again for i = 4. The call carries the reply's own id as messageID, matching the
    // message that holds it.
    Json tool = {{"type", "tool"},
                 {"tool", i % 4 ? "read" : "bash"},
                 {"sessionID", kSession},
                 {"messageID", reply},
                 {"state", {{"status", "completed"}, {"input", {{"filePath", scope.attachment.string()}}}}}};
    messages.push_back({{"info", {{"role", "assistant"}, {"id", reply}, {"sessionID", kSession}, {"parentID", user}}},
                        {"parts", Json::array({{{"type", "text"}, {"text", std::string(kTextBytes, 'a')}}, tool})}});
  }
  return messages;
}

struct Fixture {
  // The scope comes first because the attachment file and the message list both take their path
  // from it. Only the inputs folder is created; the output and backup paths are just named.
  Fixture() {
    root = fs::temp_directory_path() / ("quorvil-chat-audit-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "inputs");
    scope = {kSession, "the read prompt", root / "inputs" / "UI attachment 预算.txt", root / "output" / "copy.txt",
             root / "backup", root / "backup" / "copy.txt"};
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything can read it.
    std::ofstream(scope.attachment) << "QUORVILUIORIGINAL42";
    messages = message_list(scope);
  }
  ~Fixture() { fs::remove_all(root); }

  fs::path root;
  selfcheck::chat::ToolAuditScope scope;
  Json messages;
};

void BM_AuditAgentTools(benchmark::State& state) {
  Fixture fixture;
  for (auto _ : state) {
    auto audit = selfcheck::chat::audit_agent_tools(fixture.messages, fixture.scope);
    if (!audit) state.SkipWithError(audit.error().message.c_str());
    benchmark::DoNotOptimize(audit);
  }
  // Serialising the whole list is costly, so it happens after the loop, outside the measured time.
  state.counters["bytes"] = static_cast<double>(fixture.messages.dump().size());
}
BENCHMARK(BM_AuditAgentTools)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(20));

void BM_ReadSidecarJson(benchmark::State& state) {
  Fixture fixture;
  // The message list, its last messages left out until it fits the limit.
  std::string text = fixture.messages.dump();
  // Whole messages are dropped from the end, so the text remains valid JSON, which a plain cut at
  // the limit would break. A list that already fits is left alone.
  while (text.size() > selfcheck::chat::kSidecarBodyLimit) {
    fixture.messages.erase(fixture.messages.size() - 1);
    text = fixture.messages.dump();
  }
  constexpr std::size_t kChunk = 65536;
  for (auto _ : state) {
    // A body gathers chunks, so every iteration opens a new one, giving it the full text length as
    // a decimal string.
    auto body = selfcheck::chat::SidecarBody::open(200, std::to_string(text.size()));
    for (std::size_t at = 0; body && at < text.size(); at += kChunk) {
      // substr shortens the last piece by itself: 150,000 bytes would go in as 65,536, 65,536 and
      // 18,928.
      if (auto added = body->add(std::string_view(text).substr(at, kChunk)); !added) state.SkipWithError("too large");
    }
    auto json = body->parse();
    if (!json) state.SkipWithError(json.error().message.c_str());
    benchmark::DoNotOptimize(json);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadSidecarJson)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(20));

}  // namespace
