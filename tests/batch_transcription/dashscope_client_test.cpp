// The DashScope file transcription client against the fake service
// (tests/peers/dashscope_peer.py): the bytes it sends, the status queries, the download of
// the transcription document and every way a call can fail.
#include "batch_transcription/dashscope_client.h"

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

// The https scheme makes this a remote source. The same text is expected inside the submission
// body below.
constexpr const char* kAudio = "https://media.example/meeting.wav";

// Unlike a fixture with a fixed SetUp, this one starts nothing by itself: each test calls `serve`
// with its own script first, and `transcribe` and `calls` need the client and peer it leaves
// behind.
class DashScopeClientTest : public ::testing::Test {
 protected:
  // Starts the fake service with `script` and a client for it.
  void serve(const Json& script, std::optional<std::string> language = std::nullopt) {
    // The file name is the same on each call, so a later `serve` in one test overwrites the
    // earlier script before the next peer starts.
    const auto path = m_files / "dashscope-script.json";
    std::ofstream(path) << script.dump();
    auto peer = testing::PeerProcess::start("dashscope_peer.py", {"--script", path.string()});
    ASSERT_TRUE(peer) << peer.error().message;
    // Replaces the peer of an earlier call, which is destroyed here. The recorded requests
    // therefore start from nothing with each `serve`.
    m_peer.emplace(std::move(*peer));
    DashScopeOptions options;
    options.api_key = "sk-test";
    options.base_url = m_peer->url("");
    // Passed on unchanged, blanks included; splitting and trimming is the client's work and is
    // part of what the first test checks.
    options.language = std::move(language);
    // Without a pause the test that makes 120 status queries takes no waiting time.
    options.query_pause = 0ms;
    auto client = DashScopeClient::create(options);
    ASSERT_TRUE(client) << client.error().message;
    m_client = *client;
  }
  // Blocks until the client's task ends, for at most 60 s, and hands back its value or error for
  // the test to inspect.
  std::expected<AsrTranscript, AsrError> transcribe(std::string source = kAudio) {
    return testing::run(m_client->transcribe(std::move(source)), 60s);
  }
  // The requests the peer recorded, in the order the tests index them: submission first, then the
  // queries, then the document.
  Json calls() {
    auto recorded = testing::fetch_json(m_peer->url("/__peer/requests"));
    return recorded ? *recorded : Json::array();
  }
  // Headers are recorded as name and value pairs. The name is compared with its case as given, the
  // first match wins, and an absent header gives nullopt, so a test can also check that one was
  // not sent.
  static std::optional<std::string> header(const Json& call, std::string_view name) {
    for (const auto& pair : call["headers"]) {
      if (pair[0] == name) return pair[1].get<std::string>();
    }
    return std::nullopt;
  }
  // An accepted submission: the task exists but has not begun, so the client has to go on to
  // status queries.
  static Json submitted(std::string task_id = "task-1") {
    return Json{{"status", 200}, {"json", {{"output", {{"task_id", task_id}, {"task_status", "PENDING"}}}, {"request_id", "r-1"}}}};
  }
  // `extra` is merged into `output` last, so it can add keys such as `results` or replace the two
  // set here. `usage` is there as a key the client has to tolerate.
  static Json poll(std::string status, Json extra = Json::object()) {
    Json output = {{"task_id", "task-1"}, {"task_status", std::move(status)}};
    output.update(extra);
    return Json{{"status", 200}, {"json", {{"output", output}, {"usage", {{"duration", 3}}}}}};
  }
  // A finished task whose single result points at `url`. Tests pass `{base}/documents/d1` for a
  // document the peer serves, or another address to make the download fail.
  static Json finished_at(std::string url) {
    return poll("SUCCEEDED", {{"results", Json::array({{{"file_url", kAudio}, {"transcription_url", std::move(url)},
                                                          {"subtask_status", "SUCCEEDED"}}})}});
  }

  testing::TempDir m_files;
  // Optional because the peer needs a script before it can start, and `serve` may replace it
  // several times in one test.
  std::optional<testing::PeerProcess> m_peer;
  std::shared_ptr<DashScopeClient> m_client;
};

// Follows one call through all its steps and then checks each recorded request, since a wrong
// header or body could go unnoticed by a fake that answers from a script.
TEST_F(DashScopeClientTest, AFinishedTaskBecomesTheTranscript) {
  // The document has keys the client does not use, a sentence without times and a second channel.
  // None of these may fail the call.
  const Json document{{"file_url", kAudio},
                      {"properties", {{"audio_format", "wav"}}},
                      {"transcripts", Json::array({{{"channel_id", 0},
                                                   {"content_duration_in_milliseconds", 3000},
                                                   {"text", "Hello. Bye."},
                                                   {"sentences", Json::array({{{"begin_time", 100}, {"end_time", 1200}, {"text", "Hello."}, {"words", Json::array()}},
                                                                              {{"text", "Bye."}}})}},
                                                  {{"text", "second channel"}}})}};
  // The slash in the task id must be escaped when it goes into the query path. The three answers
  // also show that both RUNNING and PENDING lead to another query.
  serve(Json{{"submit", submitted("task/1")},
             {"polls", Json::array({poll("RUNNING"), poll("PENDING"), finished_at("{base}/documents/d1")})},
             {"documents", {{"d1", {{"json", document}}}}}},
        " en , zh");
  auto result = transcribe();
  ASSERT_TRUE(result) << result.error().display();
  // Only the first channel is used. The sentence without times gets 0 as its start and the content
  // duration, 3000, as its end. The language is the configured text as written, although the hints
  // sent to the service are trimmed.
  EXPECT_EQ(*result, (AsrTranscript{"Hello. Bye.", " en , zh",
                                    {{"Hello.", 100, 1200, std::nullopt}, {"Bye.", 0, 3000, std::nullopt}}, 3000}));

  const auto sent = calls();
  // One submission, three status queries and one document download.
  ASSERT_EQ(sent.size(), 5u) << sent.dump();
  EXPECT_EQ(sent[0]["method"], "POST");
  EXPECT_EQ(sent[0]["path"], "/api/v1/services/audio/asr/transcription");
  // The body is compared as text, so the order of the keys counts as well as their values.
  EXPECT_EQ(sent[0]["body"],
            R"({"model":"paraformer-v2","input":{"file_urls":["https://media.example/meeting.wav"]},"parameters":{"language_hints":["en","zh"]}})");
  EXPECT_EQ(header(sent[0], "Authorization"), "Bearer sk-test");
  EXPECT_EQ(header(sent[0], "Content-Type"), "application/json");
  EXPECT_EQ(header(sent[0], "X-DashScope-Async"), "enable");
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(sent[i]["method"], "GET");
    // The task id is one escaped path segment.
    EXPECT_EQ(sent[i]["raw_path"], "/api/v1/tasks/task%2F1");
    EXPECT_EQ(header(sent[i], "Authorization"), "Bearer sk-test");
  }
  // The document's address comes from the service's answer, so the API key must not be sent along
  // with the download.
  EXPECT_EQ(sent[4]["path"], "/documents/d1");
  EXPECT_FALSE(header(sent[4], "Authorization"));
}

// With no language configured, `parameters` is left out altogether and not sent empty. A
// transcript without sentences becomes one segment over the whole duration, here 0 to 900.
TEST_F(DashScopeClientTest, WithoutHintsTheBodyHasTwoKeysAndTheLanguageIsChinese) {
  serve(Json{{"submit", submitted()},
             {"polls", Json::array({finished_at("{base}/documents/d1")})},
             {"documents", {{"d1", {{"json", {{"transcripts", Json::array({{{"text", "只有一句"}, {"content_duration_in_milliseconds", 900}}})}}}}}}}});
  auto result = transcribe();
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(*result, (AsrTranscript{"只有一句", "zh", {{"只有一句", 0, 900, std::nullopt}}, 900}));
  EXPECT_EQ(calls()[0]["body"], R"({"model":"paraformer-v2","input":{"file_urls":["https://media.example/meeting.wav"]}})");
}

// The script holds one RUNNING answer, which the peer gives again for each query, so only the
// client's own limit can end this call.
TEST_F(DashScopeClientTest, ATaskThatNeverEndsIsQueriedAHundredAndTwentyTimes) {
  serve(Json{{"submit", submitted()}, {"polls", Json::array({poll("RUNNING")})}});
  auto result = transcribe();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "Transcription failed: Task task-1 timed out after 120 attempts");
  // 120 status queries and the submission before them; no document is fetched.
  EXPECT_EQ(calls().size(), 121u);
}

// Each case breaks one step of the call and checks the text a user would see. The cases follow the
// order of the steps: submission, query, results, document.
TEST_F(DashScopeClientTest, EveryFailureSaysWhere) {
  const Json done_empty = poll("SUCCEEDED", {{"results", Json::array()}});
  struct Case {
    const char* name;
    Json script;
    std::string display;  // the whole text, or its beginning when `prefix`
    // Set where the rest of the text comes from the JSON parser or the transport and its wording
    // is not fixed here.
    bool prefix = false;
  };
  // Some edges in the table: a `code` in an answer is an error even where the script sets no
  // status; status words are matched with their case; the first result decides, even if the second
  // has a document; absent `sentences` are fine, as an earlier test shows, but null is a parse
  // error.
  const std::vector<Case> cases = {
      {"refused key", {{"submit", {{"status", 401}, {"body", "bad key"}}}}, "Authentication failed: Invalid API key: bad key"},
      {"refused request", {{"submit", {{"status", 400}, {"json", {{"code", "InvalidParameter"}, {"message", "no url"}}}}}},
       "API error: InvalidParameter: no url"},
      {"code without message", {{"submit", {{"json", {{"code", "Throttling"}}}}}}, "API error: Throttling: "},
      {"failed at once", {{"submit", {{"json", {{"output", {{"task_id", "t"}, {"task_status", "FAILED"}}}}}}}},
       "Transcription failed: Task immediately failed (request_id: None)"},
      {"failed at once with a request id",
       {{"submit", {{"json", {{"output", {{"task_id", "t"}, {"task_status", "FAILED"}}}, {"request_id", "r-9"}}}}}},
       "Transcription failed: Task immediately failed (request_id: Some(\"r-9\"))"},
      {"no output", {{"submit", {{"json", Json::object()}}}}, "API error: No output in submit response"},
      {"unreadable answer", {{"submit", {{"body", "<html>"}}}}, "API error: Parse submit response: ", true},
      {"output without status", {{"submit", {{"json", {{"output", {{"task_id", "t"}}}}}}}},
       "API error: Parse submit response: missing field `task_status`"},
      {"refused query", {{"submit", submitted()}, {"polls", Json::array({{{"status", 429}, {"json", {{"code", "Throttling"}, {"message", "slow down"}}}}})}},
       "API error: Throttling: slow down"},
      {"query without output", {{"submit", submitted()}, {"polls", Json::array({{{"json", Json::object()}}})}},
       "API error: No output in poll response"},
      {"query without task id", {{"submit", submitted()}, {"polls", Json::array({{{"json", {{"output", {{"task_status", "RUNNING"}}}}}}})}},
       "API error: Parse poll response: missing field `task_id`"},
      {"task failed", {{"submit", submitted()}, {"polls", Json::array({poll("FAILED")})}}, "Transcription failed: Task task-1 failed"},
      {"status in lower case", {{"submit", submitted()}, {"polls", Json::array({poll("running")})}},
       "API error: Unexpected task status: running"},
      {"no results", {{"submit", submitted()}, {"polls", Json::array({done_empty})}},
       "Transcription failed: No results in completed task"},
      {"first result failed",
       {{"submit", submitted()},
        {"polls", Json::array({poll("SUCCEEDED", {{"results", Json::array({{{"subtask_status", "FAILED"}},
                                                                           {{"transcription_url", "{base}/documents/d1"}}})}})})}},
       "Transcription failed: FAILED: unknown error"},
      {"no document address", {{"submit", submitted()}, {"polls", Json::array({poll("SUCCEEDED", {{"results", Json::array({Json::object()})}})})}},
       "Transcription failed: No transcription_url"},
      {"a local document address", {{"submit", submitted()}, {"polls", Json::array({finished_at("file:///etc/hostname")})}},
       "Network error: Fetch transcription result: ", true},
      {"unreadable document",
       {{"submit", submitted()}, {"polls", Json::array({finished_at("{base}/documents/d1")})},
        {"documents", {{"d1", {{"json", {{"transcripts", Json::array({{{"text", "x"}, {"sentences", nullptr}}})}}}}}}}},
       "API error: Parse transcription result: invalid type: null, expected a sequence"},
      {"negative time",
       {{"submit", submitted()}, {"polls", Json::array({finished_at("{base}/documents/d1")})},
        {"documents", {{"d1", {{"json", {{"transcripts", Json::array({{{"text", "x"}, {"sentences", Json::array({{{"text", "x"}, {"begin_time", -1}}})}}})}}}}}}}},
       "API error: Parse transcription result: invalid value: integer `-1`, expected u64"},
  };
  for (const auto& c : cases) {
    // A new peer and client for each case, so no answer or request of one case reaches the next.
    serve(c.script);
    auto result = transcribe();
    ASSERT_FALSE(result) << c.name;
    const auto text = result.error().display();
    if (c.prefix) {
      EXPECT_TRUE(text.starts_with(c.display)) << c.name << ": " << text;
    } else {
      EXPECT_EQ(text, c.display) << c.name;
    }
  }
}

// No channel at all is a success with no segments. The language is then `unknown` and not the `zh`
// used when there is a transcript but no configured language.
TEST_F(DashScopeClientTest, AnEmptyDocumentIsAnEmptyTranscript) {
  serve(Json{{"submit", submitted()},
             {"polls", Json::array({finished_at("{base}/documents/d1")})},
             {"documents", {{"d1", {{"json", {{"transcripts", Json::array()}}}}}}}});
  auto result = transcribe();
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(*result, (AsrTranscript{"", "unknown", {}, 0}));
}

// The script would accept a submission, so the empty request list at the end shows that the client
// stopped by itself and was not turned away by the peer.
TEST_F(DashScopeClientTest, LocalPathsAreRefusedWithoutARequest) {
  serve(Json{{"submit", submitted()}});
  const auto file = m_files / "meeting.wav";
  std::ofstream(file) << "RIFF";
  auto existing = transcribe(file.string());
  ASSERT_FALSE(existing);
  // The whole error is compared and not just its text, which pins the kind `Other` as well.
  EXPECT_EQ(existing.error(), (AsrError{AsrError::Kind::Other, std::string(kDashScopeLocalFileRefused)}));
  // The scheme is compared as written.
  auto capitals = transcribe("HTTPS://media.example/meeting.wav");
  ASSERT_FALSE(capitals);
  EXPECT_EQ(capitals.error().display(), "Invalid audio: Audio file not found: HTTPS://media.example/meeting.wav");
  EXPECT_TRUE(calls().empty());
}

// Empty pieces are kept, so `en,,zh` gives three hints and an empty string gives one empty hint.
// An absent language, which sends no hints, is therefore not the same as an empty one.
TEST(DashScopeLanguageHints, SplitAtEveryCommaAndTrimmed) {
  EXPECT_EQ(dashscope_language_hints(" en , zh"), (std::vector<std::string>{"en", "zh"}));
  EXPECT_EQ(dashscope_language_hints("en,,zh"), (std::vector<std::string>{"en", "", "zh"}));
  EXPECT_EQ(dashscope_language_hints(""), (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace quorvil::batch_transcription
