// Naming the speakers of a finished meeting in the chat window under a private X server: the
// Speakers panel lists the meeting's two speakers, a rename shows the new name on the lines and
// in the summary (also in a later process), a name too long is refused on screen, and a rename
// made meanwhile by another caller is refused with its sentence before the panel reads the
// names again. Signed out, the panel asks for a sign-in instead.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/process.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "speaker_evidence/speaker_history_signing.h"
#include "speaker_evidence/speaker_state.h"
#include "settings/product_server_override.h"
#include "support/child_output.h"
#include "support/meeting_window_fixture.h"
#include "support/scoped_env.h"
#include "support/speaker_names_meeting.h"
#include "support/wait.h"
#include "support/web_view_picture.h"

namespace quorvil::sessions {
namespace speaker_names_page_test {

using core::Json;

constexpr const char* kMeeting = "2026-03-12_100000";
constexpr const char* kRestartDir = "QV_SPEAKER_NAMES_RESTART_DIR";
constexpr const char* kIdentitiesChanged =
    "Invalid path: Speaker identities changed. Reopen the naming control and try again.";

class SpeakerNamesPageTest : public SignedInMeetingWindowTest {
 protected:
  void SetUp() override {
    SignedInMeetingWindowTest::SetUp();
    if (IsSkipped()) return;
    m_env.set("QUORVIL_SESSIONS_DIR", (dir() / "sessions").string());
    speaker_evidence::install_speaker_history_secrets(std::make_shared<platform::MemorySecretStore>(), "com.quorvil.test");
    seed_meeting();
  }
  void TearDown() override {
    speaker_evidence::install_speaker_history_secrets(nullptr, "");
    SignedInMeetingWindowTest::TearDown();
  }

  // The finished meeting of two speakers taking turns, its summary naming the first; listed
  // as a recorded meeting.
  void seed_meeting() {
    ASSERT_TRUE(testing::seed_speaker_meeting(root(), kMeeting));
    auto record = storage::load_session_metadata(root(), kMeeting);
    ASSERT_TRUE(record) << record.error().message();
    record->meeting = storage::MeetingMetadata{"live", record->created_at, record->created_at, std::nullopt};
    ASSERT_TRUE(storage::save_session_metadata(root(), *record));
  }

  void open_meeting() {
    auto shown = host->open_shown("chatbot", {120, 60});
    ASSERT_TRUE(shown) << shown.error().message;
    click(std::string("[data-meeting-id=\"") + kMeeting + "\"]");
    ASSERT_TRUE(shows("return document.querySelectorAll('.speaker-name-row').length;", 2));
  }

  // Types `text` into the name field of `speaker` and presses its Save.
  void rename(const std::string& speaker, const std::string& text) {
    const std::string row = "document.querySelector('.speaker-name-row[data-speaker-id=\"" + speaker + "\"]')";
    auto typed = host->eval("chatbot", "const input = " + row + ".querySelector('[data-testid=speaker-name-input]');"
                            "const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;"
                            "set.call(input, " + Json(text).dump() + ");"
                            "input.dispatchEvent(new Event('input', {bubbles: true})); return input.value;");
    ASSERT_TRUE(typed) << typed.error().message;
    ASSERT_EQ(*typed, text);
    click(".speaker-name-row[data-speaker-id=\"" + speaker + "\"] [data-testid=speaker-name-save]");
  }

  void picture(const std::string& name, const std::vector<std::string>& selectors) {
    EXPECT_TRUE(testing::wait_until([&] { return static_cast<bool>(testing::pictured(*host, "chatbot", name, selectors)); }))
        << testing::pictured(*host, "chatbot", name, selectors).message();
  }

  // The refusal above the meeting, then the panel under it.
  void picture_refusal(const std::string& name) {
    (void)host->eval("chatbot", "document.querySelector('[data-testid=meeting-action-error]').scrollIntoView({block: 'start'}); return 1;");
    picture(name, {"[data-testid=meeting-action-error]"});
    (void)host->eval("chatbot", kShowPanel);
    picture(name + "-panel", {".speaker-name-row"});
  }

  static constexpr const char* kShowPanel =
      "document.querySelector('[data-testid=speaker-names-panel]').scrollIntoView({block: 'start'}); return 1;";
  testing::ScopedEnv m_env;
};

const char* kRows = "return [...document.querySelectorAll('.speaker-name-shown')].map(s => s.textContent);";
const char* kSpeakers = "return [...document.querySelectorAll('.meetings-line .meetings-speaker')].map(s => s.textContent);";
const char* kNote = "return [...document.querySelectorAll('.meetings-note p')].map(p => p.textContent);";
const char* kSources = "return [...document.querySelectorAll('.meetings-citation')].map(c => c.textContent);";
const char* kActionError = "return document.querySelector('[data-testid=meeting-action-error]')?.textContent ?? null;";

TEST_F(SpeakerNamesPageTest, ARenameReachesLinesAndSummaryAndARefusalIsShownWithItsSentence) {
  // The meeting as finished: the provider's labels on the lines and in the summary.
  ASSERT_NO_FATAL_FAILURE(open_meeting());
  EXPECT_TRUE(shows(kRows, Json::array({"speaker_0", "speaker_1"})));
  EXPECT_TRUE(shows(kSpeakers, Json::array({"speaker_0", "speaker_1", "speaker_0", "speaker_1"})));
  EXPECT_TRUE(shows(kNote, Json::array({"Speaker 1 agreed to ship the budget."})));
  (void)host->eval("chatbot", kShowPanel);
  picture("speaker-names-before-rename", {".speaker-name-row", ".meetings-line"});

  // "speaker_0" becomes Ann everywhere, and on disk.
  ASSERT_NO_FATAL_FAILURE(rename("speaker_0", "Ann"));
  EXPECT_TRUE(shows(kRows, Json::array({"Ann", "speaker_1"})));
  EXPECT_TRUE(shows(kSpeakers, Json::array({"Ann", "speaker_1", "Ann", "speaker_1"})));
  EXPECT_TRUE(shows(kNote, Json::array({"Ann agreed to ship the budget."})));
  EXPECT_TRUE(shows(kSources, Json::array({"Ann agreed to ship 1."})));
  EXPECT_TRUE(shows(kActionError, nullptr));
  EXPECT_NE(read(folder(kMeeting) / "summary.md").find("Ann agreed to ship the budget."), std::string::npos);
  (void)host->eval("chatbot", kShowPanel);
  picture("speaker-names-renamed", {".speaker-name-row", ".meetings-line"});
  (void)host->eval("chatbot", "document.querySelector('.meetings-summary').scrollIntoView({block: 'start'}); return 1;");
  picture("speaker-names-renamed-summary", {".meetings-note"});

  // A name of 121 characters is refused on screen; nothing changes.
  ASSERT_NO_FATAL_FAILURE(rename("speaker_1", std::string(121, 'x')));
  EXPECT_TRUE(shows(kActionError, "Invalid path: Enter a speaker name between 1 and 120 characters without line breaks."));
  EXPECT_TRUE(shows(kSpeakers, Json::array({"Ann", "speaker_1", "Ann", "speaker_1"})));
  picture_refusal("speaker-names-too-long");

  // Another caller names the second speaker Sam with the revision the panel holds (1); the
  // panel's own rename with that revision is then refused, and it reads the names again.
  auto other = host->eval("chatbot", fmt::format(
      "return await window.__QUORVIL_IPC__.invoke('assign_speaker_names', {{sessionId: '{}', expectedUserId: {},"
      " expectedRevision: 1, edits: [{{identity: {{attemptId: '{}', providerSpeakerId: 'speaker_1'}}, name: 'Sam'}}]}})"
      ".then(view => view.revision, error => String(error));",
      kMeeting, kUser, testing::kSecondSpeaker.attempt_id));
  ASSERT_TRUE(other) << other.error().message;
  EXPECT_EQ(*other, 2);
  ASSERT_NO_FATAL_FAILURE(rename("speaker_0", "Ann Lee"));
  EXPECT_TRUE(shows(kActionError, kIdentitiesChanged));
  EXPECT_TRUE(shows(kRows, Json::array({"Ann", "Sam"})));
  EXPECT_TRUE(shows(kSpeakers, Json::array({"Ann", "Sam", "Ann", "Sam"})));
  picture_refusal("speaker-names-changed-meanwhile");

  // The reloaded panel renames with the revision it read.
  ASSERT_NO_FATAL_FAILURE(rename("speaker_0", "Ann Lee"));
  EXPECT_TRUE(shows(kRows, Json::array({"Ann Lee", "Sam"})));
  EXPECT_TRUE(shows(kActionError, nullptr));
  (void)host->shell().close_window("chatbot");

  // The window opened again reads the names from disk.
  ASSERT_NO_FATAL_FAILURE(open_meeting());
  EXPECT_TRUE(shows(kSpeakers, Json::array({"Ann Lee", "Sam", "Ann Lee", "Sam"})));
  EXPECT_TRUE(shows(kNote, Json::array({"Ann Lee agreed to ship the budget."})));
  (void)host->eval("chatbot", kShowPanel);
  picture("speaker-names-reopened", {".speaker-name-row", ".meetings-line"});
  (void)host->shell().close_window("chatbot");

  // So does a later process.
  testing::TempDir work;
  testing::write_file(work / "account-folder", account_folder(kUser).string());
  auto options = testing::disabled_test_child("SpeakerNamesRestartChild.DISABLED_ReadsTheMeeting",
                                               {{kRestartDir, work.path().string()}});
  options.pipe_stdout = false;
  auto child = core::ChildProcess::spawn(options);
  ASSERT_TRUE(child) << child.error().message;
  auto status = child->wait_for(std::chrono::seconds(60));
  if (!status) status = child->terminate(std::chrono::seconds(2));
  EXPECT_TRUE(status->success());
  EXPECT_EQ(testing::read_file(work / "speakers.json"), R"(["Ann Lee","Sam","Ann Lee","Sam"])");
  EXPECT_NE(testing::read_file(work / "summary.md").find("Ann Lee agreed to ship the budget."), std::string::npos);
}

TEST_F(SpeakerNamesPageTest, SignedOutThePanelAsksForASignIn) {
  ASSERT_TRUE(host->states().state<account::AuthState>().token_store->remove());
  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  click(std::string("[data-meeting-id=\"") + kMeeting + "\"]");
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=speaker-names-unavailable]')?.textContent ?? null;",
                    "Sign in to name this meeting's speakers."));
  EXPECT_TRUE(shows("return document.querySelectorAll('.speaker-name-row').length;", 0));
  EXPECT_TRUE(shows(kSpeakers, Json::array({"speaker_0", "speaker_1", "speaker_0", "speaker_1"})));
  (void)host->eval("chatbot", kShowPanel);
  picture("speaker-names-signed-out", {"[data-testid=speaker-names-panel]"});
  (void)host->shell().close_window("chatbot");
}

// Run by ARenameReachesLinesAndSummaryAndARefusalIsShownWithItsSentence: reads the meeting's
// speaker state and writes its lines' speakers and its summary.
TEST(SpeakerNamesRestartChild, DISABLED_ReadsTheMeeting) {
  const char* dir = std::getenv(kRestartDir);
  ASSERT_NE(dir, nullptr) << "runs inside SpeakerNamesPageTest";
  const std::filesystem::path work(dir);
  const auto root = storage::StorageRoot::account(MeetingStoreTest::kUser, testing::read_file(work / "account-folder"));
  storage::set_active_account_scope(MeetingStoreTest::kUser);
  speaker_evidence::install_speaker_history_secrets(std::make_shared<platform::MemorySecretStore>(), "com.quorvil.test");
  auto state = speaker_evidence::load_speaker_state(root, kMeeting);
  ASSERT_TRUE(state) << state.error().message();
  Json speakers = Json::array();
  for (const auto& l : state->lines) speakers.push_back(l.speaker.value_or(""));
  testing::write_file(work / "speakers.json", speakers.dump());
  testing::write_file(work / "summary.md", state->summary_text.value_or(""));
}

}  // namespace speaker_names_page_test
}  // namespace quorvil::sessions
