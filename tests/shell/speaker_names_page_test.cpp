// Naming the speakers of a finished meeting in the chat window under a private X server: the
// Speakers panel lists the meeting's two speakers, a rename shows the new name on the lines and
// in the summary (also in a later process), a name too long is refused on screen, and a rename
// made meanwhile by another caller is refused with its sentence before the panel reads the
// names again. After a rename, Regenerate has the program's agent server write the summary
// again with the new name, and a refused answer leaves the summary's files as they were. Signed
// out, the panel asks for a sign-in instead.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "agent/opencode_agent_service.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "speaker_evidence/speaker_history_signing.h"
#include "speaker_evidence/speaker_state.h"
#include "settings/product_server_override.h"
#include "support/child_output.h"
#include "support/meeting_window_fixture.h"
#include "support/profile_peer.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/speaker_names_meeting.h"
#include "support/wait.h"
#include "support/web_view_picture.h"

namespace quorvil::sessions {
namespace speaker_names_page_test {

namespace fs = std::filesystem;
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
    ASSERT_TRUE(testing::seed_speaker_meeting(root(), kMeeting, {.recorded = true}));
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
  EXPECT_TRUE(testing::child_succeeds(options));
  EXPECT_EQ(testing::read_file(work / "speakers.json"), R"(["Ann Lee","Sam","Ann Lee","Sam"])");
  EXPECT_NE(testing::read_file(work / "summary.md").find("Ann Lee agreed to ship the budget."), std::string::npos);
}

// The same meeting, whose summary the program's agent server writes again through the fake
// model behind the product server's relay.
class SpeakerSummaryRegenerationPageTest : public SpeakerNamesPageTest {
 protected:
  void SetUp() override {
    SpeakerNamesPageTest::SetUp();
    if (IsSkipped()) return;
    m_env.set("OPENCODE_PROMPTS_DIR", (fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts").string());
    use_relay_model(m_model);
  }
  void TearDown() override {
    if (host) testing::run(agent::process_sidecar_manager()->stop_all_sidecars(), std::chrono::seconds(60));
    settings::install_self_check_api_keys(std::nullopt);
    SpeakerNamesPageTest::TearDown();
  }

  // The bytes of the summary's files, none for a missing one.
  std::vector<std::optional<std::string>> summary_files() const {
    std::vector<std::optional<std::string>> bytes;
    for (const char* name : {"summary.md", "data/notes.json", "data/summary_citations.json", "data/summary_document.json",
                             "data/summary_speaker_revision.json"}) {
      const fs::path path = folder(kMeeting) / name;
      bytes.push_back(fs::exists(path) ? std::optional(read(path)) : std::nullopt);
    }
    return bytes;
  }
  // Whether the regeneration prompt reached the model holding `text`.
  bool model_asked_with(const std::string& text) {
    for (const auto& message : testing::last_user_messages(m_model)) {
      if (message.find(kRegenerationMark) != std::string::npos && message.find(text) != std::string::npos) return true;
    }
    return false;
  }

  static constexpr std::string_view kRegenerationMark = "The speakers of this meeting have been named again";
  testing::PeerProcess m_model = testing::start_profile_peer();
};

const char* kProgress = "return document.querySelector('[data-testid=regenerate-summary-progress]')?.textContent ?? null;";

TEST_F(SpeakerSummaryRegenerationPageTest, ARenamedMeetingsSummaryIsWrittenAgainWithTheNewName) {
  const std::string bullet = summary::speaker_reference_tag(testing::kFirstSpeaker) + " will ship the budget on Friday.";
  const Json citations = {{"items", Json::array({{{"bullet", bullet}, {"utterances", Json::array({"U001"})}}})}};
  testing::script_replies(m_model, Json::array({{{"contains", std::string(kRegenerationMark)},
                                                 {"text", "<summary>\n## Decisions\n- " + bullet + "\n</summary>\n<citations>" +
                                                              citations.dump() + "</citations>"},
                                                 {"hold", "summary"}}}));
  ASSERT_NO_FATAL_FAILURE(open_meeting());
  ASSERT_NO_FATAL_FAILURE(rename("speaker_0", "Ann"));
  ASSERT_TRUE(shows(kNote, Json::array({"Ann agreed to ship the budget."})));
  // Opening the meeting warms its agent session; the job starts once that has settled, so the
  // two starts of the agent server never race each other on a loaded machine.
  ASSERT_TRUE(testing::wait_until(
      [&] { return read(folder(kMeeting) / "session.json").find("opencodeSessionId") != std::string::npos; },
      std::chrono::seconds(120)));

  // The model holds its answer: the control says what runs; the transcript it was given names Ann.
  click("[data-testid=regenerate-summary-button]");
  EXPECT_TRUE(shows(kProgress, "Writing the summary again…"));
  ASSERT_TRUE(testing::wait_until([&] { return model_asked_with(summary::speaker_reference_tag(testing::kFirstSpeaker) + " Ann") || !host->eval("chatbot", kActionError).value_or(Json()).is_null(); },
                                  std::chrono::seconds(120)));
  ASSERT_TRUE(shows(kActionError, nullptr));
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=regenerate-summary-button]').disabled;", true));
  (void)host->eval("chatbot", "document.querySelector('.meetings-summary').scrollIntoView({block: 'start'}); return 1;");
  picture("speaker-summary-regenerating", {"[data-testid=regenerate-summary-progress]", ".meetings-note"});
  testing::release_held_answers(m_model, "summary");

  // The one new note names Ann (with the template's action items, none), its source too, and
  // summary.md is the note.
  const Json regenerated = Json::array({"Ann will ship the budget on Friday.", "None."});
  EXPECT_TRUE(host->shows("chatbot", kNote, regenerated, std::chrono::seconds(120)));
  EXPECT_TRUE(shows(kProgress, nullptr));
  EXPECT_TRUE(shows(kActionError, nullptr));
  EXPECT_TRUE(shows(kSources, Json::array({"Ann will ship the budget on Friday."})));
  EXPECT_EQ(read(folder(kMeeting) / "summary.md"),
            "## Decisions\n- Ann will ship the budget on Friday.\n\n## Action Items\n\n- None.\n");
  (void)host->eval("chatbot", "document.querySelector('.meetings-summary').scrollIntoView({block: 'start'}); return 1;");
  picture("speaker-summary-regenerated", {".meetings-note", ".meetings-citation"});

  // An answer without its summary is refused on screen; the summary's files stay as they were.
  const auto before = summary_files();
  testing::script_replies(m_model, Json::array({{{"contains", std::string(kRegenerationMark)},
                                                 {"text", "<citations>" + citations.dump() + "</citations>"}}}));
  click("[data-testid=regenerate-summary-button]");
  EXPECT_TRUE(host->shows("chatbot", kActionError, "The summary answer had no <summary> section.", std::chrono::seconds(120)));
  EXPECT_TRUE(shows(kProgress, nullptr));
  EXPECT_TRUE(shows(kNote, regenerated));
  EXPECT_EQ(summary_files(), before);
  picture_refusal("speaker-summary-regeneration-refused");
  (void)host->shell().close_window("chatbot");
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
