// Importing a recording from the chat window under a private X server: the open panel (its
// answer given by the test), the import against the fake batch speech service, and the ready
// meeting in the meetings list, also when another meeting became the current one while it ran;
// in developer mode a short generated video imported as the screenshot test, its replay held at
// its first decision while the progress is pictured, and the meeting opened with the replayed
// screenshot placed by the final review.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "account/auth_state.h"
#include "account/token_store.h"
#include "core/process.h"
#include "support/file_panel_answers.h"
#include "support/net_helpers.h"
#include "support/peer_process.h"
#include "support/profile_peer.h"
#include "support/pulse_server.h"
#include "support/scoped_env.h"
#include "sessions/session_preparation.h"
#include "support/meeting_window_fixture.h"
#include "support/wait.h"
#include "support/web_view_picture.h"
#include "visual/visual_references.h"
#include "visual_commands/review_fixture.h"

namespace quorvil::sessions {
namespace {

using namespace std::chrono_literals;
using core::Json;

const char* kImportedRows =
    "return [...document.querySelectorAll('.meetings-row')].map(r => [r.querySelector('.meetings-title').textContent, "
    "r.querySelector('.meetings-state').textContent]);";

class ImportRecordingWindowTest : public MeetingWindowTest {
 protected:
  void SetUp() override {
    MeetingWindowTest::SetUp();
    if (IsSkipped()) return;
    prepare_import(Json::array({Json{{"json", testing::two_speaker_answer()}}}));
  }
  // The spoken file, the batch service answering `answers`, and the open panel choosing the file.
  void prepare_import(const Json& answers) {
    talk = m_files.path() / "talk.MP3";
    const auto wav = m_files.path() / "talk.wav";
    auto spoken = testing::speak_into_wav(wav, "The roadmap ships in October.");
    ASSERT_TRUE(spoken) << spoken.error().message;
    auto encoded = core::run_process({.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", wav.string(),
                                               "-c:a", "libmp3lame", "-f", "mp3", talk.string()}},
                                     60s);
    ASSERT_TRUE(encoded && encoded->status.success());
    use_batch_peer(answers);
    testing::answer_file_panel(host->states(), "Select audio file", talk);
  }

  std::filesystem::path talk;
};

TEST_F(ImportRecordingWindowTest, APickedFileBecomesAReadyMeetingInTheList) {
  ASSERT_TRUE(host->open_shown("chatbot", {120, 60}));
  ASSERT_TRUE(host->shows("chatbot", "return document.querySelector('.import-recording-start')?.textContent ?? null;",
                          "Import a recording"));
  ASSERT_TRUE(host->click("chatbot", ".import-recording-start"));
  EXPECT_TRUE(host->shows("chatbot", kImportedRows, Json::array({Json::array({"talk", "Ready"})}), 120s));
  EXPECT_TRUE(host->shows("chatbot", "return document.querySelector('.import-recording-start').disabled;", false));
  ASSERT_EQ(m_peer->calls().size(), 1u);
  EXPECT_EQ(m_peer->calls()[0]["file"]["content_type"], "audio/mpeg");
  // A failure of the summary step (this key file names no relay token) is read and closed
  // first: its dialog lies over the list.
  for (int shown = 0; shown < 5 && host->eval("chatbot", "return !!document.querySelector('.error-dismiss');").value_or(false) == true;
       ++shown) {
    ASSERT_TRUE(host->click("chatbot", ".error-dismiss"));
  }
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "import-recording", {".import-recording-start", ".meetings-row"}));
  (void)host->shell().close_window("chatbot");
}

// The batch service holds its answer until the test lets it go.
class HeldImportWindowTest : public ImportRecordingWindowTest {
 protected:
  void SetUp() override {
    MeetingWindowTest::SetUp();
    if (IsSkipped()) return;
    release = m_files.path() / "release";
    prepare_import(Json::array({Json{{"json", testing::two_speaker_answer()}, {"hold_until", release.string()}}}));
  }
  std::filesystem::path release;
};

// "New Session" from the widget menu while the import runs makes another meeting the current
// one: the list still shows the imported meeting ready once it is.
TEST_F(HeldImportWindowTest, TheListFollowsAnImportThatIsNoLongerTheCurrentMeeting) {
  ASSERT_TRUE(host->open_shown("chatbot", {120, 60}));
  ASSERT_TRUE(host->click("chatbot", ".import-recording-start"));
  EXPECT_TRUE(host->shows("chatbot", kImportedRows, Json::array({Json::array({"talk", "Processing"})}), 120s));
  ASSERT_TRUE(testing::wait_until([&] { return m_peer->calls().size() == 1; }, 60s));
  const host::AppHandle app{&host->shell(), &host->states()};
  auto prepared = core::Runtime::global().block_on(
      prepare_new_session(std::nullopt, host->states().state<SessionManagerState>(), app), 30s);
  ASSERT_TRUE(prepared && prepared->success);
  std::ofstream(release) << "go";
  EXPECT_TRUE(host->shows("chatbot", "return document.querySelector('.import-recording-start').disabled;", false, 120s));
  EXPECT_TRUE(host->shows("chatbot", kImportedRows, Json::array({Json::array({"talk", "Ready"})})));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "import-followed-in-list", {".meetings-row"}));
  (void)host->shell().close_window("chatbot");
}

// The product server holds the screen-context decisions until the test lets them through, and
// the final review's profile fetch until the test has scripted the verdicts on the screenshots
// the replay kept.
class ScreenshotTestImportWindowTest : public MeetingWindowTest {
 protected:
  void SetUp() override {
    MeetingWindowTest::SetUp();
    if (IsSkipped()) return;
    // The visual-context commands find meetings under the configured sessions root.
    m_env.set("QUORVIL_SESSIONS_DIR", (dir() / "sessions").string());
    clip = m_files.path() / "clip.mp4";
    auto made = core::run_process({.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                            "testsrc=size=320x180:rate=10", "-f", "lavfi", "-i",
                                            "sine=frequency=300:duration=6", "-t", "6", "-pix_fmt", "yuv420p",
                                            clip.string()}},
                                  60s);
    ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error().message);
    product.emplace(testing::start_profile_peer());
    script_product({{"hold", "review"}}, Json::array());
    use_batch_peer(Json::array({Json{{"json", testing::two_speaker_answer()}}}), [this](settings::ApiKeysConfig& keys) {
      keys.dev_mode = true;
      keys.asr.elevenlabs.server_base_url = product->url("");
      // The meeting's model jobs go through the same server, which knows only the review's.
      keys.opencode.use_velterand_server = true;
      keys.opencode.server_base_url = product->url("");
      keys.opencode.user_token = "relay-token";
    });
    ASSERT_TRUE(host->states().state<account::AuthState>().token_store->save("tok-test"));
    testing::answer_file_panel(host->states(), "Select audio file", clip);
  }
  void TearDown() override {
    (void)host->states().state<account::AuthState>().token_store->remove();
    MeetingWindowTest::TearDown();
  }

  // Decisions held under "decide" that keep the first frame; the profile fetch answered with
  // `profiles` added; the review relay answering every image of `images` relevant after the
  // first sentence.
  void script_product(const Json& profiles, const Json& images) {
    const Json decision{{"visual_reference", 0.95}, {"change_request", 0}, {"selected_frame_ids", Json::array({0})}};
    const Json credit{{"walletCredits", 100}, {"remainQuota", 100}, {"unlimitedQuota", false}};
    Json profile = testing::relay_profile_json("vision-1");
    profile["protocol"] = "responses";
    Json document{{"json", testing::profile_document_json({{"image_review", profile}})}};
    document.update(profiles);
    Json reviews = Json::array();
    for (const auto& image : images) {
      reviews.push_back({{"image_file", image}, {"relevance", "relevant"}, {"duplicate_of", nullptr}, {"position", 1},
                         {"reason", "the test picture"}});
    }
    const Json verdicts{{"status", "completed"},
                        {"output", {{{"type", "message"}, {"role", "assistant"},
                                     {"content", {{{"type", "output_text"}, {"text", Json{{"reviews", reviews}}.dump()}}}}}}}};
    testing::script_peer(*product, {{"/api/screen-context/decide", {{{"json", decision}, {"hold", "decide"}}}},
                                    {"/api/auth/check", {{{"json", credit}}}},
                                    {"/api/model-job-profiles", {document}},
                                    {visual_commands::fixtures::image_review_relay_path("responses"), {{{"json", verdicts}}}}});
  }
  // The screenshot files the replay kept for the meeting.
  Json kept_images(const std::string& id) {
    const auto references = visual::load_visual_references(data(id) / "visual-context");
    EXPECT_TRUE(references) << references.error().message;
    std::set<std::string> files;
    for (const auto& reference : references.value_or(std::vector<visual::VisualReference>{})) files.insert(reference.image_file);
    return Json(files);
  }

  std::filesystem::path clip;
  std::optional<testing::PeerProcess> product;
  testing::ScopedEnv m_env;
};

TEST_F(ScreenshotTestImportWindowTest, AVideoImportedAsTheScreenshotTestShowsItsSimulationAndScreenshots) {
  ASSERT_TRUE(host->open_shown("chatbot", {120, 60}));
  ASSERT_TRUE(host->shows("chatbot", "return document.querySelector('.import-screenshot-test-toggle') !== null;", true));
  ASSERT_TRUE(host->click("chatbot", ".import-screenshot-test-toggle"));
  ASSERT_TRUE(host->shows("chatbot", "return document.querySelector('.import-screenshot-test-options') !== null;", true));
  ASSERT_TRUE(host->click("chatbot", ".import-recording-start"));
  EXPECT_TRUE(host->shows(
      "chatbot",
      "return (document.querySelector('.import-progress')?.textContent ?? '').includes('Screenshot simulation: 0 / 6 seconds');",
      true, 120s));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "import-screenshot-simulation", {".import-recording", ".import-progress"}));
  const auto id = host->eval("chatbot", "return document.querySelector('.meetings-row')?.dataset.meetingId ?? null;");
  ASSERT_TRUE(id && id->is_string());
  testing::release_held_answers(*product, "decide");
  // The review asks for its profile once the replay has kept its screenshots.
  ASSERT_TRUE(testing::wait_until([&] {
    const auto paths = testing::peer_paths(*product);
    return std::find(paths.begin(), paths.end(), "/api/model-job-profiles") != paths.end();
  }, 120s));
  const Json images = kept_images(*id);
  ASSERT_FALSE(images.empty());
  script_product(Json::object(), images);
  testing::release_held_answers(*product, "review");
  const std::string title =
      "return [...document.querySelectorAll('.meetings-row')].map(r => "
      "r.querySelector('.meetings-title').textContent.startsWith('clip \u00b7 screenshot test ') + ' ' + "
      "r.querySelector('.meetings-state').textContent);";
  EXPECT_TRUE(host->shows("chatbot", title, Json::array({"true Ready"}), 120s));
  for (int shown = 0; shown < 5 && host->eval("chatbot", "return !!document.querySelector('.error-dismiss');").value_or(false) == true;
       ++shown) {
    ASSERT_TRUE(host->click("chatbot", ".error-dismiss"));
  }
  ASSERT_TRUE(host->click("chatbot", ".meetings-row"));
  EXPECT_TRUE(host->shows("chatbot", "return document.querySelector('[data-testid=\"screenshot-test-report\"]') !== null;",
                          true, 60s));
  // The reviewed screenshot is placed after the first sentence, its picture read once in view.
  const std::string shot = ".transcript-chunk button[aria-label^=\"Screenshot \"][data-visual-image-file=" +
                           images[0].dump() + "]";
  EXPECT_TRUE(host->shows("chatbot", "const b = document.querySelector(" + Json(shot).dump() + "); "
                          "return b?.closest('.transcript-chunk').querySelector('.transcript-text > span')?.childNodes[0].textContent ?? null;",
                          "Hello there."));
  EXPECT_TRUE(host->shows("chatbot", "document.querySelector(" + Json(shot).dump() + ")?.scrollIntoView({block: 'center'}); "
                          "const i = document.querySelector(" + Json(shot + " img").dump() + "); "
                          "return !!i && i.complete && i.naturalWidth === 320;", true, 60s));
  const auto line = host->eval("chatbot", "return document.querySelector(" + Json(shot).dump() + ").dataset.visualTranscriptId;");
  ASSERT_TRUE(line && line->is_string());
  const std::string chunk = ".transcript-chunk[data-transcript-id=" + line->dump() + "]";
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "import-screenshot-test-meeting",
                                {"[data-testid=\"screenshot-test-report\"]", chunk}));
  (void)host->shell().close_window("chatbot");
}

}  // namespace
}  // namespace quorvil::sessions
