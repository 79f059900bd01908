// The screenshot test through import_recording in developer mode: a short generated video is
// imported twice and replayed into each new meeting, the second time from the cached transcript;
// what is refused before a meeting exists; the options without developer mode; a video without
// speech, whose test meeting is kept and reviewed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "account/auth_state.h"
#include "account/token_store.h"
#include "recording_import/import_fixture.h"
#include "support/product_peer.h"
#include "visual/visual_fixtures.h"

namespace quorvil::recording_import {
namespace {

// Adds to the import fixture what a screenshot test needs: a generated clip with picture and
// sound, developer mode, a saved token and a product server that answers the screenshot decisions.
// The server is shared by the suite, and SetUp configures it again for each test.
class ScreenshotTestImportTest : public ImportRecordingTest {
 protected:
  static void SetUpTestSuite() { s_product = testing::start_suite_product_server(); }
  static void TearDownTestSuite() { s_product.reset(); }

  void SetUp() override {
    ImportRecordingTest::SetUp();
    ASSERT_TRUE(s_product);
    s_product->configure({{"routes",
                           {{"POST /api/screen-context/decide",
                             {{"status", 200},
                              {"body", R"({"visual_reference": 0.95, "change_request": 0, "selected_frame_ids": [0]})"}}}}}});
    clip = files.path() / "clip.mp4";
    // The test picture has no end of its own, so -t 3 sets the length. The clip is therefore 3000
    // ms long, the duration that the tests expect in the records.
    auto made = core::run_process({.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                            "testsrc=size=160x90:rate=10", "-f", "lavfi", "-i",
                                            "sine=frequency=300:duration=3", "-t", "3", "-pix_fmt", "yuv420p",
                                            clip.string()}},
                                  60s);
    ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error().message);
    // The flag is set on keys before set_keys runs; the test that turns developer mode off repeats
    // the two steps in this order.
    keys.dev_mode = true;
    set_keys(keys.asr.elevenlabs.ws_url, s_product->base_url());
    ASSERT_TRUE(harness.states().state<account::AuthState>().token_store->save("tok-test"));
    script->steps = {{ImportSummaryScript::Step::Answer, ""}};
    // With no title suggested by the summary, the meeting keeps the screenshot test name that the
    // import gave it.
    script->suggests_title = false;
  }

  // An empty options object is enough to ask for the test, and leaves its settings at their
  // defaults.
  Json test_import(const fs::path& file) { return import(file, Json{{"screenshotTestOptions", Json::object()}}); }
  fs::path visual_folder(const std::string& id) { return folder(id) / "data" / "visual-context"; }

  static inline std::unique_ptr<testing::ProductServer> s_product;
  fs::path clip;
};

// Both runs import the same clip but make separate meetings. A single upload for two imports shows
// that the second took its transcript from the cache, and the files of each meeting must say so
// too.
TEST_F(ScreenshotTestImportTest, TheSecondImportOfOneVideoReplaysItFromTheCachedTranscript) {
  use_batch_peer(Json::array({answer_of(200, testing::two_speaker_answer())}));
  std::vector<std::string> ids;
  for (int run = 0; run < 2; ++run) {
    const auto answer = test_import(clip);
    ASSERT_EQ(answer["success"], true) << answer.dump();
    ids.push_back(answer["data"]["id"]);
  }
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_EQ(batch->calls().size(), 1u);
  std::optional<std::string> key;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const auto record = read_json(folder(ids[run]) / "session.json");
    const std::string name = record["name"];
    // rfind with position 0 tests for a prefix. Exactly 8 bytes have to follow it, and their value
    // is not checked.
    EXPECT_EQ(name.rfind("clip \u00b7 screenshot test ", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("clip \u00b7 screenshot test ").size() + 8) << name;
    EXPECT_EQ(record["durationMs"], 3000);
    const auto input = read_json(visual_folder(ids[run]) / "replay-input.json");
    EXPECT_EQ(testing::json_keys(input),
              (std::vector<std::string>{"cacheHit", "cacheKey", "language", "sourceFile", "transcript", "version"}));
    EXPECT_EQ(input["cacheHit"], run == 1);
    EXPECT_EQ(input["sourceFile"], "clip.mp4");
    EXPECT_EQ(input["language"], "en");
    EXPECT_EQ(input["transcript"].size(), 2u);
    ASSERT_TRUE(input["cacheKey"].is_string());
    // The first run has nothing to compare with and just stores its key. The second must arrive at
    // the same one, or it could not have found the cached transcript.
    if (key) {
      EXPECT_EQ(input["cacheKey"], *key);
    }
    key = input["cacheKey"];
    const auto report = read_json(visual_folder(ids[run]) / "replay-report.json");
    EXPECT_EQ(report["durationMs"], 3000);
    EXPECT_EQ(report["sampledFrames"], 2);
    const auto cached = visual::fixtures::events_named(visual_folder(ids[run]), "import_transcript_cache");
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(cached[0], (Json{{"cacheKey", *key}, {"hit", run == 1}, {"lineCount", 2}, {"sessionId", ids[run]},
                               {"source", "batch_simulation"}}));
  }
  // The cache lies in the account's folder and not in a meeting's, which is what lets a second
  // meeting use it.
  EXPECT_TRUE(fs::exists(account_folder(7) / ".video-transcript-cache" / (*key + ".json")));
  bool simulated = false;
  // Other progress messages are sent as well, so one match is enough. The expected counts are read
  // from the first meeting's report, which ties the message to what was stored.
  for (const auto& progress : payloads("pipeline:progress")) {
    if (progress["message"] == "Screenshot simulation: 3 / 3 seconds \u00b7 " +
                                   std::string(read_json(visual_folder(ids[0]) / "replay-report.json")["requests"].dump()) +
                                   " decisions \u00b7 " +
                                   read_json(visual_folder(ids[0]) / "replay-report.json")["screenshots"].dump() +
                                   " captures") {
      simulated = true;
    }
  }
  EXPECT_TRUE(simulated);
}

TEST_F(ScreenshotTestImportTest, AFileWithoutVideoOrAnAccountIsRefusedBeforeAMeetingExists) {
  use_batch_peer(Json::array({answer_of(200, testing::two_speaker_answer())}));
  const auto events_before = errors().size();
  EXPECT_EQ(test_import(talk), (Json{{"success", false}, {"error", "Screenshot test mode requires a video track"}}));
  // The token is removed after the first refusal. The clip does have a video track, so the missing
  // account is the one reason left.
  ASSERT_TRUE(harness.states().state<account::AuthState>().token_store->remove());
  EXPECT_EQ(test_import(clip), (Json{{"success", false}, {"error", "Sign in to Quorvil to test screenshots"}}));
  EXPECT_TRUE(meeting_folders().empty());
  EXPECT_EQ(errors().size(), events_before);
  EXPECT_TRUE(batch->calls().empty());
}

TEST_F(ScreenshotTestImportTest, AnEmptyCurrentMeetingIsNotTakenOverAndWithoutDeveloperModeTheOptionsDoNothing) {
  use_batch_peer(Json::array({answer_of(200, testing::two_speaker_answer())}));
  ASSERT_TRUE(run_prepare_new());
  const auto prepared = meeting_folders();
  ASSERT_EQ(prepared.size(), 1u);
  const auto tested = test_import(clip);
  ASSERT_EQ(tested["success"], true) << tested.dump();
  // An ordinary import would take over this empty meeting, but a screenshot test makes its own.
  EXPECT_NE(tested["data"]["id"], prepared[0]);

  keys.dev_mode = false;
  set_keys(keys.asr.elevenlabs.ws_url, s_product->base_url());
  // The spoken file has no video and was refused in developer mode with these same options. That
  // it now succeeds shows that the video check is skipped along with the replay.
  const auto plain = test_import(talk);
  ASSERT_EQ(plain["success"], true) << plain.dump();
  EXPECT_FALSE(fs::exists(visual_folder(plain["data"]["id"]) / "replay-input.json"));
}

TEST_F(ScreenshotTestImportTest, AVideoWithoutSpeechKeepsItsMeetingAndHasItsScreenshotsReviewedFirst) {
  use_batch_peer(Json::array({answer_of(200, blank_answer())}));
  std::vector<std::string> reviewed;
  // The stage is replaced by one that notes the meeting's id and ends at once. It holds a
  // reference to reviewed, which outlives the import because test_import returns its answer within
  // this test.
  harness.states().state<recording::FinishStagesState>().stages.model.review_screenshots =
      [&reviewed](recording::ModelStageInput input) -> core::Task<void> {
    reviewed.push_back(input.session_id);
    co_return;
  };
  const auto answer = test_import(clip);
  ASSERT_EQ(answer["success"], true) << answer.dump();
  const std::string id = answer["data"]["id"];
  EXPECT_EQ(answer["data"]["state"], "ready");
  EXPECT_EQ(reviewed, std::vector<std::string>{id});
  // An ordinary import without speech is discarded at this point; a screenshot test is kept, as
  // its screenshots are the result.
  EXPECT_TRUE(payloads("session:discarded").empty());
  EXPECT_EQ(read_json(visual_folder(id) / "replay-report.json")["sampledFrames"], 2);
}

}  // namespace
}  // namespace quorvil::recording_import
