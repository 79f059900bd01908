// The start of a recording's screen context over a scripted screen: each check of the
// preparation with its text (and the permission's code), the report the windows get, and the
// runtime a start puts in the slot, with the decision provider it tells a whole-monitor case.
#include <gtest/gtest.h>

#include "account/auth_state.h"
#include "core/net/http_client.h"
#include "platform/screen/fake/fake_screen_source.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "settings/api_keys_config.h"
#include "support/run_task.h"
#include "visual/capture_texts.h"
#include "visual/screen_context_client.h"
#include "visual_commands/product_decision_client.h"
#include "visual_commands/screen_context_fixture.h"
#include "visual_commands/visual_context_start.h"
#include "visual_commands/whole_monitor_case_fixture.h"

namespace quorvil::visual_commands {
namespace {

// The id spells out the display registered in the constructor: number 7, origin 0:0, size 1920 by
// 1080. The "monitor gone" case changes just the number to 8.
constexpr const char* kMonitorId = "macos-display:7:0:0:1920:1080";

// Within a test this task can end only by being aborted, which makes it a witness that a start
// stopped the earlier capture.
core::Task<void> runs_until_aborted() { co_await core::sleep_for(std::chrono::hours(1)); }

// Registers a fake screen and an in-memory sign-in with the app. The tests keep shared pointers to
// both, so changing the permission, the displays or the token later is seen by the code under
// test.
class VisualContextStartTest : public fixtures::ScreenContextTest {
 protected:
  VisualContextStartTest() {
    // One display and no windows: a monitor source can be resolved, while a window id finds
    // nothing.
    m_screen->set_content({.displays = {{.id = 7, .x = 0, .y = 0, .width = 1920, .height = 1080}},
                           .windows = {},
                           .front_to_back = {},
                           .frontmost_pid = std::nullopt});
    m_states.manage(std::make_shared<ManagedScreen>(ManagedScreen{m_screen}));
    m_states.manage(m_auth);
    use_server("https://quorvil.example/");
  }
  // The installed keys are not tied to the fixture object, so they are taken out here; otherwise
  // the next test would start with this one's server.
  ~VisualContextStartTest() override { settings::install_self_check_api_keys(std::nullopt); }

  static void use_server(const std::string& base) {
    // Starts from the default configuration and changes the server address alone, replacing
    // whatever an earlier call installed.
    auto keys = settings::default_app_config();
    keys.asr.elevenlabs.server_base_url = base;
    settings::install_self_check_api_keys(keys);
  }
  // A failed ASSERT returns from this helper only; the calling test carries on.
  void sign_in() { ASSERT_TRUE(m_auth->token_store->save("tok-1")); }

  // The preparation as the recording start runs it: on a worker.
  core::Result<PreparedCapture> prepare(PreparationRequest request) {
    // The request is copied into the job because it runs on another thread. Capturing this is fine
    // since run waits for the job before the fixture can go away.
    auto job = [this, request] { return prepare_visual_capture(app(), request); };
    return quorvil::testing::run(core::Runtime::global().run_blocking(std::move(job)));
  }

  std::shared_ptr<platform::fake::FakeScreenSource> m_screen = std::make_shared<platform::fake::FakeScreenSource>();
  std::shared_ptr<account::AuthState> m_auth = std::make_shared<account::AuthState>(
      std::make_shared<account::TokenStore>(std::make_shared<platform::MemorySecretStore>()),
      *core::net::HttpClient::build());
};

TEST_F(VisualContextStartTest, EachCheckOfThePreparationRefusesWithItsText) {
  // The defaults describe a request that is prepared, so a case names only what it changes and the
  // last one, "a monitor", changes nothing.
  struct Case {
    std::string name;
    bool signed_in = true;
    bool live = true;
    bool allowed = true;
    bool strict = true;
    std::string source = kMonitorId;
    std::string server = "https://quorvil.example/";
    std::string error;  // empty: prepared
    std::string code;
  };
  const std::string permission(visual::kPermissionRequestRefused);
  // Without strict checks a refused permission is tolerated for "auto-window" but still stops a
  // named monitor. Only the permission refusals carry a code; the others are expected to leave it
  // empty.
  const Case cases[] = {
      {.name = "no live transcription", .live = false, .error = std::string(kLiveTranscriptionRequired)},
      {.name = "signed out", .signed_in = false, .error = std::string(visual::kSignInForScreenContext)},
      {.name = "refused, strict", .allowed = false, .source = "auto-window", .error = permission,
       .code = std::string(visual::kPermissionRequiredCode)},
      {.name = "refused, automatic without strict checks", .allowed = false, .strict = false, .source = "auto-window"},
      {.name = "refused, a monitor without strict checks", .allowed = false, .strict = false, .error = permission,
       .code = std::string(visual::kPermissionRequiredCode)},
      {.name = "monitor gone", .source = "macos-display:8:0:0:1920:1080",
       .error = std::string(visual::kMonitorUnavailable)},
      {.name = "a window closed", .source = "window:9:101:5", .error = std::string(visual::kWindowUnavailable)},
      {.name = "plain http elsewhere", .server = "http://192.168.1.4:8123", .error = std::string(visual::kScreenContextNeedsHttps)},
      {.name = "a monitor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.signed_in) {
      sign_in();
    } else {
      // The token store is shared by all cases, and the case before has signed in, so being signed
      // out needs the token removed.
      ASSERT_TRUE(m_auth->token_store->remove());
    }
    // Permission and server are set in every round, so no case inherits them from the one before.
    m_screen->set_allowed(c.allowed);
    use_server(c.server);
    auto prepared = prepare({.session_id = "m1", .source_text = c.source, .options = {}, .strict = c.strict,
                             .live_transcription = c.live});
    if (!c.error.empty()) {
      ASSERT_FALSE(prepared);
      EXPECT_EQ(prepared.error().message, c.error);
      EXPECT_EQ(prepared.error().code, c.code);
      continue;
    }
    ASSERT_TRUE(prepared) << prepared.error().message;
    // The prepared client is held through its base type; the cast gives access to the address and
    // token it was built with.
    auto* product = dynamic_cast<ProductDecisionClient*>(prepared->client.get());
    ASSERT_TRUE(product);
    // The base address ends in a slash and the path is joined without doubling it.
    EXPECT_EQ(product->client().url, "https://quorvil.example/api/screen-context/decide");
    EXPECT_EQ(product->client().token, "tok-1");
    // The source text decides the type held: "auto-window" stays automatic, while a monitor id is
    // resolved to the display's details, hence the width of 1920.
    if (c.source == "auto-window") {
      EXPECT_TRUE(std::holds_alternative<AutomaticSource>(prepared->source));
    } else {
      ASSERT_TRUE(std::holds_alternative<visual::CaptureMonitor>(prepared->source));
      EXPECT_EQ(std::get<visual::CaptureMonitor>(prepared->source).width, 1920u);
    }
  }
}

TEST_F(VisualContextStartTest, ARefusedStartIsReportedToTheWindowsWithItsCode) {
  sign_in();
  m_screen->set_allowed(false);
  // Strict comes first, so errors[0] is the strict report and errors[1] the other. Both are
  // refused for the same reason; what differs is the closing sentence about the recording going
  // on, which the strict report alone has.
  for (const bool strict : {true, false}) {
    auto prepared = quorvil::testing::run(prepare_recording_visual_context(
        app(), {.session_id = "m1", .source_text = kMonitorId, .options = {}, .strict = strict, .live_transcription = true}));
    EXPECT_FALSE(prepared);
  }
  const auto errors = events_named("error");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].payload["code"], "MACOS_SCREENSHOT_PERMISSION_REQUIRED");
  EXPECT_EQ(errors[0].payload["message"],
            "Screen context unavailable: Allow Quorvil in Screen & System Audio Recording to use screenshots. "
            "Audio recording continues.");
  EXPECT_EQ(errors[1].payload["message"],
            "Screen context unavailable: Allow Quorvil in Screen & System Audio Recording to use screenshots");

  // The permission is still refused here, yet the report is about live transcription: that check
  // comes before the permission.
  auto refused = quorvil::testing::run(prepare_recording_visual_context(
      app(), {.session_id = "m1", .source_text = kMonitorId, .options = {}, .strict = true, .live_transcription = false}));
  EXPECT_FALSE(refused);
  const auto general = events_named("error").back();
  // The refusal for missing live transcription has no code of its own, so the report falls back to
  // the general one.
  EXPECT_EQ(general.payload["code"], "SCREEN_CONTEXT_UNAVAILABLE");
  EXPECT_EQ(general.payload["message"],
            "Screen context unavailable: Screen context requires live transcription with the custom audio capture "
            "pipeline. Audio recording continues.");
}

TEST_F(VisualContextStartTest, AStartReplacesTheEarlierRuntimeAndRecordsItsBeginning) {
  {
    // The guard is declared inside this block so that the slot is unlocked again before the start
    // below.
    auto earlier = make_runtime();
    earlier->capture_task = core::JoinHandle<void>::spawn(runs_until_aborted());
    core::PoisonableMutex::Guard slot(m_state->lock);
    m_state->runtime = std::move(earlier);
  }
  core::JoinHandle<void> earlier_task;
  {
    core::PoisonableMutex::Guard slot(m_state->lock);
    // The handle is copied out now because the start replaces the runtime that holds it; the copy
    // refers to the same task and lets the test wait for its end.
    earlier_task = m_state->runtime->capture_task;
  }
  commands::DecisionOptions options;
  options.preview_long_edge = 640;
  const visual::CaptureMonitor monitor{.id = kMonitorId, .label = "Display 7", .x = 0, .y = 0, .width = 1920, .height = 1080};
  // The two flags are ai_enabled and then paused.
  ASSERT_TRUE(start_visual_context_session(app(), "m1", monitor, m_client, true, true, options));

  // The wait comes before the check because a task's end is settled only once it has finished. If
  // the start did not abort it, this would sit out the hour.
  quorvil::testing::run(earlier_task.wait());
  EXPECT_EQ(earlier_task.end(), core::TaskEnd::Aborted);
  // Held to the end of the test, since the runtime is read by reference from the slot.
  core::PoisonableMutex::Guard slot(m_state->lock);
  ASSERT_TRUE(m_state->runtime);
  const auto& runtime = *m_state->runtime;
  EXPECT_EQ(runtime.session_id, "m1");
  EXPECT_TRUE(runtime.ai_enabled);
  EXPECT_TRUE(runtime.paused);
  EXPECT_EQ(runtime.options, options);
  EXPECT_EQ(runtime.source, ScreenshotSource(monitor));
  // A start that begins paused must not take frames in between, so the session already refuses
  // them when the call returns.
  EXPECT_FALSE(runtime.session->session.accepting);  // paused at once
  EXPECT_TRUE(std::filesystem::exists(m_folder / "options.json"));
  EXPECT_EQ(lines("started").at(0)["timestampSource"], "finalized_audio_clock");
  const auto started = lines("meeting_capture_started");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0]["monitor"]["id"], kMonitorId);
  EXPECT_EQ(started[0]["samplingIntervalMs"], 2000);
  // The size of the local preview grid, unaffected by the preview_long_edge of 640 set above.
  EXPECT_EQ(started[0]["localPreviewWidth"], 64);
  EXPECT_EQ(started[0]["localPreviewHeight"], 36);
  EXPECT_EQ(started[0]["logSchema"], 2);
}

TEST_F(VisualContextStartTest, WithoutFullDiagnosticsTheStartWritesNoEvents) {
  // Has to be in place before the start, because the new session takes its full_diagnostics flag
  // from this mode.
  visual::fixtures::DiagnosticsMode reduced(false);
  ASSERT_TRUE(start_visual_context_session(app(), "m1", AutomaticSource{}, m_client, true, false, {}));
  EXPECT_TRUE(lines("started").empty());
  EXPECT_TRUE(lines("meeting_capture_started").empty());
  // The runtime is started all the same; only the events are left out. Not being paused, this
  // session accepts frames.
  core::PoisonableMutex::Guard slot(m_state->lock);
  EXPECT_TRUE(m_state->runtime->session->session.accepting);
  EXPECT_FALSE(m_state->runtime->session->session.full_diagnostics);
}

// The flag becomes true only when both conditions hold: the sealed case belongs to the meeting
// being started and the provider is Zav. The second and third rows each break one of them.
TEST_F(VisualContextStartTest, TheStartTellsTheWholeMonitorCaseOfItsMeetingWhetherDecisionsGoToZav) {
  struct Case {
    const char* name;
    std::string_view case_meeting;
    commands::DecisionProvider provider;
    bool default_zav;
  };
  const Case cases[] = {
      {"the Zav model", kMeeting, commands::DecisionProvider::Zav, true},
      {"another provider", kMeeting, commands::DecisionProvider::Openai, false},
      {"another meeting's case", "m2", commands::DecisionProvider::Zav, false},
  };
  for (const auto& c : cases) {
    // Sealed anew for each row, so the report read below belongs to a case made for that row's
    // meeting.
    fixtures::seal_whole_monitor_case(m_dir.path(), c.case_meeting, 3);
    commands::DecisionOptions options;
    options.provider = c.provider;
    // The meeting started is the same in every row; only the sealed case's meeting varies.
    // NoSource is enough, as the start succeeds without anything to capture.
    ASSERT_TRUE(start_visual_context_session(app(), std::string(kMeeting), NoSource{}, m_client, true, false, options));
    EXPECT_EQ(fixtures::whole_monitor_case_copy().report.default_zav, c.default_zav) << c.name;
  }
}

}  // namespace
}  // namespace quorvil::visual_commands
