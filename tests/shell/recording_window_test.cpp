// A recording as a person runs it under a private X server: the widget's record button
// starts capture from the fake audio source, the chat window shows the lines of the fake
// realtime speech service as they arrive with the recorded time, a second press pauses and a
// third resumes; discard asks first, and from recording pauses before it discards; a start that
// fails says why; the finish button turns the recording into a ready meeting, and the widget
// rests again once the meeting leaves recording.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/shell_assembly.h"
#include "settings/api_keys_config.h"
#include "settings/settings_state.h"
#include "storage/account_scope.h"
#include "recording/recording_preparations.h"
#include "storage/session_record.h"
#include "recording/finish_stages.h"
#include "support/gtk_host.h"
#include "support/held_summary_stages.h"
#include "support/layout_problems.h"
#include "support/page_queries.h"
#include "support/recording_app.h"
#include "support/wait.h"
#include "support/web_view_picture.h"
#include "support/screen_desktop.h"
#include "visual/capture_sources.h"
#include "visual_commands/screen_context_runtime.h"
#include "visual_commands/screenshot_source.h"
#include "account/auth_state.h"

namespace quorvil::recording {
namespace {

using testing::kChatLines;
using testing::kErrors;
using testing::kRecordButton;

using namespace std::chrono_literals;
using core::Json;
using testing::GtkHost;

class RecordingWindowTest : public sessions::StoreTest {
 protected:
  void SetUp() override {
    host = GtkHost::get();
    if (!host) GTEST_SKIP();
    // The meeting store is the configured meetings folder, as in the application: the
    // commands that resolve it (the meeting's summary template) read the meetings recorded.
    env.set("QUORVIL_SESSIONS_DIR", (dir() / "sessions").string());
    storage::set_active_account_scope(7);
    manage_recording_states(host->states(), std::make_shared<sessions::SessionManager>(root()),
                            {audio, power, std::make_shared<platform::MemorySecretStore>()});
    start_realtime_speech(host->states(), dir(), realtime, settings::default_app_config());
  }
  void TearDown() override {
    if (!host) return;
    stop_recording_services(host->states());
    settings::install_self_check_api_keys(std::nullopt);
  }


  Json eval(const std::string& label, const std::string& script) {
    auto result = host->eval(label, script);
    EXPECT_TRUE(result) << script << ": " << (result ? "" : result.error().message);
    return result ? *result : Json();
  }

  GtkHost* host = nullptr;
  testing::ScopedEnv env;
  std::shared_ptr<platform::audio::fake::FakeAudioBackend> audio = make_test_audio();
  std::shared_ptr<platform::power::FakePowerAssertion> power = std::make_shared<platform::power::FakePowerAssertion>();
  std::optional<testing::PeerProcess> realtime;
};

const char* kBarState = "return document.querySelector('.recording-state')?.textContent ?? null;";
const char* kBarMeeting = "return document.querySelector('.recording-bar')?.dataset.sessionId ?? null;";
const char* kElapsed = "return document.querySelector('.recording-elapsed')?.textContent ?? null;";
// Whether the meeting's summary template can be chosen, and the failures the chat window shows.
const char* kTemplateChoice = R"(return [!!document.querySelector('[data-testid=meeting-template-select]'),
    [...document.querySelectorAll('[data-testid=chatbot-content] .error')].map(e => e.textContent)];)";
// The widget at rest: no recording ring around it and no time badge above it.
const char* kWidgetIdle = "return !document.querySelector('.widget-orb').classList.contains('is-recording') && "
                          "!document.querySelector('.widget-elapsed');";

// Whether the chat window's error dialog shows one error, with `text` in it.
std::string shows_one_error(std::string_view text) {
  return "const shown = [...document.querySelectorAll('[data-testid=error-dialog] .error-text')].map(e => e.textContent);"
         " return shown.length === 1 && shown[0].includes(" +
         core::Json(std::string(text)).dump() + ");";
}

std::string row_state(const std::string& id) {
  return "return document.querySelector('[data-testid=session-history-row][data-session-id=\"" + id +
         "\"] .meetings-state')?.textContent ?? null;";
}

// The meeting folders of the active account.
std::vector<std::string> meeting_folders(const std::filesystem::path& account) {
  std::vector<std::string> out;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(account, error)) {
    if (entry.is_directory()) out.push_back(entry.path().filename().string());
  }
  return out;
}

TEST_F(RecordingWindowTest, TheRecordButtonStartsARecordingWhoseLinesTimeAndStateTheWindowsShow) {
  ASSERT_TRUE(host->open_widget_and_chat());
  ASSERT_TRUE(host->shows("main", kRecordButton, "Start recording"));

  ASSERT_TRUE(host->click("main", ".widget-record"));
  EXPECT_TRUE(host->shows("main", kRecordButton, "Pause recording"));
  EXPECT_EQ(eval("main", "return document.querySelector('.widget-orb').classList.contains('is-recording');"), true);
  // The partial line is replaced by the committed one.
  EXPECT_TRUE(host->shows("chatbot", kChatLines, Json::array({Json::array({"hello world", false})})));
  // The chat window shows the meeting recording, its time running and speech arriving; the
  // meeting is in the list at once.
  EXPECT_TRUE(host->shows("chatbot", "return document.querySelector('.recording-audio')?.textContent;", "Hearing speech"));
  EXPECT_TRUE(host->shows("chatbot", kBarState, "Recording"));
  // Under the bar, the meeting's summary template to choose, and no failure beside it.
  EXPECT_TRUE(host->shows("chatbot", kTemplateChoice, Json::array({true, Json::array()})));
  const auto meeting = eval("chatbot", kBarMeeting);
  ASSERT_TRUE(meeting.is_string()) << meeting.dump();
  const std::string id = meeting.get<std::string>();
  EXPECT_TRUE(testing::wait_until([&] {
    auto time = host->eval("chatbot", kElapsed);
    return time && time->is_string() && time->get<std::string>().starts_with("0:0") && *time != "0:00";
  }, 30s)) << eval("chatbot", kElapsed);
  EXPECT_TRUE(host->shows("chatbot", row_state(id), "Recording"));
  EXPECT_TRUE(host->shows("main", "return /^0:\\d\\d$/.test(document.querySelector('.widget-elapsed')?.textContent);", true));
  // The time lies whole inside the widget and on top of the orb, whose missing tooltip
  // cannot cover the dot.
  EXPECT_TRUE(host->shows("main", R"(
      const badge = document.querySelector('.widget-elapsed').getBoundingClientRect();
      const middle = badge.top + badge.height / 2;
      const points = [[badge.left + 4, middle], [badge.right - 4, middle], [badge.left + badge.width / 2, middle]];
      return badge.left >= 0 && badge.top >= 0 && badge.right <= innerWidth &&
             points.every(([x, y]) => document.elementFromPoint(x, y)?.closest('.widget-elapsed') !== null) &&
             !document.querySelector('.widget-orb').hasAttribute('title');)", true));

  // The pictures show the running recording: the red record dot, the time, the bar and the
  // committed line. The meeting's row, whose state is read above, lies below the composer.
  EXPECT_TRUE(testing::pictured(*host, "main", "recording-widget", {".widget-record.recording", ".widget-elapsed"}));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "recording-in-progress",
                                {".recording-bar", "[data-testid=\"meeting-template\"]", ".chat-line:not(.partial)"}));
  // Nothing the recording adds to the chat window is cut off or pressed against its side.
  EXPECT_TRUE(host->shows("chatbot", testing::layout_problems("[data-testid=\"chatbot-content\"]"), Json::array()));

  // A hidden chat window is hidden to its page, whose clock then stands still; shown again,
  // its time runs on at once.
  ASSERT_TRUE(host->shell().hide_window("chatbot"));
  EXPECT_TRUE(host->shows("chatbot", "return document.visibilityState;", "hidden"));
  ASSERT_TRUE(host->shell().show_window("chatbot"));
  EXPECT_TRUE(host->shows("chatbot", "return document.visibilityState;", "visible"));
  const auto shown_at = eval("chatbot", kElapsed);
  EXPECT_TRUE(testing::wait_until([&] {
    auto time = host->eval("chatbot", kElapsed);
    return time && time->is_string() && *time != shown_at;
  }, 30s)) << shown_at.dump();

  // A second press pauses: the display may sleep again, the time stands still and the dot
  // offers to resume the same meeting.
  ASSERT_TRUE(host->click("main", ".widget-record"));
  EXPECT_TRUE(host->shows("main", kRecordButton, "Resume recording"));
  EXPECT_TRUE(host->shows("chatbot", kBarState, "Paused"));
  EXPECT_TRUE(host->shows("chatbot", row_state(id), "Paused"));
  EXPECT_EQ(power->calls(), (std::vector<bool>{true, false}));
  ASSERT_TRUE(host->click("main", ".widget-record"));
  EXPECT_TRUE(host->shows("main", kRecordButton, "Pause recording"));
  EXPECT_TRUE(host->shows("chatbot", kBarState, "Recording"));
  EXPECT_EQ(eval("chatbot", kBarMeeting), id);
  EXPECT_EQ(eval("chatbot", kErrors), Json::array());
  ASSERT_TRUE(host->click("main", ".widget-record"));
  EXPECT_TRUE(host->shows("chatbot", kBarState, "Paused"));

  // Discard asks first; the meeting stays until the person confirms.
  const auto folder = account_folder(7) / id;
  ASSERT_TRUE(host->click("chatbot", ".recording-discard"));
  EXPECT_TRUE(host->shows("chatbot", "return !!document.querySelector('.recording-confirm');", true));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "discard-asks", {".recording-confirm", ".recording-discard-confirm"}));
  EXPECT_TRUE(std::filesystem::exists(folder));
  ASSERT_TRUE(host->click("chatbot", ".recording-discard-confirm"));
  EXPECT_TRUE(host->shows("chatbot", "return !!document.querySelector('.recording-bar');", false));
  EXPECT_TRUE(host->shows("chatbot", row_state(id), nullptr));
  EXPECT_TRUE(testing::wait_until([&] { return !std::filesystem::exists(folder); }));
  EXPECT_TRUE(host->shows("main", kRecordButton, "Start recording"));
  (void)host->shell().close_window("main");
  (void)host->shell().close_window("chatbot");
}

// A discard offered while recording pauses the recording and then throws it away; the widget
// and the chat window are back at rest.
TEST_F(RecordingWindowTest, ADiscardWhileRecordingPausesAndThenDiscards) {
  // The two inputs recorded apart, as where the sound server loads no module: the bar says what
  // the meeting will not have.
  audio->refuse_one_clock_mix("PulseAudio refused to load module-null-sink: Access denied");
  ASSERT_TRUE(host->open_widget_and_chat());
  ASSERT_TRUE(host->click("main", ".widget-record"));
  ASSERT_TRUE(host->shows("chatbot", kChatLines, Json::array({Json::array({"hello world", false})})));
  ASSERT_TRUE(host->shows("chatbot", kBarState, "Recording"));
  EXPECT_TRUE(host->shows("chatbot", "return document.querySelector('.recording-naming-unavailable')?.textContent ?? null;",
                          "Speaker naming from the recording is not available for this meeting: the microphone and "
                          "the computer's sound are recorded apart."));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "recording-without-speaker-naming",
                                {".recording-state", ".recording-naming-unavailable"}));
  const auto meeting = eval("chatbot", kBarMeeting);
  ASSERT_TRUE(meeting.is_string()) << meeting.dump();
  const auto folder = account_folder(7) / meeting.get<std::string>();
  EXPECT_TRUE(host->shows("main", "return !!document.querySelector('.widget-elapsed');", true));

  ASSERT_TRUE(host->click("chatbot", ".recording-discard"));
  ASSERT_TRUE(host->click("chatbot", ".recording-discard-confirm"));
  EXPECT_TRUE(host->shows("chatbot", "return !!document.querySelector('.recording-bar');", false));
  EXPECT_TRUE(testing::wait_until([&] { return !std::filesystem::exists(folder); }));
  EXPECT_TRUE(host->shows("chatbot", kErrors, Json::array()));
  // The discarded meeting's lines go with it.
  EXPECT_TRUE(host->shows("chatbot", "return !!document.querySelector('.chat');", false));
  EXPECT_TRUE(host->shows("main", kRecordButton, "Start recording"));
  EXPECT_TRUE(host->shows("main", kWidgetIdle, true));
  // Released by the pause, and once more by the discard.
  EXPECT_EQ(power->calls(), (std::vector<bool>{true, false, false}));
  EXPECT_TRUE(testing::pictured(*host, "main", "widget-after-discard", {".widget-orb"}));
  (void)host->shell().close_window("main");
  (void)host->shell().close_window("chatbot");
}

// The widget is all a person sees: a start that fails brings up the chat window with the
// reason. Without an account it says what is needed; without a speech key it shows the
// key's text, and the prepared meeting stays unlisted and is taken by the next start.
TEST_F(RecordingWindowTest, AFailedStartShowsItsReasonAndTheNextStartReusesThePreparedMeeting) {
  storage::set_active_account_scope(std::nullopt);
  ASSERT_TRUE(host->open_declared("main"));
  ASSERT_TRUE(host->open_declared("chatbot"));
  ASSERT_TRUE(host->shell().set_window_position("main", {1440 - 80 - 24, 900 - 80 - 24}));
  ASSERT_TRUE(host->shell().show_window("main"));

  ASSERT_TRUE(host->click("main", ".widget-record"));
  EXPECT_TRUE(testing::wait_until([&] {
    auto state = host->shell().window_state("chatbot");
    return state && state->visible;
  }, 20s));
  // The answer's text, or the "error" event's that wraps it: shown once.
  EXPECT_TRUE(host->shows("chatbot", shows_one_error("Storage error: not signed in: no active account scope"), true));
  EXPECT_TRUE(host->shows("chatbot", "return document.querySelector('.error-advice')?.textContent.includes('developer mode');", true));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "start-without-account", {"[data-testid=\"error-dialog\"]"}));
  EXPECT_TRUE(host->shows("main", kRecordButton, "Start recording"));
  ASSERT_TRUE(host->click("chatbot", ".error-dismiss"));

  storage::set_active_account_scope(7);
  auto keys = settings::default_app_config();
  keys.asr.elevenlabs.api_key = "";
  settings::install_self_check_api_keys(keys);
  ASSERT_TRUE(host->click("main", ".widget-record"));
  EXPECT_TRUE(host->shows("chatbot", shows_one_error(settings::kMissingElevenlabsKey), true));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "start-without-speech-key", {"[data-testid=\"error-dialog\"]"}));
  const auto prepared = meeting_folders(account_folder(7));
  ASSERT_EQ(prepared.size(), 1u);
  EXPECT_EQ(storage::load_session_metadata(root(), prepared[0])->state, storage::SessionState::Idle);
  EXPECT_TRUE(host->shows("chatbot", row_state(prepared[0]), nullptr));

  ASSERT_TRUE(host->click("chatbot", ".error-dismiss"));
  ASSERT_TRUE(host->click("main", ".widget-record"));
  EXPECT_TRUE(host->shows("chatbot", shows_one_error(settings::kMissingElevenlabsKey), true));
  EXPECT_EQ(meeting_folders(account_folder(7)), prepared);
  (void)host->shell().close_window("main");
  (void)host->shell().close_window("chatbot");
}

const char* kHeading = "return document.querySelector('.chat h1')?.textContent ?? null;";
const char* kFinishProgress = "return document.querySelector('.finish-progress')?.textContent ?? null;";
const char* kSummaryPreview = "return document.querySelector('.summary-preview')?.textContent ?? null;";

TEST_F(RecordingWindowTest, TheFinishButtonTurnsTheRecordingIntoAReadyMeetingShownWithItsLines) {
  ASSERT_TRUE(host->open_widget_and_chat());
  ASSERT_TRUE(host->shows("main", kRecordButton, "Start recording"));

  ASSERT_TRUE(host->click("main", ".widget-record"));
  ASSERT_TRUE(host->shows("chatbot", kChatLines, Json::array({Json::array({"hello world", false})})));
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto stages = testing::held_summary_stages(release);
  host->states().manage(stages);
  ASSERT_TRUE(host->click("main", ".widget-finish"));

  // While the summary is written the window shows the finish's progress and the preview.
  EXPECT_TRUE(host->shows("chatbot", kHeading, "Finishing the meeting"));
  EXPECT_TRUE(host->shows("chatbot", kSummaryPreview, "Writing the summary"));
  EXPECT_TRUE(host->shows("chatbot", kFinishProgress, " extracting tasks from transcript"));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meeting-finishing", {".finish-progress", ".summary-preview"}));
  release->store(true);

  EXPECT_TRUE(host->shows("chatbot", kHeading, "Meeting ready"));
  EXPECT_TRUE(host->shows("chatbot", kSummaryPreview, "Summary saved"));
  EXPECT_TRUE(host->shows("chatbot", "return !!document.querySelector('.finish-progress');", false));
  EXPECT_TRUE(host->shows("chatbot", kChatLines, Json::array({Json::array({"hello world", false})})));
  EXPECT_TRUE(host->shows("main", kRecordButton, "Start recording"));
  EXPECT_TRUE(host->shows("main", "return !!document.querySelector('.widget-finish');", false));
  EXPECT_TRUE(host->shows("main", kWidgetIdle, true));
  EXPECT_EQ(power->calls(), (std::vector<bool>{true, false}));

  // The picture shows the finished meeting's transcript, and the widget at rest.
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meeting-ready", {".chat-line"}));
  EXPECT_TRUE(testing::pictured(*host, "main", "widget-after-finish", {".widget-orb"}));

  // Once a meeting is opened, the finished meeting's live lines are not shown above it.
  const auto finished = eval("chatbot", "return document.querySelector('.meetings-row')?.dataset.meetingId ?? null;");
  ASSERT_TRUE(finished.is_string()) << finished.dump();
  ASSERT_TRUE(host->click("chatbot", "[data-meeting-id=\"" + finished.get<std::string>() + "\"]"));
  EXPECT_TRUE(host->shows("chatbot", "return document.querySelector('.meetings-opened h1') !== null;", true));
  EXPECT_TRUE(host->shows("chatbot", "return !!document.querySelector('.chat');", false));
  eval("chatbot", "document.querySelector('.meetings-opened').scrollIntoView({block: 'start'}); return 1;");
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "finished-meeting-opened", {".meetings-opened h1", ".meetings-line"}));
  (void)host->shell().close_window("main");
  (void)host->shell().close_window("chatbot");
}


namespace ai_screenshots {

const char* kSwitch = "return document.querySelector('[data-testid=recording-ai-screenshots-switch]')?.getAttribute('aria-checked') ?? null;";
const char* kStatus = "return document.querySelector('.recording-screen-status')?.textContent ?? null;";
// The switch's name as drawn beside it, with the pointer elsewhere.
const char* kShownName =
    "const name = document.querySelector('.recording-ai-label'); const box = name?.getBoundingClientRect();"
    "return name && box.width > 0 && box.height > 0 ? name.textContent : null;";

}  // namespace ai_screenshots

// The recording bar's AI screenshots switch: refused with its reason while signed out; on, the
// meeting window beside the program is captured into the recording's history and the bar says
// how decisions are made; off, it says that manual screenshots remain.
TEST_F(RecordingWindowTest, TheAiScreenshotsSwitchCapturesTheMeetingWindowAndSaysWhyWhenRefused) {
  using namespace ai_screenshots;
  auto meeting_window = testing::FixtureWindow::open(host->x().display(), "FixtureApp", "Weekly sync - Zoom Meeting",
                                                     700, 80, 500, 400);
  ASSERT_TRUE(meeting_window) << meeting_window.error().message;
  ASSERT_TRUE(host->open_widget_and_chat());
  ASSERT_TRUE(host->shows("main", kRecordButton, "Start recording"));
  ASSERT_TRUE(host->click("main", ".widget-record"));
  ASSERT_TRUE(host->shows("chatbot", kChatLines, Json::array({Json::array({"hello world", false})})));
  EXPECT_TRUE(host->shows("chatbot", kSwitch, "false"));
  EXPECT_TRUE(host->shows("chatbot", kShownName, "AI screenshots"));

  // Signed out: the reason in the error dialog, the switch still off.
  ASSERT_TRUE(host->states().state<account::AuthState>().token_store->remove());
  ASSERT_TRUE(host->click("chatbot", "[data-testid=recording-ai-screenshots-switch]"));
  EXPECT_TRUE(host->shows("chatbot", shows_one_error("Sign in to Quorvil to include screen context"), true));
  EXPECT_TRUE(host->shows("chatbot", kSwitch, "false"));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "ai-screenshots-signed-out",
                                {"[data-testid=\"error-dialog\"]", "[data-testid=\"recording-ai-screenshots-switch\"]"}));
  ASSERT_TRUE(host->click("chatbot", ".error-dismiss"));

  // Signed in: on, the meeting window is found and captured.
  ASSERT_TRUE(host->states().state<account::AuthState>().token_store->save("tok-screen"));
  auto keys = settings::config_or_default(settings::load_api_keys_config());
  keys.asr.elevenlabs.server_base_url = "http://127.0.0.1:9";
  settings::install_self_check_api_keys(keys);
  // The meeting window chosen as the source (the bar's source list is another view's).
  const auto context = visual_commands::capture_context(host::AppHandle{&host->shell(), &host->states()});
  auto windows = visual::list_shareable_windows(context);
  ASSERT_TRUE(windows) << windows.error().message;
  const auto listed = std::ranges::find((*windows), (*meeting_window)->window(), &visual::CaptureWindow::window_id);
  ASSERT_NE(listed, windows->end());
  const std::string source = visual::window_source_entry(*listed).id;
  const std::string meeting = eval("chatbot", kBarMeeting).get<std::string>();
  EXPECT_EQ(eval("chatbot", "return (await window.__QUORVIL_IPC__.invoke('set_recording_screenshot_source', "
                            "{sessionId: " + Json(meeting).dump() + ", sourceId: " + Json(source).dump() +
                            "})).source.id;"),
            source);
  ASSERT_TRUE(host->click("chatbot", "[data-testid=recording-ai-screenshots-switch]"));
  EXPECT_TRUE(host->shows("chatbot", kSwitch, "true"));
  EXPECT_TRUE(host->shows("chatbot", kStatus, "Screen context is on · live decisions use text only"));
  auto& state = host->states().state<visual_commands::VisualContextState>();
  EXPECT_TRUE(testing::wait_until([&] {
    core::PoisonableMutex::Guard slot(state.lock);
    if (!state.runtime) return false;
    core::PoisonableMutex::Guard history(state.runtime->history->lock);
    return !state.runtime->history->raw.empty() &&
           std::holds_alternative<visual::CaptureWindow>(state.runtime->source);
  }, 30s));
  EXPECT_EQ(eval("chatbot", kErrors), Json::array());
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "ai-screenshots-on",
                                {".recording-screen-status", "[data-testid=\"recording-ai-screenshots-switch\"]"}));

  // Off: manual screenshots remain.
  ASSERT_TRUE(host->click("chatbot", "[data-testid=recording-ai-screenshots-switch]"));
  EXPECT_TRUE(host->shows("chatbot", kSwitch, "false"));
  EXPECT_TRUE(host->shows("chatbot", kStatus, "AI screenshots are off · manual screenshots are available"));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "ai-screenshots-off", {".recording-screen-status"}));
  (void)host->shell().close_window("main");
  (void)host->shell().close_window("chatbot");
}

}  // namespace
}  // namespace quorvil::recording
