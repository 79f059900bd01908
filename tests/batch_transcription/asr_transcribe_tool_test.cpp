// The registry's speech tool over the fake DashScope service (tests/peers/dashscope_peer.py):
// the transcript as the tool writes it, the hints it does not pass on, and its failures.
#include "batch_transcription/asr_transcribe_tool.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/net_helpers.h"
#include "support/peer_process.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

namespace quorvil::batch_transcription {
namespace {

using core::Json;
using namespace std::chrono_literals;

// A remote address is handed to the service, while a source without the scheme is looked up on
// disk, as the failure cases below show.
constexpr const char* kToolAudio = "https://media.example/meeting.wav";

// Each test gets its own temporary folder, peer process and tool, so the requests the peer
// recorded come from that test alone.
class AsrTranscribeToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One channel with two timed sentences. Times are in milliseconds and no sentence names a
    // speaker, which is why the expected segments further down have three keys and not four.
    const Json document{{"transcripts", Json::array({{{"channel_id", 0},
                                                     {"content_duration_in_milliseconds", 3000},
                                                     {"text", "Hello. Bye."},
                                                     {"sentences", Json::array({{{"begin_time", 100}, {"end_time", 1200}, {"text", "Hello."}},
                                                                                {{"begin_time", 1300}, {"end_time", 2900}, {"text", "Bye."}}})}}})}};
    // The script is written before the peer runs, so its address is not known yet; `{base}` holds
    // its place in the document's URL.
    const Json done = {{"output", {{"task_id", "task-1"}, {"task_status", "SUCCEEDED"},
                                   {"results", Json::array({{{"transcription_url", "{base}/documents/d1"}, {"subtask_status", "SUCCEEDED"}}})}}}};
    // The submission answers PENDING and the one scripted query already reports the end, so a call
    // goes submit, query, document. The single query answer serves the later calls of a test as
    // well.
    const Json script{{"submit", {{"json", {{"output", {{"task_id", "task-1"}, {"task_status", "PENDING"}}}}}}},
                      {"polls", Json::array({{{"json", done}}})},
                      {"documents", {{"d1", {{"json", document}}}}}};
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // peer is started with the file.
    std::ofstream(m_files.path() / "script.json") << script.dump();
    auto peer = testing::PeerProcess::start("dashscope_peer.py", {"--script", (m_files.path() / "script.json").string()});
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with an empty
    // `m_peer` or a null `m_tool`.
    ASSERT_TRUE(peer) << peer.error().message;
    m_peer.emplace(std::move(*peer));
    DashScopeOptions options;
    options.api_key = "sk-test";
    options.base_url = m_peer->url("");
    options.query_pause = 0ms;
    auto client = DashScopeClient::create(options);
    ASSERT_TRUE(client) << client.error().message;
    m_tool = make_asr_transcribe_tool(*client);
  }
  // Runs the tool's task to its end, for at most 60 s. Failures of the tool are not thrown; they
  // come back inside the result, where the tests compare them.
  tools::McpToolResult call(Json arguments) { return testing::run(m_tool->call(std::move(arguments)), 60s); }
  // The bodies of the submissions the service received.
  std::vector<std::string> submitted() {
    std::vector<std::string> bodies;
    auto recorded = testing::fetch_json(m_peer->url("/__peer/requests"));
    if (!recorded) return bodies;
    for (const auto& call : *recorded) {
      // Submissions are the POST requests; status queries and the document download are GETs and
      // are left out.
      if (call["method"] == "POST") bodies.push_back(call["body"]);
    }
    return bodies;
  }

  // Members go in reverse order: the tool's reference first, then the peer, then the folder with
  // the peer's script.
  testing::TempDir m_files;
  std::optional<testing::PeerProcess> m_peer;
  std::shared_ptr<tools::McpTool> m_tool;
};

// Hints are accepted but ignored: with `language` set to `en` the result still says `zh`, and the
// submission is the same byte for byte.
TEST_F(AsrTranscribeToolTest, TheServicesTranscriptIsTheContentAndTheHintsChangeNothing) {
  const auto plain = call({{"audioSource", kToolAudio}});
  ASSERT_TRUE(plain.success) << plain.error.value_or("");
  // Sorted keys; the service's segments carry no speaker, so none has the key.
  EXPECT_EQ(plain.content->dump(),
            R"({"durationMs":3000,"language":"zh","segments":[{"endMs":1200,"startMs":100,"text":"Hello."},)"
            R"({"endMs":2900,"startMs":1300,"text":"Bye."}],"transcript":"Hello. Bye."})");
  // `other` is a key the tool does not know; it must not turn the call into a failure.
  const auto hinted = call({{"audioSource", kToolAudio}, {"language", "en"}, {"provider", "whisper"}, {"other", 1}});
  EXPECT_EQ(hinted, plain);
  const auto bodies = submitted();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0], bodies[1]);
  // A null `language` counts as absent, whereas a number there is refused in the next test.
  EXPECT_EQ(call({{"audioSource", kToolAudio}, {"language", nullptr}}), plain);
}

TEST_F(AsrTranscribeToolTest, ArgumentsAndSourcesItCannotUseFailInsideTheResult) {
  // This file exists, so it passes the lookup that stops `missing.wav` and reaches the refusal of
  // local files, which has a different message.
  testing::write_file(m_files.path() / "local.wav", "RIFF");
  // The first three cases fail while the arguments are read, with the prefix `Invalid input`; the
  // last two have valid arguments and fail on the source, with the prefix `Transcription failed`.
  const struct {
    Json arguments;
    std::string error;
  } cases[] = {
      {Json::object(), "Invalid input: missing field `audioSource`"},
      {{{"audioSource", 7}}, "Invalid input: invalid type: integer `7`, expected a string"},
      {{{"audioSource", kToolAudio}, {"language", 1}}, "Invalid input: invalid type: integer `1`, expected a string"},
      {{{"audioSource", (m_files.path() / "missing.wav").string()}},
       "Transcription failed: Invalid audio: Audio file not found: " + (m_files.path() / "missing.wav").string()},
      {{{"audioSource", (m_files.path() / "local.wav").string()}},
       "Transcription failed: Error: " + std::string(kDashScopeLocalFileRefused)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.arguments), tools::McpToolResult::failed(c.error)) << c.arguments.dump();
  }
  // None of the five cases may cost a request to the service.
  EXPECT_TRUE(submitted().empty());
}

}  // namespace
}  // namespace quorvil::batch_transcription
