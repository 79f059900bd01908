// What a new user meets on the desktop, case by case: one X server and one program (the
// widget and the chat window over one meeting store, signed in as account 7, live speech from
// the fake realtime service) shared by every case, each case judged on the page and in a
// picture.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>

#include "account/auth_state.h"
#include "agent/opencode_agent_service.h"
#include "app/run_events.h"
#include "app/shell_assembly.h"
#include "app/window_event_routing.h"
#include "app/window_title_catalog.h"
#include "desktop/chat_placement.h"
#include "desktop/chat_window_state.h"
#include "desktop/desktop_hover.h"
#include "desktop/ui_state.h"
#include "desktop/utility_windows.h"
#include "desktop/widget_gestures.h"
#include "desktop/widget_position.h"
#include "desktop/window_event_reactions.h"
#include "host/chat_cancel_state.h"
#include "host/error_event.h"
#include "host/transition_lock.h"
#include "recording/capture_services_state.h"
#include "recording/recording_watchdog.h"
#include "recording/summary_job.h"
#include "settings/api_keys_config.h"
#include "settings/settings_state.h"
#include "shell/close_requests.h"
#include "shell/pointer_crossings.h"
#include "shell/window_events.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "storage/transcript_line.h"
#include "shell/window_geometry.h"
#include "support/free_port.h"
#include "support/gtk_host.h"
#include "support/held_summary_stages.h"
#include "support/net_helpers.h"
#include "support/page_queries.h"
#include "support/product_peer.h"
#include "support/recording_app.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/web_view_picture.h"
#include "workstream/unified_run.h"

namespace quorvil::recording {
namespace {

using testing::kErrors;
using testing::kRecordButton;

using namespace std::chrono_literals;
using core::Json;
using testing::GtkHost;

constexpr storage::UserId kAccount = 7;

// The program the cases share, started by the first case and kept to the end of the process.
struct SharedDesktop {
  GtkHost* host = nullptr;
  testing::TempDir folder;
  testing::ScopedEnv env;
  std::optional<testing::PeerProcess> realtime;
  std::shared_ptr<platform::power::FakePowerAssertion> power = std::make_shared<platform::power::FakePowerAssertion>();
  // Lets the finish's summary answer; a case that watches a finish holds it.
  std::shared_ptr<std::atomic<bool>> summary_released = std::make_shared<std::atomic<bool>>(true);

  storage::StorageRoot root() const { return storage::StorageRoot::active_account(folder.path() / "sessions"); }
  std::filesystem::path account_folder() const {
    return folder.path() / "sessions" / storage::account_scope_for_user(kAccount);
  }
};

shell::WindowConfig declared_window(const GtkHost& host, const std::string& label) {
  auto windows = host.context().config.windows;
  app::adjust_window_definitions(windows, app::WebViewProfile::AsDeclared);
  for (const auto& w : windows) {
    if (w.label == label) return w;
  }
  return {};
}

// The widget at rest: no recording ring, no time badge and no square.
const char* kWidgetAtRest = "return !document.querySelector('.widget-orb').classList.contains('is-recording') && "
                            "!document.querySelector('.widget-elapsed') && !document.querySelector('.widget-finish');";

class NewUserDesktop {
 public:
  explicit NewUserDesktop(SharedDesktop& shared) : m_shared(shared) {}

  GtkHost& host() { return *m_shared.host; }
  SharedDesktop& shared() { return m_shared; }
  Json eval(const std::string& label, const std::string& script) {
    auto result = host().eval(label, script);
    EXPECT_TRUE(result) << script << ": " << (result ? "" : result.error().message);
    return result ? *result : Json();
  }
  // The meeting's state as its record on disk holds it.
  std::optional<storage::SessionState> stored_state(const std::string& id) {
    auto record = storage::load_session_metadata(m_shared.root(), id);
    if (!record) return std::nullopt;
    return record->state;
  }
  // Starts a recording from the widget's dot and waits for its first committed line; answers
  // the meeting's id.
  std::string record_from_widget() {
    EXPECT_TRUE(host().shows("main", kRecordButton, "Start recording"));
    EXPECT_TRUE(host().shows("main", "return document.querySelector('.widget-record').disabled;", false));
    // The previous case's finish may still be closing its meeting after "Meeting ready": a
    // start before it is done is refused as a transition in progress.
    EXPECT_TRUE(testing::wait_until([] { return !host::recording_transition_lock().is_held(); }, 120s));
    EXPECT_TRUE(host().click("main", ".widget-record"));
    EXPECT_TRUE(host().shows("main", kRecordButton, "Pause recording"));
    std::string id;
    EXPECT_TRUE(testing::wait_until([&] {
      auto shown = host().eval("chatbot", "return document.querySelector('.recording-bar')?.dataset.sessionId ?? null;");
      if (!shown || !shown->is_string()) return false;
      id = shown->get<std::string>();
      return true;
    }, 30s));
    return id;
  }

 private:
  SharedDesktop& m_shared;
};

// Runs `undo` when the case ends, however it ends, so that a failed case leaves the shared
// program as it found it for the next.
class Restore {
 public:
  explicit Restore(std::function<void()> undo) : m_undo(std::move(undo)) {}
  ~Restore() { m_undo(); }
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;

 private:
  std::function<void()> m_undo;
};

struct DesktopCase {
  const char* name;
  void (*run)(NewUserDesktop&);
};

// Where the widget window's record dot, orb ring, time badge and square lie on the screen: a
// pixel of each, as the X server shows them (not the page's own picture), to tell a window
// that is not drawn anew.
struct WidgetPixels {
  std::string dot;
  std::string ring;
  std::string badge;
  std::string square;
  bool operator==(const WidgetPixels&) const = default;
};

std::optional<WidgetPixels> widget_pixels(GtkHost& host) {
  auto state = host.shell().window_state("main");
  if (!state) return std::nullopt;
  const int left = static_cast<int>(state->inner.position.x);
  const int top = static_cast<int>(state->inner.position.y);
  // The 80 x 80 window: the dot's middle 15 px from its bottom right, the ring just left of
  // the 64 px orb in its middle, the badge above the orb and the square's middle below its
  // left, both where the window shows nothing but the orb's shadow at rest.
  auto dot = host.x().pixel(left + 65, top + 65);
  auto ring = host.x().pixel(left + 6, top + 40);
  auto badge = host.x().pixel(left + 40, top + 4);
  auto square = host.x().pixel(left + 12, top + 68);
  if (!dot || !ring || !badge || !square) return std::nullopt;
  return WidgetPixels{*dot, *ring, *badge, *square};
}

std::string describe(const WidgetPixels& p) {
  return fmt::format("dot {} ring {} badge {} square {}", p.dot, p.ring, p.badge, p.square);
}

// Two "#RRGGBB" colours apart by at most `tolerance` in each channel (edges drawn with
// anti-aliasing may differ by a little from one frame to the next).
bool same_colour(const std::string& a, const std::string& b, int tolerance = 6) {
  if (a.size() != 7 || b.size() != 7) return false;
  for (std::size_t channel = 1; channel < 7; channel += 2) {
    const int difference = std::stoi(a.substr(channel, 2), nullptr, 16) - std::stoi(b.substr(channel, 2), nullptr, 16);
    if (std::abs(difference) > tolerance) return false;
  }
  return true;
}

bool same_pixels(const WidgetPixels& a, const WidgetPixels& b) {
  return same_colour(a.dot, b.dot) && same_colour(a.ring, b.ring) && same_colour(a.badge, b.badge) &&
         same_colour(a.square, b.square);
}

// What a shaped widget window shows below its page's edges until the page has named its parts.
constexpr const char* kBelowWidgetPage = "#312E81";

// After the square, pressed with the pointer which then rests where it was, the meeting is
// finished, and the widget is at rest again once the meeting is ready, on the page and on the
// screen, with the chat window closed as a person records from the widget. The program's
// pages are drawn on the CPU here, as the program draws them on a machine without a GPU.
void widget_follows_the_finished_meeting(NewUserDesktop& d) {
  auto& host = d.host();
  Restore pointer_back([&] { (void)host.x().move_pointer(1, 1); });
  ASSERT_TRUE(host.shell().hide_window("chatbot"));
  ASSERT_TRUE(host.shows("main", kWidgetAtRest, true));
  std::optional<WidgetPixels> at_rest;
  // Sampled once the window is drawn: a window the X server shows before its first frame is
  // black, a shaped one shows the blue below its page until the page has named its parts.
  ASSERT_TRUE(testing::wait_until([&] {
    return (at_rest = widget_pixels(host)) && at_rest->dot != "#000000" && !same_colour(at_rest->ring, kBelowWidgetPage);
  }));
  const auto id = d.record_from_widget();
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(host.shows("main", "return !!document.querySelector('.widget-elapsed') && !!document.querySelector('.widget-finish');", true));
  std::optional<WidgetPixels> recording;
  EXPECT_TRUE(testing::wait_until([&] {
    recording = widget_pixels(host);
    return recording && !same_colour(recording->dot, at_rest->dot) && !same_colour(recording->ring, at_rest->ring) &&
           !same_colour(recording->badge, at_rest->badge) && !same_colour(recording->square, at_rest->square);
  }, 30s)) << "the screen never showed the recording at the sampled pixels: "
           << describe(recording.value_or(WidgetPixels{})) << " (at rest: " << describe(*at_rest) << ")";
  EXPECT_TRUE(host.x().screenshot(testing::screenshot_folder() / "new-user-widget-recording-screen.png"));
  auto widget = host.shell().window_state("main");
  ASSERT_TRUE(widget);
  // The square's middle, as the pointer presses it; the pointer stays there.
  ASSERT_TRUE(host.x().move_pointer(static_cast<int>(widget->inner.position.x) + 12,
                                    static_cast<int>(widget->inner.position.y) + 68));
  ASSERT_TRUE(host.x().pointer_button(true));
  ASSERT_TRUE(host.x().pointer_button(false));
  EXPECT_TRUE(testing::wait_until([&] { return d.stored_state(id) == storage::SessionState::Ready; }, 240s));
  EXPECT_TRUE(host.shows("main", kWidgetAtRest, true));
  EXPECT_TRUE(host.shows("main", kRecordButton, "Start recording"));
  // On the screen too, without a click: each sampled pixel is as it was at rest (the pointer
  // rests where the square was, off the orb, so the orb shows no hover).
  std::optional<WidgetPixels> now;
  EXPECT_TRUE(testing::wait_until([&] { return (now = widget_pixels(host)) && same_pixels(*now, *at_rest); }, 90s))
      << "the screen still shows the recording: " << describe(now.value_or(WidgetPixels{}))
      << " (at rest: " << describe(*at_rest) << ", recording: " << describe(recording.value_or(WidgetPixels{})) << ")";
  EXPECT_TRUE(host.x().screenshot(testing::screenshot_folder() / "new-user-widget-after-ready-screen.png"));
  EXPECT_TRUE(testing::pictured(host, "main", "new-user-widget-after-ready", {".widget-orb"}));
  ASSERT_TRUE(host.shell().show_window("chatbot"));
  EXPECT_TRUE(host.shows("chatbot", kErrors, Json::array()));
}

// Every state the recording bar shows, with whether it offered a control, kept by the page
// itself from now on: the finish's few seconds are not missed by a test that looks now and then.
const char* kFollowBar = R"(
  window.barSeen = [];
  const note = () => {
    const bar = document.querySelector('.recording-bar');
    const seen = bar ? [bar.querySelector('.recording-state')?.textContent ?? null,
                        bar.querySelectorAll('button').length] : null;
    const last = window.barSeen[window.barSeen.length - 1];
    if (JSON.stringify(last) !== JSON.stringify(seen)) window.barSeen.push(seen);
  };
  note();
  new MutationObserver(note).observe(document.body, {subtree: true, childList: true, characterData: true});
  return true;)";

// From the square on, the bar says the meeting is finishing while the live transcript's last
// words come in, offers nothing, and then gives way to the finished meeting.
void bar_says_the_meeting_is_finishing(NewUserDesktop& d) {
  auto& host = d.host();
  ASSERT_TRUE(host.shell().show_window("chatbot"));
  auto& timing = host.states().state<CaptureServicesState>().live_timing;
  const auto drain = timing.drain_window;
  // Long enough to picture the finishing bar: the service ends the session once it is pictured,
  // not at the last commit.
  const auto& realtime = *d.shared().realtime;
  ASSERT_TRUE(testing::fetch_json(realtime.url("/__peer/close-after-commit?value=false")));
  timing.drain_window = 20s;
  const auto id = d.record_from_widget();
  timing.drain_window = drain;
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(host.shows("chatbot", "return document.querySelector('.recording-state')?.textContent;", "Recording"));
  ASSERT_EQ(d.eval("chatbot", kFollowBar), true);
  ASSERT_TRUE(host.click("main", ".widget-finish"));
  EXPECT_TRUE(host.shows("chatbot", "return document.querySelector('.recording-bar.finishing .recording-state')?.textContent;",
                         "Finishing the meeting"));
  EXPECT_TRUE(host.shows("chatbot", "return document.querySelectorAll('.recording-bar button').length;", 0));
  EXPECT_TRUE(host.shows("main", "return document.querySelector('.widget-record').disabled && "
                                 "!document.querySelector('.widget-finish') && !document.querySelector('.widget-elapsed');", true));
  EXPECT_TRUE(testing::pictured(host, "chatbot", "new-user-meeting-finishing", {".recording-bar.finishing"}));
  const auto closed = testing::fetch_json(realtime.url("/__peer/close"));
  ASSERT_TRUE(closed) << closed.error().message;
  EXPECT_EQ((*closed)["closed"], 1);
  ASSERT_TRUE(testing::fetch_json(realtime.url("/__peer/close-after-commit?value=true")));
  EXPECT_TRUE(testing::wait_until([&] { return d.stored_state(id) == storage::SessionState::Ready; }, 240s));
  EXPECT_TRUE(host.shows("chatbot", "return !!document.querySelector('.recording-bar');", false));
  // Recording with its pause, stop, discard, AI screenshots and manual screenshot buttons, then
  // finishing with none, then no bar: never recording again.
  EXPECT_EQ(d.eval("chatbot", "return window.barSeen;"),
            Json::parse(R"([["Recording", 5], ["Finishing the meeting", 0], null])"));
  EXPECT_TRUE(host.shows("main", kWidgetAtRest, true));
}

// A live transcript that cannot connect: the bar says so and that the meeting, recorded for
// the whole-meeting transcription, is transcribed at the end, in place of waiting for speech.
void bar_says_the_live_transcript_is_unavailable(NewUserDesktop& d) {
  auto& host = d.host();
  ASSERT_TRUE(host.shell().show_window("chatbot"));
  const auto port = testing::free_loopback_port();
  ASSERT_TRUE(port);
  auto keys = settings::default_app_config();
  keys.asr.elevenlabs.api_key = "test-key";
  keys.asr.elevenlabs.ws_url = fmt::format("ws://127.0.0.1:{}/v1/speech-to-text/realtime", *port);
  settings::install_self_check_api_keys(keys);
  auto& config = host.states().state<settings::ConfigWrapper>();
  {
    std::lock_guard lock(config.mutex());
    config.locked_config().asr_transcription.cloud_stt_mode = settings::CloudSttMode::RealtimeBatch;
  }
  Restore live_back([&] {
    {
      std::lock_guard lock(config.mutex());
      config.locked_config().asr_transcription.cloud_stt_mode = settings::CloudSttMode::Realtime;
    }
    keys.asr.elevenlabs.ws_url = d.shared().realtime->url("/v1/speech-to-text/realtime", "ws");
    settings::install_self_check_api_keys(keys);
  });
  const auto id = d.record_from_widget();
  EXPECT_TRUE(host.shows("chatbot", "return document.querySelector('.recording-live-unavailable')?.textContent ?? null;",
                         "The live transcript is unavailable. The meeting is still being recorded and will be "
                         "transcribed when you finish it."));
  EXPECT_TRUE(host.shows("chatbot", "return !!document.querySelector('.recording-audio');", false));
  EXPECT_TRUE(testing::pictured(host, "chatbot", "new-user-live-transcript-unavailable", {".recording-live-unavailable"}));
  ASSERT_TRUE(host.click("chatbot", ".recording-discard"));
  ASSERT_TRUE(host.click("chatbot", ".recording-discard-confirm"));
  EXPECT_TRUE(host.shows("chatbot", "return !!document.querySelector('.recording-bar');", false));
  EXPECT_TRUE(testing::wait_until([&] { return !std::filesystem::exists(d.shared().account_folder() / id); }));
}

// Settings, Recording: outside developer mode the capture source choice says that it holds
// until the program ends; in developer mode, where the choice is kept, it says nothing more.
void capture_source_says_how_long_it_holds(NewUserDesktop& d) {
  auto& host = d.host();
  const auto keys = settings::load_api_keys_config();
  ASSERT_TRUE(keys);
  const char* kNote =
      "return document.querySelector('[data-testid=\"settings-capture-source-until-quit\"]')?.textContent ?? null;";
  for (const bool developer : {false, true}) {
    SCOPED_TRACE(developer ? "developer mode" : "outside developer mode");
    auto mode = *keys;
    mode.dev_mode = developer;
    settings::install_self_check_api_keys(mode);
    auto shown = host.open_shown("settings", {420, 40});
    ASSERT_TRUE(shown) << shown.error().message;
    ASSERT_TRUE(host.shows("settings", "return document.querySelectorAll('input[name=capture-source]').length;", 3));
    if (developer) {
      // The page asked as it opened; once an answer after its own is in, the note would be shown.
      EXPECT_EQ(d.eval("settings", "return await window.__QUORVIL_IPC__.invoke('get_dev_mode');"), true);
      EXPECT_EQ(d.eval("settings", kNote), Json());
    } else {
      EXPECT_TRUE(host.shows("settings", kNote,
                             "This choice holds until Quorvil quits: at the next start a recording captures both your "
                             "microphone and the computer's sound again."));
      EXPECT_TRUE(testing::pictured(host, "settings", "new-user-capture-source-until-quit",
                                    {"[data-testid=\"settings-capture-source-until-quit\"]"}));
    }
    ASSERT_TRUE(host.shell().close_window("settings"));
    EXPECT_TRUE(testing::wait_until([&] { return !host.shell().window_exists("settings"); }));
  }
  settings::install_self_check_api_keys(*keys);
}

// The welcome of a fresh chat window says what the current state allows: in developer mode
// that recording works with the person's own keys, without it and without a product server
// what recording needs.
void welcome_says_what_the_state_allows(NewUserDesktop& d) {
  auto& host = d.host();
  ASSERT_TRUE(host.shell().show_window("chatbot"));
  const auto keys = settings::load_api_keys_config();
  ASSERT_TRUE(keys);
  const char* kAccountLine = "return document.querySelector('.welcome .welcome-account')?.textContent ?? null;";
  const struct {
    bool developer;
    const char* line;
    const char* picture;
  } cases[] = {
      {true, "Developer mode is on, so you can record with your own speech and model keys.", "new-user-welcome-developer-mode"},
      {false,
       "Recording needs a signed-in account, or developer mode with your own keys: see \u201cGetting started\u201d in the "
       "README.",
       "new-user-welcome-no-account"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    auto mode = *keys;
    mode.dev_mode = c.developer;
    mode.asr.elevenlabs.server_base_url.clear();
    mode.opencode.server_base_url.clear();
    settings::install_self_check_api_keys(mode);
    // A new installation's window: the welcome has not been seen yet.
    ASSERT_EQ(d.eval("chatbot", "localStorage.removeItem('quorvil.welcome.seen'); location.reload(); return true;"), true);
    EXPECT_TRUE(host.shows("chatbot", kAccountLine, c.line));
    EXPECT_TRUE(testing::pictured(host, "chatbot", c.picture, {".welcome .welcome-account"}));
  }
  settings::install_self_check_api_keys(*keys);
  ASSERT_EQ(d.eval("chatbot", "localStorage.setItem('quorvil.welcome.seen', '1'); location.reload(); return true;"), true);
  EXPECT_TRUE(host.shows("chatbot", "return !!document.querySelector('.welcome');", false));
}

// While the finish writes the summary, its line tells each retry of the model the agent server
// reports, with the model's error, and each failed attempt that another follows, in the words
// the summary job gives them (the retries themselves are the agent server's, against the fake
// model, in the summary job's own test).
void finish_tells_each_retry_of_the_model(NewUserDesktop& d) {
  auto& host = d.host();
  ASSERT_TRUE(host.shell().show_window("chatbot"));
  d.shared().summary_released->store(false);
  Restore release([&d] { d.shared().summary_released->store(true); });
  const auto id = d.record_from_widget();
  ASSERT_FALSE(id.empty());
  // The finish's progress is shown above the meeting's lines.
  ASSERT_TRUE(host.shows("chatbot", "return document.querySelectorAll('.chat-line:not(.partial)').length > 0;", true, 60s));
  ASSERT_TRUE(host.click("main", ".widget-finish"));
  const char* kProgress = "return document.querySelector('.finish-progress')?.textContent.trim() ?? null;";
  // The summary is asked for from here on; it waits for the case.
  ASSERT_TRUE(host.shows("chatbot", kProgress, "extracting tasks from transcript", 120s));
  const host::AppHandle app{&host.shell(), &host.states()};
  const struct {
    std::string line;
    const char* picture;
  } lines[] = {
      {summary_retry_progress({1, "Internal Server Error: relay upstream failed"}, {1, 3, std::chrono::seconds(440)}),
       "new-user-finish-model-retry"},
      {summary_attempt_failed_progress(1, 3, "extraction timed out"), "new-user-finish-attempt-failed"},
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(line.picture);
    host::emit_pipeline_progress(app, "task_extraction", 30, line.line);
    EXPECT_TRUE(host.shows("chatbot", kProgress, line.line));
    EXPECT_TRUE(testing::pictured(host, "chatbot", line.picture, {".finish-progress"}));
  }
  d.shared().summary_released->store(true);
  EXPECT_TRUE(testing::wait_until([&] { return d.stored_state(id) == storage::SessionState::Ready; }, 240s));
}

// A summary taller than the live transcript's part of the window, even zoomed to the screen.
std::string long_summary() {
  std::string summary = "## Summary\n\nThe team went through the quarter's budget line by line.\n\n## Decisions\n";
  for (int i = 1; i <= 24; ++i) summary += fmt::format("- Decision {}: the budget line {} is approved.\n", i, i);
  summary += "\n## Next steps\n- Ada sends the minutes.\n- Ben books the follow-up.\n";
  return summary;
}

// Every text of the finished meeting's panel (the chat's first section) that is seen where it
// lies outside the panel's box, or over a text or control of the page below it, as
// "<panel text> outside the panel" or "<panel text> over <other>". A text is seen as far as
// the boxes that scroll around it leave it; the controls the page keeps above its content
// (the close and zoom controls, the calendars' button) lie over anything by design.
const char* kPanelOverlaps = R"(
  const panel = document.querySelector('.chat');
  if (!panel) return null;
  const root = document.querySelector('[data-testid="chatbot-content"]');
  const seen = (node, box) => {
    let r = {left: box.left, top: box.top, right: box.right, bottom: box.bottom};
    for (let el = node.parentElement; el && el !== root; el = el.parentElement) {
      const style = getComputedStyle(el);
      if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
      const c = el.getBoundingClientRect();
      r = {left: Math.max(r.left, c.left), top: Math.max(r.top, c.top),
           right: Math.min(r.right, c.right), bottom: Math.min(r.bottom, c.bottom)};
    }
    return r.right - r.left > 1 && r.bottom - r.top > 1 ? r : null;
  };
  const above = (el) => {
    for (; el && el !== root; el = el.parentElement) {
      if (['absolute', 'fixed', 'sticky'].includes(getComputedStyle(el).position)) return true;
    }
    return false;
  };
  const texts = (inside) => {
    const out = [];
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.textContent.trim() || panel.contains(node) !== inside || above(node.parentElement)) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const box of range.getClientRects()) {
        const r = seen(node, box);
        if (r) out.push({text: node.textContent.trim().slice(0, 40), r});
      }
    }
    return out;
  };
  const others = texts(false);
  for (const el of root.querySelectorAll('button, input, textarea, select, a, .meetings-tray')) {
    if (panel.contains(el) || above(el)) continue;
    const r = seen(el.firstChild ?? el, el.getBoundingClientRect());
    if (r) others.push({text: el.getAttribute('data-testid') || el.className || el.tagName, r});
  }
  const within = panel.getBoundingClientRect();
  const cross = (a, b) => a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1;
  const problems = new Set();
  for (const mine of texts(true)) {
    if (mine.r.top < within.top - 1 || mine.r.bottom > within.bottom + 1) problems.add(mine.text + ' outside the panel');
    for (const other of others) if (cross(mine.r, other.r)) problems.add(mine.text + ' over ' + other.text);
  }
  return [...problems].slice(0, 12);)";

const char* kChatZoomed = "return await window.__QUORVIL_IPC__.invoke('get_chatbot_maximized');";

// Undoes the chat's zoom, if it is zoomed, when the case ends.
Restore unzoomed_at_the_end(NewUserDesktop& d) {
  return Restore([&d] {
    if (d.eval("chatbot", kChatZoomed) == true) (void)d.host().click("chatbot", ".chat-zoom");
    EXPECT_TRUE(d.host().shows("chatbot", kChatZoomed, false));
  });
}

// The chat as the program shows it beside the widget, which its zoom starts from, zoomed with
// its control: the page is laid out over the whole work area of `monitor`.
::testing::AssertionResult zoom_the_chat(NewUserDesktop& d, const shell::MonitorInfo& monitor) {
  auto& host = d.host();
  if (d.eval("chatbot", "return await window.__QUORVIL_IPC__.invoke('show_chatbot', {mode: 'pinned'});") != Json())
    return ::testing::AssertionFailure() << "the chat was not shown beside the widget";
  if (!testing::wait_until([&] {
        auto state = host.shell().window_state("chatbot");
        return desktop::ui_refreshes_in_flight() == 0 && state && state->visible;
      }))
    return ::testing::AssertionFailure() << "the chat did not settle beside the widget";
  if (auto clicked = host.click("chatbot", ".chat-zoom"); !clicked) return clicked;
  if (auto zoomed = host.shows("chatbot", kChatZoomed, true); !zoomed) return zoomed;
  const double scale = host.shell().window_state("chatbot")->scale_factor;
  return host.shows("chatbot", "return [window.innerWidth, window.innerHeight];",
                    Json::array({monitor.work_area.size.width / scale, monitor.work_area.size.height / scale}));
}

// The panel a finish leaves in the chat window ("Meeting ready", the summary it saved and the
// meeting's lines) takes the room its summary needs above the meetings: none of its text lies
// over the meetings' heading, the composer or the drop tray below it, in the window as placed
// and zoomed to the screen.
void ready_panel_keeps_to_its_own_room(NewUserDesktop& d) {
  auto& host = d.host();
  ASSERT_TRUE(host.shell().show_window("chatbot"));
  auto& stages = host.states().state<FinishStagesState>().stages.model;
  const auto summary_job = stages.run_summary_job;
  stages.run_summary_job = testing::held_summary_stages(d.shared().summary_released, long_summary())->stages.model.run_summary_job;
  Restore short_summary([&stages, summary_job] { stages.run_summary_job = summary_job; });
  const auto id = d.record_from_widget();
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(host.shows("chatbot", "return document.querySelectorAll('.chat-line:not(.partial)').length > 0;", true, 60s));
  ASSERT_TRUE(host.click("main", ".widget-finish"));
  EXPECT_TRUE(testing::wait_until([&] { return d.stored_state(id) == storage::SessionState::Ready; }, 240s));
  ASSERT_TRUE(host.shows("chatbot",
                         "return [document.querySelector('.chat h1')?.textContent ?? null,"
                         " document.querySelectorAll('[data-testid=\"saved-summary\"] .meetings-note-item').length];",
                         Json::array({"Meeting ready", 26}), 60s));
  const auto monitor = host.shell().window_monitor("chatbot");
  ASSERT_TRUE(monitor);
  const struct {
    bool zoom;
    const char* picture;
  } cases[] = {{false, "new-user-ready-panel"}, {true, "new-user-ready-panel-zoomed"}};
  const Restore unzoomed = unzoomed_at_the_end(d);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    if (c.zoom) ASSERT_TRUE(zoom_the_chat(d, *monitor));
    EXPECT_TRUE(host.shows("chatbot", kPanelOverlaps, Json::array()));
    EXPECT_TRUE(testing::pictured_scrolled(host, "chatbot", c.picture,
                                           "document.querySelector('.chatbot').scrollTop = 0; return 1;",
                                           {".chat h1", ".summary-preview"}));
    // Where the panel ends: the meeting's lines, then the meetings below them.
    EXPECT_TRUE(testing::pictured_scrolled(host, "chatbot", std::string(c.picture) + "-end",
                                           "document.querySelector('.chat-lines').scrollIntoView({block: 'center'}); return 1;",
                                           {".chat-lines"}));
  }
}

// The widget's dot and square name themselves to assistive tools only: no tooltip lies over
// the small window while a recording runs.
void widget_carries_no_tooltip_while_recording(NewUserDesktop& d) {
  auto& host = d.host();
  ASSERT_TRUE(host.shell().show_window("chatbot"));
  const auto id = d.record_from_widget();
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(host.shows("main", "return [...document.querySelectorAll('.widget-record, .widget-finish')]"
                                 ".map(b => [b.getAttribute('aria-label'), b.hasAttribute('title')]);",
                         Json::parse(R"([["Pause recording", false], ["Finish recording", false]])")));
  EXPECT_TRUE(host.shows("main", "return document.querySelectorAll('[title]').length;", 0));
  EXPECT_TRUE(testing::pictured(host, "main", "new-user-widget-recording-without-tooltip", {".widget-orb"}));
  ASSERT_TRUE(host.click("chatbot", ".recording-discard"));
  ASSERT_TRUE(host.click("chatbot", ".recording-discard-confirm"));
  EXPECT_TRUE(testing::wait_until([&] { return !std::filesystem::exists(d.shared().account_folder() / id); }));
  EXPECT_TRUE(host.shows("main", kWidgetAtRest, true));
}

// A question in a meeting's chat with a key file that names no model provider and nobody
// signed in: the agent server the program starts answers nothing, and the reply's place says,
// as the finish does, that no model provider is configured, above the turn's own error.
void chat_says_no_model_provider_is_configured(NewUserDesktop& d) {
  auto& host = d.host();
  ASSERT_TRUE(host.shell().show_window("chatbot"));
  const auto keys = settings::load_api_keys_config();
  ASSERT_TRUE(keys);
  auto without = *keys;
  without.opencode = settings::default_app_config().opencode;
  without.opencode.base_url.clear();
  without.opencode.port = testing::free_tcp_port();
  without.opencode.use_velterand_server = false;
  settings::install_self_check_api_keys(without);
  Restore keys_back([&keys] {
    testing::run(agent::process_sidecar_manager()->stop_all_sidecars(), 60s);
    settings::install_self_check_api_keys(*keys);
  });
  (void)host.states().try_manage(std::make_shared<host::ChatCancelState>());
  testing::ScopedEnv env;
  env.set("QUORVIL_DATA_DIR", (d.shared().folder.path() / "agent-data").string())
      .set("OPENCODE_PROMPTS_DIR", (std::filesystem::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts").string());

  const std::string id = "2026-03-09_100000";
  storage::SessionMetadata record;
  record.id = id;
  record.name = "Budget review";
  record.state = storage::SessionState::Ready;
  record.created_at = "2026-03-09T10:00:00+01:00";
  record.updated_at = "2026-03-09T11:00:00+01:00";
  std::filesystem::create_directories(storage::session_data_dir(d.shared().root(), id));
  auto saved = storage::save_session_metadata(d.shared().root(), record);
  ASSERT_TRUE(saved) << saved.error().message();
  storage::TranscriptLine line;
  line.id = "p1";
  line.timestamp = 1'000;
  line.speaker = "Ada";
  line.text = "We approve the budget of 40,000 euros.";
  testing::write_file(storage::session_data_dir(d.shared().root(), id) / "transcript.json",
                      storage::serialize_transcript_lines_pretty({line}).value());
  ASSERT_EQ(d.eval("chatbot", "localStorage.setItem('quorvil.welcome.seen', '1'); location.reload(); return true;"), true);
  const std::string row = ".meetings-row[data-meeting-id=\"" + id + "\"]";
  ASSERT_TRUE(host.shows("chatbot", "return !!document.querySelector('" + row + "');", true));
  ASSERT_TRUE(host.click("chatbot", row));
  ASSERT_TRUE(host.shows("chatbot", "return !!document.querySelector('.meetings-opened .aui-composer-input');", true));
  ASSERT_EQ(d.eval("chatbot", "const input = document.querySelector('.aui-composer-input');"
                              "Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')"
                              ".set.call(input, 'Who owns the budget?');"
                              "input.dispatchEvent(new Event('input', {bubbles: true})); return true;"),
            true);
  ASSERT_TRUE(host.shows("chatbot", "return document.querySelector('.aui-composer-send').disabled;", false));
  ASSERT_TRUE(host.click("chatbot", ".aui-composer-send"));
  const char* kFailure = "const root = document.querySelector('.meetings-composer .aui-message-error-root');"
                         "return root ? [root.querySelector('.error-advice')?.textContent ?? null,"
                         " root.querySelector('.error-text.exact')?.textContent ?? null] : null;";
  EXPECT_TRUE(host.shows("chatbot", kFailure,
                         Json::array({std::string(workstream::kNoModelProvider),
                                      "Opencode error: Message send failed: server returned 200 with empty body (model "
                                      "may be unavailable)"}),
                         120s));
  EXPECT_TRUE(testing::pictured(host, "chatbot", "new-user-chat-without-model-provider",
                                {".meetings-composer .aui-message-error-root .error-advice"}));
}

// Every window takes its title in the interface language: in German those that were open
// before the change and the settings window opened after it, and in English again the
// program's English titles.
void window_titles_follow_the_language(NewUserDesktop& d) {
  auto& host = d.host();
  ASSERT_TRUE(host.shell().show_window("chatbot"));
  const auto title = [&host](const char* label) {
    auto state = host.shell().window_state(label);
    return state ? state->title : std::string("(no window)");
  };
  const auto set_language = [&d](const char* language) {
    return d.eval("chatbot", fmt::format("return await window.__QUORVIL_IPC__.invoke('set_language', {{language: '{}'}});",
                                         language));
  };
  Restore english([&] {
    (void)set_language("en");
    (void)d.eval("chatbot", "return await window.__QUORVIL_IPC__.invoke('hide_settings_window');");
  });
  const struct {
    const char* language;
    const char* widget;
    const char* chat;
    const char* settings;
    const char* picture;
  } cases[] = {
      {"de", "Quorvil", "Quorvil-Chat", "Einstellungen", "new-user-window-titles-german"},
      {"en", "Quorvil", "Quorvil Chat", "Settings", "new-user-window-titles-english"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_EQ(set_language(c.language), Json());
    EXPECT_TRUE(testing::wait_until([&] { return title("chatbot") == c.chat; })) << title("chatbot");
    EXPECT_EQ(title("main"), c.widget);
    // Built after the change, in its language.
    ASSERT_EQ(d.eval("chatbot", "return await window.__QUORVIL_IPC__.invoke('show_settings_window');"), Json());
    EXPECT_TRUE(testing::wait_until([&] { return title("settings") == c.settings; })) << title("settings");
    // Its page in the same language: the heading reads as the title.
    EXPECT_TRUE(host.shows("settings", "return document.querySelector('h1')?.textContent ?? null;", c.settings));
    // Beside the chat window, which stays on top, so that the picture shows the title bar.
    ASSERT_TRUE(host.shell().set_window_position("settings", {620, 40}));
    EXPECT_TRUE(testing::wait_until([&] {
      auto state = host.shell().window_state("settings");
      return state && state->outer.position.x == 620;
    })) << "the settings window did not move";
    EXPECT_TRUE(host.x().screenshot(testing::screenshot_folder() / (std::string(c.picture) + ".png")));
    ASSERT_EQ(d.eval("chatbot", "return await window.__QUORVIL_IPC__.invoke('hide_settings_window');"), Json());
    EXPECT_TRUE(testing::wait_until([&] { return !host.shell().window_exists("settings"); }));
  }
}

// The widget's click on its orb, as the pointer gives it: a press and a release in place.
const char* kWidgetClick = "const orb = document.querySelector('.widget-orb');"
                           "orb.dispatchEvent(new PointerEvent('pointerdown', {bubbles: true, button: 0, screenX: 5, screenY: 5}));"
                           "orb.dispatchEvent(new PointerEvent('pointerup', {bubbles: true, button: 0, screenX: 5, screenY: 5}));"
                           "return true;";

// The frameless chat window closes from its own close control and from the window manager's
// close (Alt+F4 in openbox): either hides it, and the widget's click brings the same window
// back.
void chat_window_closes_and_comes_back(NewUserDesktop& d) {
  auto& host = d.host();
  ASSERT_TRUE(host.shell().show_window("chatbot"));
  const auto visible = [&host] {
    auto state = host.shell().window_state("chatbot");
    return state && state->visible;
  };
  const auto hidden_but_kept = [&host, &visible] { return host.shell().window_exists("chatbot") && !visible(); };
  ASSERT_TRUE(host.shows("chatbot", "return document.querySelector('.chat-close')?.getAttribute('aria-label') ?? null;",
                         "Close"));
  EXPECT_TRUE(testing::pictured(host, "chatbot", "new-user-chat-close-control", {".chat-close"}));
  EXPECT_TRUE(host.x().screenshot(testing::screenshot_folder() / "new-user-chat-close-control-screen.png"));

  ASSERT_TRUE(host.click("chatbot", ".chat-close"));
  EXPECT_TRUE(testing::wait_until(hidden_but_kept)) << "the close control left the chat window shown";
  ASSERT_EQ(d.eval("main", kWidgetClick), true);
  EXPECT_TRUE(testing::wait_until(visible)) << "the widget did not bring the chat window back";

  ASSERT_TRUE(host.x().press("Quorvil Chat", "alt+F4"));
  EXPECT_TRUE(testing::wait_until(hidden_but_kept)) << "the window manager's close destroyed or kept the chat window";
  EXPECT_TRUE(host.shows("chatbot", "return !!document.querySelector('.chat-close');", true));
  ASSERT_EQ(d.eval("main", kWidgetClick), true);
  EXPECT_TRUE(testing::wait_until(visible)) << "the widget did not bring the chat window back";
  EXPECT_TRUE(host.shows("chatbot", kErrors, Json::array()));
}

// The chat's zoom control fills the work area of its monitor, exactly, and the next press puts
// back the frame the window had; the control follows each change.
void chat_zooms_to_the_work_area_and_back(NewUserDesktop& d) {
  auto& host = d.host();
  ASSERT_EQ(d.eval("chatbot", "return await window.__QUORVIL_IPC__.invoke('show_chatbot', {mode: 'pinned'});"), Json());
  const auto frame = [&host] {
    auto state = host.shell().window_state("chatbot");
    return state && state->visible ? std::optional<shell::Rect>(state->outer) : std::nullopt;
  };
  const auto same = [](const std::optional<shell::Rect>& a, const shell::Rect& b) {
    return a && a->position.x == b.position.x && a->position.y == b.position.y && a->size.width == b.size.width &&
           a->size.height == b.size.height;
  };
  // Settled beside the widget, where the program places it, before the zoom remembers it.
  const host::AppHandle app{&host.shell(), &host.states()};
  const auto anchored = [&] {
    auto now = frame();
    if (!now || desktop::ui_refreshes_in_flight() != 0) return false;
    shell::PixelPoint widget;
    {
      auto& ui = host.states().state<desktop::UiStateWrapper>();
      std::lock_guard lock(ui.mutex);
      widget = ui.record.widget_position;
    }
    auto anchor = desktop::chat_anchor_position(app, widget.x, widget.y);
    return anchor && now->position.x == anchor->x && now->position.y == anchor->y;
  };
  ASSERT_TRUE(testing::wait_until(anchored)) << "the pinned chat did not settle beside the widget: at "
                                             << frame().value_or(shell::Rect{}).position.x << ","
                                             << frame().value_or(shell::Rect{}).position.y;
  const shell::Rect before = *frame();
  const auto monitor = host.shell().window_monitor("chatbot");
  ASSERT_TRUE(monitor);
  const char* kPressed = "return document.querySelector('.chat-zoom')?.getAttribute('aria-pressed') ?? null;";
  ASSERT_TRUE(host.shows("chatbot", kPressed, "false"));

  ASSERT_TRUE(host.click("chatbot", ".chat-zoom"));
  EXPECT_TRUE(testing::wait_until([&] { return same(frame(), monitor->work_area); }))
      << "the zoomed chat does not fill the work area";
  EXPECT_TRUE(host.shows("chatbot", kPressed, "true"));
  // The page itself is laid out over the whole area, not only the window's frame.
  const double scale = host.shell().window_state("chatbot")->scale_factor;
  EXPECT_TRUE(host.shows("chatbot", "return [window.innerWidth, window.innerHeight];",
                         Json::array({monitor->work_area.size.width / scale, monitor->work_area.size.height / scale})));
  EXPECT_EQ(d.eval("chatbot", "return await window.__QUORVIL_IPC__.invoke('get_chatbot_maximized');"), true);
  EXPECT_TRUE(testing::pictured(host, "chatbot", "new-user-chat-zoomed", {".chat-zoom", ".chat-close"}));

  ASSERT_TRUE(host.click("chatbot", ".chat-zoom"));
  EXPECT_TRUE(testing::wait_until([&] { return same(frame(), before); }))
      << "the chat did not get its old frame back: " << before.position.x << "," << before.position.y << " "
      << before.size.width << "x" << before.size.height << " became " << frame().value_or(shell::Rect{}).position.x
      << "," << frame().value_or(shell::Rect{}).position.y << " " << frame().value_or(shell::Rect{}).size.width << "x"
      << frame().value_or(shell::Rect{}).size.height;
  EXPECT_TRUE(host.shows("chatbot", kPressed, "false"));

  // Zoomed and undone while the window manager has answered neither (it is held meanwhile):
  // once it has, the same old frame, and the chat placed beside the widget from that frame,
  // not from the zoomed size.
  ASSERT_TRUE(testing::wait_until(anchored));
  ASSERT_TRUE(host.x().hold_window_manager(true));
  const auto toggled = d.eval("chatbot", "const ipc = window.__QUORVIL_IPC__; await ipc.invoke('toggle_chatbot_maximize');"
                                         "return await ipc.invoke('toggle_chatbot_maximize');");
  ASSERT_TRUE(host.x().hold_window_manager(false));
  ASSERT_EQ(toggled, Json());
  const auto& zoom = host.states().state<desktop::ChatbotMaximizeState>();
  const auto text = [](const std::optional<shell::Rect>& r) {
    return r ? fmt::format("{},{} {}x{}", r->position.x, r->position.y, r->size.width, r->size.height) : "hidden";
  };
  EXPECT_TRUE(testing::wait_until([&] { return !zoom.transition && anchored() && same(frame(), before); }))
      << "the chat zoomed and undone at once is not back in its frame " << text(before) << " (anchored "
      << anchored() << ", changing " << zoom.transition.load() << "): " << text(frame());
  EXPECT_TRUE(host.shows("chatbot", kPressed, "false"));
  EXPECT_TRUE(host.shows("chatbot", kErrors, Json::array()));
}

// The widget's four corners, outside the orb and the dot its page draws, on the screen: the
// points of the 80 x 80 window farthest from both.
constexpr std::array<shell::PixelPoint, 4> kWidgetCorners{{{1, 1}, {78, 1}, {1, 78}, {78, 78}}};

// The chat page's colour at a point of the screen, "" outside the chat.
std::string chat_page_colour(GtkHost& host, const shell::WindowPicture& chat_page, int x, int y) {
  auto chat = host.shell().window_state("chatbot");
  if (!chat) return "";
  const int px = x - static_cast<int>(chat->inner.position.x);
  const int py = y - static_cast<int>(chat->inner.position.y);
  if (px < 0 || py < 0 || px >= chat_page.width || py >= chat_page.height) return "";
  const auto painted =
      chat_page.pixels[static_cast<std::size_t>(py) * static_cast<std::size_t>(chat_page.width) + static_cast<std::size_t>(px)];
  return fmt::format("#{:06X}", painted & 0xFFFFFFu);
}

// The widget's orb on the screen, where the chat's page paints something else.
bool widget_over_the_chat(GtkHost& host, const shell::WindowPicture& chat_page) {
  auto widget = host.shell().window_state("main");
  if (!widget) return false;
  const int x = static_cast<int>(widget->inner.position.x) + 40;
  const int y = static_cast<int>(widget->inner.position.y) + 40;
  const auto beneath = chat_page_colour(host, chat_page, x, y);
  auto shown = host.x().pixel(x, y);
  return !beneath.empty() && shown && !same_colour(*shown, beneath) && *shown != "#000000";
}

// Each corner's screen colour beside the colour the chat's page paints beneath it, "" where
// the two agree.
std::string corners_off_the_chat(GtkHost& host, const shell::WindowPicture& chat_page) {
  auto widget = host.shell().window_state("main");
  if (!widget) return "no widget window";
  std::string off;
  for (const auto corner : kWidgetCorners) {
    const int x = static_cast<int>(widget->inner.position.x) + corner.x;
    const int y = static_cast<int>(widget->inner.position.y) + corner.y;
    const auto beneath = chat_page_colour(host, chat_page, x, y);
    if (beneath.empty()) return "the chat does not lie below the widget";
    auto shown = host.x().pixel(x, y);
    if (!shown) return "the screen was not read: " + shown.error().message;
    if (!same_colour(*shown, beneath)) off += fmt::format("{},{}: {} over the chat's {}; ", corner.x, corner.y, *shown, beneath);
  }
  return off;
}

// Whether one of the program's own dialogs (the file panel) is on the screen, as GTK has it.
bool shows_own_dialog(GtkHost& host) {
  std::promise<bool> shown;
  if (!host.shell().run_on_main_thread([&] { shown.set_value(host.shell().shows_own_dialog()); })) return false;
  return shown.get_future().get();
}

// The active window (the program's file panel, once it has the focus), neither the widget nor
// the chat, lies above the chat as the window manager stacks them.
bool panel_above_the_chat(GtkHost& host) {
  auto stacking = host.x().stacking();
  auto active = host.x().active_window();
  auto chat = host.shell().native_window_id("chatbot");
  auto widget = host.shell().native_window_id("main");
  if (!stacking || !active || !chat || !widget || *active == 0 || *active == *chat || *active == *widget) return false;
  const auto place = [&](std::uint64_t id) { return std::ranges::find(*stacking, id) - stacking->begin(); };
  return place(*active) < std::ssize(*stacking) && place(*chat) < place(*active);
}

// The chat's, the widget's and the active window's ids and the stacking, for a failure.
std::string stacking_text(GtkHost& host) {
  std::string text = fmt::format("chat {:#x}, widget {:#x}, active {:#x}, stacking (bottom first):",
                                 host.shell().native_window_id("chatbot").value_or(0),
                                 host.shell().native_window_id("main").value_or(0), host.x().active_window().value_or(0));
  for (auto id : host.x().stacking().value_or(std::vector<std::uint64_t>{})) text += fmt::format(" {:#x}", id);
  return text;
}

// "Re-correct with files" of the meeting the zoomed chat shows opens the program's file panel,
// above the chat. Once it is gone the window manager hands the focus to the widget, which comes
// back on top of the chat (and is put there again by the program, its window lowered and
// raised), drawn anew over the chat. The widget's corners, outside the orb and the dot its page
// draws, show the chat beneath them, not a square of the widget's window.
void widget_corners_show_the_zoomed_chat_after_the_file_panel(NewUserDesktop& d) {
  auto& host = d.host();
  ASSERT_TRUE(host.shell().show_window("chatbot"));
  const auto id = d.record_from_widget();
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(host.click("main", ".widget-finish"));
  ASSERT_TRUE(testing::wait_until([&] { return d.stored_state(id) == storage::SessionState::Ready; }, 240s));
  ASSERT_TRUE(host.shows("main", kWidgetAtRest, true));
  // Opened from the meetings page, or from the history over a meeting an earlier case opened.
  if (d.eval("chatbot", "return !!document.querySelector('.meetings-opened');") == true)
    ASSERT_TRUE(host.click("chatbot", testing::tid("header-history-button")));
  ASSERT_TRUE(host.click("chatbot", ".meetings-row[data-meeting-id=\"" + id + "\"]"));
  ASSERT_TRUE(host.shows("chatbot", "return document.querySelector('.meetings-opened')?.dataset.meetingId ?? null;", id));

  const Restore unzoomed = unzoomed_at_the_end(d);
  const auto monitor = host.shell().window_monitor("chatbot");
  ASSERT_TRUE(monitor);
  ASSERT_TRUE(zoom_the_chat(d, *monitor));
  ASSERT_TRUE(testing::wait_until([&] {
    auto chat = host.shell().window_state("chatbot");
    return chat && chat->outer.position.x == monitor->work_area.position.x &&
           chat->outer.position.y == monitor->work_area.position.y &&
           chat->outer.size.width == monitor->work_area.size.width && chat->outer.size.height == monitor->work_area.size.height;
  })) << "the chat was not zoomed to the work area";
  EXPECT_TRUE(host.x().screenshot(testing::screenshot_folder() / "new-user-widget-corners-before-file-panel-screen.png"));

  ASSERT_TRUE(host.click("chatbot", "[data-testid=\"recorrect-session-button\"]"));
  ASSERT_TRUE(testing::wait_until([&] { return shows_own_dialog(host); })) << "the file panel did not open";
  EXPECT_TRUE(testing::wait_until([&] { return panel_above_the_chat(host); }))
      << "the file panel is not the active window above the zoomed chat: " << stacking_text(host);
  EXPECT_TRUE(host.x().screenshot(testing::screenshot_folder() / "new-user-file-panel-over-the-zoomed-chat-screen.png"));
  // Cancelled: what the panel does to the windows is done by then; the correction that follows
  // a choice runs in the agent and touches none.
  ASSERT_TRUE(host.x().press("Select files", "Escape"));
  ASSERT_TRUE(testing::wait_until([&] { return !shows_own_dialog(host); })) << "the file panel stayed open";
  EXPECT_TRUE(host.shows("chatbot", "return document.querySelector('[data-testid=\"recorrect-session-button\"]')?.disabled;", false));

  auto page = testing::take_picture(host, "chatbot", "new-user-widget-over-the-zoomed-chat-page");
  ASSERT_TRUE(page) << page.error().message;
  EXPECT_TRUE(testing::wait_until([&] { return widget_over_the_chat(host, *page); }))
      << "the widget is not on the screen over the zoomed chat after the file panel";
  std::string off;
  EXPECT_TRUE(testing::wait_until([&] { return (off = corners_off_the_chat(host, *page)).empty(); }, 60s)) << off;
  EXPECT_TRUE(host.x().screenshot(testing::screenshot_folder() / "new-user-widget-corners-after-file-panel-screen.png"));
  if (auto widget = host.shell().window_state("main")) {
    EXPECT_TRUE(host.x().screenshot(testing::screenshot_folder() / "new-user-widget-corners-after-file-panel.png",
                                    static_cast<int>(widget->inner.position.x) - 20,
                                    static_cast<int>(widget->inner.position.y) - 20, 120, 120));
  }
  EXPECT_TRUE(host.shows("chatbot", kErrors, Json::array()));
}

// Resting the pointer on the widget's strip shows the chat as a preview, without the focus,
// and taking it away hides the preview: one "desktop-hover" for each crossing, none for the
// widget's margin; the readiness command sends the state again.
void hover_over_the_widget_previews_the_chat(NewUserDesktop& d) {
  auto& host = d.host();
  const auto chat_shown = [&host] {
    auto state = host.shell().window_state("chatbot");
    return state && state->visible;
  };
  ASSERT_TRUE(host.click("chatbot", ".chat-close"));
  ASSERT_TRUE(testing::wait_until([&] { return !chat_shown(); }));
  Restore pinned([&] {
    (void)host.x().move_pointer(0, 899);
    (void)d.eval("chatbot", "return await window.__QUORVIL_IPC__.invoke('show_chatbot', {mode: 'pinned'});");
    testing::wait_until(chat_shown);
  });
  ASSERT_EQ(d.eval("main", "window.__hovers = [];"
                           "await window.__QUORVIL_IPC__.listen('desktop-hover', (p) => window.__hovers.push(p.entered));"
                           "return true;"),
            true);
  const char* kHovers = "return window.__hovers;";
  const auto widget = host.shell().window_state("main")->outer.position;
  const int x = static_cast<int>(widget.x), y = static_cast<int>(widget.y);

  ASSERT_TRUE(host.x().move_pointer(x + 3, y + 40));  // the margin left of the strip
  ASSERT_TRUE(host.x().move_pointer(x + 40, y + 40));
  EXPECT_TRUE(host.shows("main", kHovers, Json::array({true})));
  EXPECT_TRUE(testing::wait_until(chat_shown)) << "resting on the widget did not preview the chat";
  EXPECT_TRUE(host.shows("chatbot", "return (await window.__QUORVIL_IPC__.invoke('get_ui_state')).chatbot_mode;",
                         "preview"));
  ASSERT_TRUE(host.x().move_pointer(x + 50, y + 30));  // moving within the strip sends nothing
  EXPECT_EQ(d.eval("main", "return await window.__QUORVIL_IPC__.invoke('desktop_hover_ready');"), Json());
  EXPECT_TRUE(host.shows("main", kHovers, Json::array({true, true})));

  // Away from both: on the chat, the chat would hold the preview itself.
  const shell::Point away{1420, 40};
  for (const char* label : {"main", "chatbot"}) {
    const auto frame = host.shell().window_state(label)->outer;
    ASSERT_FALSE(frame.position.x <= away.x && away.x < frame.position.x + frame.size.width &&
                 frame.position.y <= away.y && away.y < frame.position.y + frame.size.height)
        << label << " lies under " << away.x << "," << away.y;
  }
  ASSERT_TRUE(host.x().move_pointer(static_cast<int>(away.x), static_cast<int>(away.y)));
  EXPECT_TRUE(host.shows("main", kHovers, Json::array({true, true, false})));
  EXPECT_TRUE(testing::wait_until([&] { return !chat_shown(); })) << "leaving the widget left the preview shown";
  EXPECT_TRUE(host.shows("chatbot", kErrors, Json::array()));
}

// The profile window takes the height of what it shows (the screen's at most): the credit,
// the top-up and the plans lie open together, where the declared 280 pixels took five
// scroll positions.
void profile_shows_credit_top_up_and_plans(NewUserDesktop& d) {
  auto& host = d.host();
  ASSERT_TRUE(host.shell().show_window("chatbot"));
  auto product = testing::ProductServer::start();
  ASSERT_TRUE(product) << product.error().message;
  const Json account = {{"email", "ada@example.com"}, {"displayName", "Ada Lovelace"}, {"walletCredits", 1250},
                        {"remainQuota", 800}, {"userId", kAccount}};
  product->configure({{"check", {{"status", 200}, {"body", account.dump()}}}});
  const auto keys = settings::load_api_keys_config();
  ASSERT_TRUE(keys);
  auto served = *keys;
  served.asr.elevenlabs.server_base_url = product->base_url();
  settings::install_self_check_api_keys(served);
  auto& tokens = *host.states().state<account::AuthState>().token_store;
  ASSERT_TRUE(tokens.save("token-7"));
  Restore signed_out([&] {
    (void)d.eval("chatbot", "return await window.__QUORVIL_IPC__.invoke('hide_profile_window');");
    (void)tokens.remove();
    settings::install_self_check_api_keys(*keys);
  });

  ASSERT_EQ(d.eval("chatbot", "return await window.__QUORVIL_IPC__.invoke('show_profile_window');"), Json());
  ASSERT_TRUE(testing::wait_until([&] { return host.shell().window_exists("profile"); }));
  EXPECT_TRUE(host.shows("profile", "return document.querySelector('[data-testid=\"profile-credit\"]')?.textContent ?? null;",
                         "1,250", 60s));
  EXPECT_TRUE(host.shows("profile", "return document.querySelectorAll('[data-testid=\"recharge-tier-credits\"]').length;", 3));
  EXPECT_TRUE(host.shows("profile", "return document.querySelectorAll('[data-testid=\"subscription-plan\"]').length;", 2));
  // Everything in view at once: the window grew to the page, which has nothing left to scroll.
  const char* kFits = "const page = document.scrollingElement;"
                      "return [window.innerHeight > 280, page.scrollHeight <= window.innerHeight];";
  EXPECT_TRUE(host.shows("profile", kFits, Json::array({true, true})));
  EXPECT_TRUE(host.shows("profile", "return !!document.querySelector('[data-testid=\"profile-resize-error\"]');", false));
  auto state = host.shell().window_state("profile");
  ASSERT_TRUE(state);
  if (auto monitor = host.shell().window_monitor("profile")) {
    EXPECT_GE(state->outer.position.y, monitor->work_area.position.y);
    EXPECT_LE(state->outer.position.y + state->outer.size.height,
              monitor->work_area.position.y + monitor->work_area.size.height);
  }
  EXPECT_EQ(state->inner.size.width, 400 * state->scale_factor);
  EXPECT_FALSE(state->resizable) << "the person still cannot resize the profile window";
  // Beside the chat window, which stays on top, for the picture of the screen.
  const int top = static_cast<int>(state->outer.position.y);
  ASSERT_TRUE(shell::set_window_physical_position(host.shell(), "profile", {640, top}));
  EXPECT_TRUE(testing::wait_until([&] {
    auto moved = host.shell().window_state("profile");
    return moved && moved->outer.position.x == 640;
  })) << "the profile window did not move";
  EXPECT_TRUE(host.x().screenshot(testing::screenshot_folder() / "new-user-profile-fits-its-content-screen.png"));
  EXPECT_TRUE(testing::pictured(host, "profile", "new-user-profile-fits-its-content",
                                {"[data-testid=\"profile-credit\"]", "[data-testid=\"recharge-tiers\"]",
                                 "[data-testid=\"subscription-plans\"]"}));
}

// Where the drag cases start the widget: the chat's place above it lies inside the screen, so
// that the chat follows the widget pixel for pixel.
constexpr shell::PixelPoint kDragStart{700, 800};

// The widget's place on the screen, as the window manager has it.
std::optional<shell::PixelPoint> widget_at(GtkHost& host) { return shell::window_outer_position(host.shell(), "main"); }

// Puts the widget back where it was, as the program places it.
void put_widget_back(NewUserDesktop& d, shell::PixelPoint at) {
  (void)d.host().x().pointer_button(false);
  (void)d.eval("main", fmt::format("return await window.__QUORVIL_IPC__.invoke('set_widget_position', {{x: {}, y: {}}});",
                                   at.x, at.y));
  (void)d.host().shell().set_window_position("main", {static_cast<double>(at.x), static_cast<double>(at.y)});
  testing::wait_until([&] { return widget_at(d.host()) == at; });
}

// The person presses on the widget, moves past the page's drag threshold and on, and lets go:
// the window manager moves the widget with the point that was pressed under the pointer, and
// the program keeps the widget's new place. A press on the chat leaves nothing to drag.
void widget_drags_from_the_point_pressed(NewUserDesktop& d) {
  auto& host = d.host();
  const auto start = widget_at(host);
  ASSERT_TRUE(start);
  Restore back([&d, at = *start] { put_widget_back(d, at); });
  put_widget_back(d, kDragStart);
  ASSERT_EQ(widget_at(host), kDragStart);
  const char* kPressed = "return await window.__QUORVIL_IPC__.invoke('widget_pointer_pressed');";
  const shell::PixelPoint press{kDragStart.x + 40, kDragStart.y + 40};
  ASSERT_TRUE(host.x().move_pointer(press.x, press.y));
  ASSERT_TRUE(host.x().pointer_button(true));
  EXPECT_TRUE(host.shows("main", kPressed, true));
  ASSERT_TRUE(host.x().move_pointer(press.x - 12, press.y - 8));  // past the threshold: the drag starts
  EXPECT_TRUE(testing::wait_until([] { return desktop::native_widget_drag_id().load() != 0; }))
      << "the widget's page did not start the drag";
  const shell::PixelPoint to{press.x - 500, press.y - 300};
  ASSERT_TRUE(host.x().move_pointer(to.x, to.y));
  const shell::PixelPoint expected{to.x - 40, to.y - 40};
  // The window manager takes the move when it reads the request, from where the pointer is
  // then (still at the press, or past the threshold); a pointer that went on before it took the
  // move has made no motion since, so it is nudged until the widget follows.
  EXPECT_TRUE(testing::wait_until([&] {
    const auto at = widget_at(host);
    if (at != expected) (void)(host.x().move_pointer(to.x + 1, to.y) && host.x().move_pointer(to.x, to.y));
    return at == expected;
  }))
      << "the widget is at " << widget_at(host).value_or(shell::PixelPoint{}).x << ","
      << widget_at(host).value_or(shell::PixelPoint{}).y << ", not under the point pressed";
  ASSERT_TRUE(host.x().pointer_button(false));
  EXPECT_TRUE(testing::wait_until([] { return desktop::native_widget_drag_id().load() == 0; }))
      << "the drag did not end with the release";
  EXPECT_TRUE(host.shows("main", kPressed, false));
  EXPECT_TRUE(host.shows("main", "return (await window.__QUORVIL_IPC__.invoke('get_ui_state')).widget_position;",
                         Json{{"x", expected.x}, {"y", expected.y}}));
  EXPECT_TRUE(host.x().screenshot(testing::screenshot_folder() / "new-user-widget-dragged-screen.png"));

  // A press on the chat is no press on the widget.
  ASSERT_EQ(d.eval("chatbot", "return await window.__QUORVIL_IPC__.invoke('show_chatbot', {mode: 'pinned'});"), Json());
  ASSERT_TRUE(testing::wait_until([&] {
    return desktop::ui_refreshes_in_flight() == 0 && host.shell().window_state("chatbot")->visible;
  }));
  const auto chat = host.shell().window_state("chatbot")->outer;
  ASSERT_TRUE(host.x().move_pointer(static_cast<int>(chat.position.x + chat.size.width / 2),
                                    static_cast<int>(chat.position.y + chat.size.height / 2)));
  ASSERT_TRUE(host.x().pointer_button(true));
  ASSERT_TRUE(testing::wait_until([&] {
    std::promise<bool> seen;
    (void)host.shell().run_on_main_thread(
        [&] { seen.set_value(desktop::widget_mouse_down_window() == std::optional<std::string>("chatbot")); });
    return seen.get_future().get();
  }));
  EXPECT_TRUE(host.shows(
      "main",
      "try { await window.__QUORVIL_IPC__.invoke('start_widget_drag'); return null; } catch (e) { return String(e); }",
      "No active widget mouse-down is available; press and drag the widget again."));
  ASSERT_TRUE(host.x().pointer_button(false));
  EXPECT_TRUE(host.shows("chatbot", kErrors, Json::array()));
}

// The chat moved by the program, with no button held, leaves the widget where it is.
void widget_stays_when_the_program_moves_the_chat(NewUserDesktop& d) {
  auto& host = d.host();
  const auto start = widget_at(host);
  ASSERT_TRUE(start);
  Restore back([&d, at = *start] { put_widget_back(d, at); });
  put_widget_back(d, kDragStart);
  ASSERT_EQ(d.eval("chatbot", "return await window.__QUORVIL_IPC__.invoke('show_chatbot', {mode: 'pinned'});"), Json());
  const host::AppHandle app{&host.shell(), &host.states()};
  const auto chat_at = [&host] { return shell::window_outer_position(host.shell(), "chatbot"); };
  const auto anchored = [&] {
    auto anchor = desktop::chat_anchor_position(app, kDragStart.x, kDragStart.y);
    return desktop::ui_refreshes_in_flight() == 0 && host.shell().window_state("chatbot")->visible && anchor &&
           chat_at() == anchor;
  };
  ASSERT_TRUE(testing::wait_until(anchored)) << "the pinned chat did not settle beside the widget";
  const shell::PixelPoint chat = *chat_at();
  for (const shell::PixelPoint to : {shell::PixelPoint{chat.x - 40, chat.y}, chat}) {
    ASSERT_TRUE(shell::set_window_physical_position(host.shell(), "chatbot", to));
    ASSERT_TRUE(testing::wait_until([&] { return chat_at() == to; }));
  }
  EXPECT_EQ(widget_at(host), kDragStart) << "a chat moved by the program moved the widget";
  EXPECT_TRUE(host.shows("main", "return (await window.__QUORVIL_IPC__.invoke('get_ui_state')).widget_position;",
                         Json{{"x", kDragStart.x}, {"y", kDragStart.y}}));
}

const DesktopCase kCases[] = {
    {"WidgetFollowsTheFinishedMeeting", widget_follows_the_finished_meeting},
    {"BarSaysTheMeetingIsFinishing", bar_says_the_meeting_is_finishing},
    {"BarSaysTheLiveTranscriptIsUnavailable", bar_says_the_live_transcript_is_unavailable},
    {"FinishTellsEachRetryOfTheModel", finish_tells_each_retry_of_the_model},
    {"ReadyPanelKeepsToItsOwnRoom", ready_panel_keeps_to_its_own_room},
    {"WidgetCarriesNoTooltipWhileRecording", widget_carries_no_tooltip_while_recording},
    {"CaptureSourceSaysHowLongItHolds", capture_source_says_how_long_it_holds},
    {"ChatSaysNoModelProviderIsConfigured", chat_says_no_model_provider_is_configured},
    {"WindowTitlesFollowTheLanguage", window_titles_follow_the_language},
    {"ProfileShowsCreditTopUpAndPlans", profile_shows_credit_top_up_and_plans},
    // It leaves the chat window pinned beside the widget, where the program keeps it.
    {"ChatWindowClosesAndComesBack", chat_window_closes_and_comes_back},
    {"ChatZoomsToTheWorkAreaAndBack", chat_zooms_to_the_work_area_and_back},
    {"HoverOverTheWidgetPreviewsTheChat", hover_over_the_widget_previews_the_chat},
    {"WidgetDragsFromThePointPressed", widget_drags_from_the_point_pressed},
    {"WidgetStaysWhenTheProgramMovesTheChat", widget_stays_when_the_program_moves_the_chat},
    // It leaves a meeting opened in the chat window, which the next case's fresh page leaves.
    {"WidgetCornersShowTheZoomedChatAfterTheFilePanel", widget_corners_show_the_zoomed_chat_after_the_file_panel},
    // Last: it loads the chat window's page afresh.
    {"WelcomeSaysWhatTheStateAllows", welcome_says_what_the_state_allows},
};

class NewUserDesktopTest : public ::testing::TestWithParam<DesktopCase> {
 protected:
  static void SetUpTestSuite() {
    auto* host = GtkHost::get();
    if (!host) return;
    s_shared = new SharedDesktop;
    s_shared->host = host;
    s_shared->env.set("XDG_DATA_HOME", (s_shared->folder.path() / "xdg").string())
        .set("QUORVIL_SESSIONS_DIR", (s_shared->folder.path() / "sessions").string())
        .set("QUORVIL_ARTIFACTS_DIR", (s_shared->folder.path() / "artifacts").string());
    std::filesystem::create_directories(s_shared->folder.path() / "sessions");
    storage::set_active_account_scope(kAccount);
    manage_recording_states(host->states(), std::make_shared<sessions::SessionManager>(s_shared->root()),
                            {make_test_audio(), s_shared->power, std::make_shared<platform::MemorySecretStore>()});
    auto watchdog = std::make_shared<RecordingWatchdog>();
    host->states().manage(watchdog);
    host->states().manage(watchdog->guard());
    host->states().manage(testing::held_summary_stages(s_shared->summary_released));
    start_realtime_speech(host->states(), s_shared->folder.path(), s_shared->realtime, settings::default_app_config());
    // The windows the program opens itself, titled in the interface language.
    auto windows = host->context().config.windows;
    app::adjust_window_definitions(windows, app::WebViewProfile::AsDeclared);
    (void)host->states().try_manage(std::make_shared<desktop::WindowDefinitions>(desktop::WindowDefinitions{windows}));
    app::install_window_titles(host::AppHandle{&host->shell(), &host->states()});
    shell::set_close_request_handler([app = host::AppHandle{&host->shell(), &host->states()}](std::string_view label) {
      return app::handle_close_requested(app, label);
    });
    auto opened = host->open(declared_window(*host, "main"));
    if (opened) opened = host->open(declared_window(*host, "chatbot"));
    if (opened) opened = host->shell().set_window_position("main", {1440 - 80 - 24, 900 - 80 - 24});
    if (opened) opened = host->shell().set_window_position("chatbot", {120, 60});
    if (opened) opened = host->shell().show_window("main");
    if (opened) opened = host->shell().show_window("chatbot");
    // The pointer's hover over the widget and the chat, as the program's set-up wires it.
    if (opened) {
      std::promise<core::Status> hover;
      opened = host->shell().run_on_main_thread([&hover, app = host::AppHandle{&host->shell(), &host->states()}] {
        hover.set_value(desktop::install_desktop_hover(app));
      });
      if (opened) opened = hover.get_future().get();
    }
    // The widget's drag and the window events, as the program's set-up wires them.
    if (opened) {
      const host::AppHandle app{&host->shell(), &host->states()};
      std::promise<core::Status> monitor;
      opened = host->shell().run_on_main_thread(
          [&monitor, app] { monitor.set_value(desktop::install_widget_mouse_monitor(app)); });
      if (opened) opened = monitor.get_future().get();
      shell::set_window_event_handler(
          [app](std::string_view label, shell::WindowEvent event, std::span<const std::string> dropped) {
            app::route_window_event(app, label, event, dropped);
          });
    }
    s_opened = opened.has_value();
  }
  static void TearDownTestSuite() {
    if (!s_shared) return;
    shell::set_close_request_handler(nullptr);
    shell::set_pointer_handler(nullptr);
    shell::set_button_handler(nullptr);
    shell::set_release_handler(nullptr);
    shell::set_window_event_handler(nullptr);
    stop_recording_services(s_shared->host->states());
    settings::install_self_check_api_keys(std::nullopt);
    storage::set_active_account_scope(std::nullopt);
    delete s_shared;
    s_shared = nullptr;
  }
  void SetUp() override {
    if (!s_shared) GTEST_SKIP();
    ASSERT_TRUE(s_opened);
  }

  static inline SharedDesktop* s_shared = nullptr;
  static inline bool s_opened = false;
};

TEST_P(NewUserDesktopTest, Shows) {
  NewUserDesktop desktop(*s_shared);
  GetParam().run(desktop);
}

INSTANTIATE_TEST_SUITE_P(Cases, NewUserDesktopTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DesktopCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvil::recording
