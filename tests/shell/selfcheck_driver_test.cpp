// The UI self-check in the real chat window: the window's store proven ephemeral before anything
// is evaluated in it, the driver's first-run prerequisite taken through the real welcome, a
// reload taking the driver again, and the drivers of the chat check, the session-workflows case,
// the settings-recovery case, the recording UI case and the native import case against scripted
// answerers of their fixture commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "app/shell_assembly.h"
#include "core/base64.h"
#include "core/png_writer.h"
#include "core/sha256.h"
#include "sealed_case/ui_check_case.h"
#include "sealed_case/ui_check_state.h"
#include "selfcheck/chat/chat_driver.h"
#include "selfcheck/fixture_pages.h"
#include "selfcheck/native_import/import_driver.h"
#include "selfcheck/page_png_digest.h"
#include "selfcheck/recording_ui/recording_ui_driver.h"
#include "selfcheck/session_workflows/workflow_driver.h"
#include "selfcheck/settings_recovery/settings_driver.h"
#include "selfcheck/ui_check_records.h"
#include "selfcheck/ui_driver_dispatch.h"
#include "selfcheck/whole_monitor/whole_monitor_driver.h"
#include "support/gtk_host.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/web_view_picture.h"
#include "selfcheck/fixture_marker.h"

namespace quorvil::selfcheck {
namespace {

using namespace std::chrono_literals;
using testing::GtkHost;

// Picks the chat window's definition out of the host's configured windows and forces the two
// settings the tests depend on: the given `incognito` value and a visible window. If no entry is
// labelled "chatbot", the loop falls through and a default-constructed config is returned, without
// that label.
shell::WindowConfig chat_definition(GtkHost& host, bool incognito) {
  // `auto` makes a copy here, so the adjustments below and the two forced settings never reach the
  // host's shared configuration, which other tests read as well.
  auto windows = host.context().config.windows;
  app::adjust_window_definitions(windows, app::WebViewProfile::AsDeclared);
  for (auto& window : windows) {
    if (window.label != "chatbot") continue;
    window.incognito = incognito;
    window.visible = true;
    return window;
  }
  return shell::WindowConfig{};
}

// Common ground for the driver tests: a GTK host shared by the whole process, a temporary data
// root for each test, and a freshly installed self-check state. That state is global, not a
// member, so it has to be put in place before a test and taken away after it.
class SelfcheckDriverTest : public ::testing::Test {
 protected:
  // A skip here keeps the test body from running, but GoogleTest still calls TearDown. This is why
  // TearDown checks `host` again before it touches the shell.
  void SetUp() override {
    host = GtkHost::get();
    if (!host) GTEST_SKIP();
    sealed_case::UiCheckState state;
    // The data root is the folder in which `written()` later looks for ui-report.json, so a test
    // reads back the report of its own run and not one left by another test.
    state.data_root = root.path();
    state.report.phase = "startup";
    sealed_case::install_ui_check_state(state);
  }
  // Clears the global state whether or not the test was skipped, and closes a chat window left
  // open, so the next test does not meet a page that already carries a driver or a painted
  // fixture.
  void TearDown() override {
    sealed_case::install_ui_check_state(std::nullopt);
    if (host && host->shell().window_exists("chatbot")) (void)host->shell().close_window("chatbot");
  }

  // Opens the chat window from scratch. An open one is closed first, because windows are addressed
  // by label and a test needs a page with no earlier injection in it. The assertion makes this a
  // void helper: on failure it marks the test failed and returns to the caller.
  void open_chat(bool incognito) {
    if (host->shell().window_exists("chatbot")) (void)host->shell().close_window("chatbot");
    auto opened = host->open(chat_definition(*host, incognito));
    ASSERT_TRUE(opened) << opened.error().message;
  }
  // The chat window as a new installation shows it: with the first-run welcome, and so without
  // its own Start.
  void open_chat_welcoming() {
    // The window is private, so the key removed below is that of this window's own store. A plain
    // reload then shows the welcome, because the store outlives the page while the page's globals
    // do not.
    open_chat(true);
    // The reload is put off with a zero timeout so that the script can still return `true`;
    // reloading directly could tear the page down before the answer gets out. `window.__before`
    // marks the old document.
    ASSERT_TRUE(host->eval("chatbot", "localStorage.removeItem('quorvil.welcome.seen'); window.__before = true; "
                                      "setTimeout(() => location.reload(), 0); return true;"));
    // Waiting for the marker to become undefined proves that the new document is in place. Without
    // it, the query for the welcome could still be answered by the page that is about to go.
    ASSERT_TRUE(host->shows("chatbot", "return typeof window.__before;", core::Json("undefined")));
    ASSERT_TRUE(host->shows("chatbot", "return !!document.querySelector('[data-testid=\"first-time-welcome\"]');",
                            core::Json(true)));
  }
  // Runs the asynchronous probe to its end and hands back its outcome. An empty optional is what
  // the tests expect of a probe that went through; a string would be its complaint, which the
  // comparison then prints.
  std::optional<std::string> probe() {
    return testing::run(probe_ui_window(host::AppHandle{&host->shell(), &host->states()}, "chatbot",
                                        kPrivateStoreAnswerLimit));
  }
  // Reads the report back from disk and not from memory, so the tests see what was really written.
  // Text that does not parse gives a default report, which makes the field comparisons fail in
  // place of an exception ending the test.
  sealed_case::UiCheckReport written() {
    return parse_ui_check_report(testing::read_file(root / "ui-report.json")).value_or(sealed_case::UiCheckReport{});
  }

  // Borrowed from the process-wide host and never freed here. It is null when no GTK host could be
  // had, and then the test is skipped.
  GtkHost* host = nullptr;
  testing::TempDir root;
};

// Follows one window through two pages: the probe, a repeated injection into the same page, a
// reload, and the probe again. The probe counter and the type of the page's global together tell a
// page that has the prerequisite from one that has lost it.
TEST_F(SelfcheckDriverTest, AnEphemeralChatWindowIsProvenPrivateAndTakesThePrerequisiteOncePerPage) {
  open_chat(true);
  EXPECT_EQ(probe(), std::nullopt);
  EXPECT_TRUE(written().private_webview);
  EXPECT_EQ(written().phase, "startup");
  // The counter stands at 1 after the first probe and at 2 after the one that follows the reload.
  // Injecting the script by hand in between does not count, since it does not go through the
  // probe.
  EXPECT_EQ(sealed_case::ui_check_state()->webview_probes, 1u);
  ASSERT_EQ(host->eval("chatbot", "return typeof window.__quorvilStandaloneWelcomeReady;"), core::Json("function"));

  // A second injection into the same page keeps the first definition and its state.
  ASSERT_EQ(host->eval("chatbot", "window.__firstReady = window.__quorvilStandaloneWelcomeReady; return true;"),
            core::Json(true));
  // The script is injected directly this time, past the probe. The function saved a line earlier
  // is then compared by identity: had the script assigned a new function, even one with the same
  // source text, `===` would give false.
  ASSERT_EQ(host->eval("chatbot", std::string(welcome_prerequisite_script()) + "\nreturn true;"), core::Json(true));
  EXPECT_EQ(host->eval("chatbot", "return window.__firstReady === window.__quorvilStandaloneWelcomeReady;"),
            core::Json(true));

  // A reload leaves a page without it, until the driver is taken again.
  ASSERT_TRUE(host->eval("chatbot", "setTimeout(() => location.reload(), 0); return true;"));
  // `__firstReady` was set by the test itself and nothing in the page sets it again, so its
  // disappearance is a clear sign of the new document. Probing before that could put the driver
  // into the page that is being left.
  ASSERT_TRUE(host->shows("chatbot", "return typeof window.__firstReady;", core::Json("undefined")));
  ASSERT_TRUE(host->shows("chatbot", "return !!document.querySelector('[data-testid=\"chatbot-content\"]');",
                          core::Json(true)));
  EXPECT_EQ(probe(), std::nullopt);
  EXPECT_EQ(sealed_case::ui_check_state()->webview_probes, 2u);
  EXPECT_EQ(host->eval("chatbot", "return typeof window.__quorvilStandaloneWelcomeReady;"), core::Json("function"));
}

// The chat check's two private commands answered by the test: each call noted (its step or its
// phase), the progress reports held until released except the test's own, the checkpoints
// answered "not ready" and a failure report as the check answers it.
class ScriptedFixture {
 public:
  // Installs both command handlers with `this` captured, so the object must stay at its address
  // and outlive the handlers; the destructor takes them off again. Calls are noted under the
  // mutex, in the order of their arrival.
  explicit ScriptedFixture(GtkHost& host) : m_host(host) {
    host.answer("standalone_ui_progress", [this](const shell::InvokeRequest& request, shell::InvokeResponder respond) {
      const std::string phase = argument(request, "phase");
      std::lock_guard lock(m_mutex);
      m_calls.push_back("progress:" + phase);
      // The marker is answered even while other reports are held. If it were held too, the page
      // script that awaits it would not return before the release, and a test could not check the
      // calls made so far.
      if (phase == kMarker || m_released) {
        respond({true, "null"});
      } else {
        // Keeping the responder leaves the page's promise pending. The driver awaiting it
        // therefore stands still at that report, which lets the test count how many drivers have
        // started.
        m_held.push_back(std::move(respond));
      }
    });
    host.answer("standalone_ui_fixture", [this](const shell::InvokeRequest& request, shell::InvokeResponder respond) {
      const std::string step = argument(request, "step");
      {
        std::lock_guard lock(m_mutex);
        m_calls.push_back("fixture:" + step);
      }
      // `ready` stays false for each step, so the driver never receives a plan and goes on asking.
      // Only the phase differs: "fail" gets the phase of a failed driver, any other step gets
      // "waiting_for_auth".
      const core::Json answer = {{"ready", false}, {"phase", step == "fail" ? "ui_driver_failed" : "waiting_for_auth"}};
      respond({true, answer.dump()});
    });
  }
  // Answers what is still held before the handlers go, so no page promise is left waiting on a
  // responder owned by this object. Passing nullptr then ends the answering before the mutex and
  // the lists that the handlers use are destroyed.
  ~ScriptedFixture() {
    release();
    m_host.answer("standalone_ui_progress", nullptr);
    m_host.answer("standalone_ui_fixture", nullptr);
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }
  // Lets the driver go on. Setting the flag and taking the list happen under one lock, so a report
  // arriving at the same moment is either in the list taken here or answered at once; none can
  // slip into the list after it was emptied. The answers are sent once the lock is given up.
  void release() {
    std::vector<shell::InvokeResponder> held;
    {
      std::lock_guard lock(m_mutex);
      m_released = true;
      held.swap(m_held);
    }
    for (auto& respond : held) respond({true, "null"});
  }
  // A progress report of the page's own: the bridge passes calls on in order, so once it is
  // answered every call the page made before it has arrived.
  static constexpr const char* kMarker = "test-marker";

 private:
  // Reads one string argument without throwing. A payload of another kind, one that is not an
  // object, an absent key and a value that is not a string all give an empty string, which then
  // shows up in the noted call as "progress:" or "fixture:" with nothing after it.
  static std::string argument(const shell::InvokeRequest& request, const char* key) {
    const auto* args = std::get_if<core::Json>(&request.payload);
    return args && args->is_object() && args->contains(key) && args->at(key).is_string() ? args->at(key).get<std::string>()
                                                                                          : "";
  }
  GtkHost& m_host;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_calls;
  std::vector<shell::InvokeResponder> m_held;
  bool m_released = false;
};

// Covers the chat driver in two stages. While its first report is held, the list of calls shows
// how many drivers are running; after the release it polls for its plan, and an error card put
// into the page has to end that polling.
TEST_F(SelfcheckDriverTest, TheChatDriverStartsOncePerPageAndAnErrorCardDuringAWaitSendsFail) {
  open_chat(true);
  ScriptedFixture fixture(*host);
  // The prerequisite script goes in ahead of the driver, in one evaluation. The closing `return
  // true;` gives the evaluation a value to compare, independent of whatever the scripts themselves
  // yield.
  const std::string driver = std::string(welcome_prerequisite_script()) + std::string(chat::chat_driver_script()) +
                             "\nreturn true;";
  ASSERT_EQ(host->eval("chatbot", driver), core::Json(true));
  // The same text goes in a second time on purpose. A second driver would send a checkpoint report
  // of its own, and the list checked below would hold "progress:checkpoint" twice.
  ASSERT_EQ(host->eval("chatbot", driver), core::Json(true));
  const std::string marker = std::string("await window.__QUORVIL_IPC__.invoke('standalone_ui_progress', {phase: '") +
                             ScriptedFixture::kMarker + "'}); return true;";
  ASSERT_EQ(host->eval("chatbot", marker), core::Json(true));
  // One driver, held at its first report.
  EXPECT_EQ(fixture.calls(), (std::vector<std::string>{"progress:checkpoint", "progress:test-marker"}));

  // Let go, it asks for its plan until the plan is ready; an error card shown meanwhile ends it
  // with one failure report.
  fixture.release();
  // Two requests for the plan, and not one, show that the driver is in its waiting loop after an
  // answer that was not ready. The card is added only then, so it meets a driver that is waiting.
  ASSERT_TRUE(testing::wait_until([&] {
    auto calls = fixture.calls();
    return std::count(calls.begin(), calls.end(), "fixture:ready") >= 2;
  }));
  ASSERT_EQ(host->eval("chatbot", R"(
      const card = document.createElement('div');
      card.className = 'aui-message-error-root';
      card.textContent = 'The agent stopped responding';
      card.style.cssText = 'position: fixed; top: 0; left: 0; z-index: 2147483647; padding: 8px; background: #fff;';
      document.body.append(card);
      return true;)"),
            core::Json(true));
  ASSERT_TRUE(testing::wait_until([&] {
    auto calls = fixture.calls();
    return std::find(calls.begin(), calls.end(), "fixture:fail") != calls.end();
  }));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "selfcheck-driver-error-card", {".aui-message-error-root"}));
  // The marker closes the list: the calls this page made earlier have arrived by the time it
  // returns. A second failure report, or a further request sent after the failure, would therefore
  // be seen by the count and by the check of the last call.
  ASSERT_EQ(host->eval("chatbot", marker), core::Json(true));
  auto calls = fixture.calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "fixture:fail"), 1);
  EXPECT_EQ(calls.back(), "progress:test-marker") << "the driver went on after its failure";
}

// Goes through the three outcomes of the prerequisite on the real welcome: it throws when
// something blocks the run, returns false after pressing Skip while the welcome is still up, and
// returns true once nothing stands in the way.
TEST_F(SelfcheckDriverTest, ThePrerequisiteSkipsTheRealWelcomeOnceAndThrowsForWhatBlocksTheRun) {
  open_chat(true);
  ASSERT_EQ(probe(), std::nullopt);
  ASSERT_TRUE(host->shows("chatbot", "return !!document.querySelector('[data-testid=\"first-time-welcome\"]');",
                          core::Json(true)));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "selfcheck-welcome", {"[data-testid=\"first-time-welcome\"] h1"}));
  // Signed out, the welcome offers to sign in, which blocks the run.
  EXPECT_EQ(host->eval("chatbot", "try { return window.__quorvilStandaloneWelcomeReady(); } catch (e) { return e.message; }"),
            core::Json("standalone_welcome_prerequisite_blocked"));

  // Counted clicks: the Skip is taken once, and the prerequisite answers false until the welcome goes.
  // As for a person who is signed in: no offer to sign in.
  ASSERT_EQ(host->eval("chatbot", R"(
      document.querySelector('[data-testid="signin-button"]').style.setProperty('display', 'none');
      window.__skips = 0;
      document.querySelector('[data-testid="welcome-skip-tour"]').addEventListener('click', () => window.__skips++);
      return window.__quorvilStandaloneWelcomeReady();)"),
            core::Json(false));
  ASSERT_TRUE(host->shows("chatbot", "return !!document.querySelector('[data-testid=\"first-time-welcome\"]');",
                          core::Json(false)));
  EXPECT_EQ(host->eval("chatbot", "return window.__skips;"), core::Json(1));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "selfcheck-welcome-skipped", {"main.meetings h1"}));

  // Each blocker alone, the page's own ones hidden meanwhile: without it the run may go on.
  const char* check = R"(
      const ids = ['error-dialog', 'error-boundary-fallback', 'auth-offline', 'signin-button', 'invite-continue',
                   'invite-submit', 'quick-tour'];
      const own = [...document.querySelectorAll(ids.map(id => `[data-testid="${id}"]`).join(','))];
      own.forEach(element => element.style.setProperty('display', 'none'));
      const ready = () => { try { return window.__quorvilStandaloneWelcomeReady(); } catch (e) { return e.message; } };
      const before = ready();
      const blocker = document.createElement('div');
      blocker.dataset.testid = %ID%;
      blocker.textContent = 'blocking';
      document.body.appendChild(blocker);
      const outcome = ready();
      blocker.remove();
      own.forEach(element => element.style.removeProperty('display'));
      return [before, outcome];)";
  for (const char* id : {"error-dialog", "error-boundary-fallback", "auth-offline", "signin-button",
                         "invite-continue", "invite-submit", "quick-tour"}) {
    std::string script = check;
    // Puts the id in as a JSON string, quotes included, so `%ID%` turns into a valid script
    // literal such as "quick-tour". The count of 4 is the length of the placeholder, which occurs
    // once in the template.
    script.replace(script.find("%ID%"), 4, core::Json(id).dump());
    EXPECT_EQ(host->eval("chatbot", script), core::Json::parse(R"([true, "standalone_welcome_prerequisite_blocked"])"))
        << id;
  }
}

// The fixture page of a screen-capture case in the case's own window, each marker square painted
// in its colour; any other window, or the window without its case running, gets "Not found".
TEST_F(SelfcheckDriverTest, AScreenCaptureCasesWindowShowsItsFixturePageAndNothingElseDoes) {
  // The same address is used for both windows and both scenarios. What decides about the page is
  // thus the window's label together with the running case, and the test changes one of the two at
  // a time.
  constexpr const char* kAddress = "quorvil-native-visual://localhost/fixture";
  // A copy of the installed state. Changing it has no effect until it is installed again, which is
  // done here for the capture case and further down for another one.
  auto state = *sealed_case::ui_check_state();
  state.scenario = static_cast<int>(UiCheckCase::CaptureVisual);
  sealed_case::install_ui_check_state(state);
  std::vector<std::string> opened;
  // Opens a window on the fixture address and waits up to 60 seconds for its page to finish
  // loading. The label is noted before the window is created, so the cleanup also covers a window
  // whose creation or loading failed.
  auto open_fixture = [&](const std::string& label) {
    shell::WindowConfig config;
    config.label = label;
    config.title = "Fixture";
    config.url = kAddress;
    config.width = 400;
    config.height = 320;
    config.visible = true;
    config.incognito = true;
    opened.push_back(label);
    auto created = host->shell().create_window(config);
    return created && testing::wait_until([&] { return host->page_finished(label); }, 60s);
  };
  // Closes the extra windows when the test ends, also when an assertion returns early; TearDown
  // looks after the chat window alone. It refers to `opened`, which is declared before it and so
  // is destroyed after it.
  struct Close {
    GtkHost* host;
    std::vector<std::string>& labels;
    ~Close() {
      for (const auto& label : labels) (void)host->shell().close_window(label);
    }
  } close{host, opened};
  const char* body_text = "return document.body ? document.body.innerText.trim() : '';";

  ASSERT_TRUE(open_fixture("native-visual-fixture"));
  ASSERT_TRUE(host->shows("native-visual-fixture", "return document.title;",
                          core::Json("Quorvil synthetic visual acceptance")));
  auto picture = testing::take_picture(*host, "native-visual-fixture", "selfcheck-fixture-page");
  ASSERT_TRUE(picture) << picture.error().message;
  // The marker is a grid of 8 by 8 squares of 16 pixels starting 24 pixels from the left and the
  // top, so it ends at 24 + 128 = 152. With at least that size, the sampled points, the farthest
  // at 144, lie inside the picture.
  ASSERT_GE(picture->width, 24 + 128);
  ASSERT_GE(picture->height, 24 + 128);
  // Samples the middle of each square, row by row, which keeps clear of blended edges. Square 10,
  // for example, is in column 2 and row 1: x = 24 + 32 + 8 = 64 and y = 24 + 16 + 8 = 48. The
  // marker's bit for that square selects which of the two colours must be there.
  for (int square = 0; square < 64; ++square) {
    const int x = 24 + square % 8 * 16 + 8;
    const int y = 24 + square / 8 * 16 + 8;
    const std::uint32_t expected = fixture_marker_bit(square) ? 0xffe900d4 : 0xff12d93c;
    EXPECT_EQ(picture->pixels[static_cast<std::size_t>(y) * picture->width + x], expected) << "square " << square;
  }

  ASSERT_TRUE(open_fixture("fixture-elsewhere"));
  EXPECT_TRUE(host->shows("fixture-elsewhere", body_text, core::Json("Not found")));

  // The window and its label stay as they were and only the scenario changes. The reload makes the
  // page ask for the address again, and the answer must now be the one the wrongly labelled window
  // got.
  state.scenario = static_cast<int>(UiCheckCase::RecordingMix);
  sealed_case::install_ui_check_state(state);
  ASSERT_TRUE(host->eval("native-visual-fixture", "setTimeout(() => location.reload(), 0); return true;"));
  EXPECT_TRUE(host->shows("native-visual-fixture", body_text, core::Json("Not found")));
}

// A case's fixture command answered by the test: every step noted in order with what was
// observed, and answered by `reply` (a plan, or a refusal).
class ScriptedCase {
 public:
  using Reply = std::function<core::Result<core::Json>(const std::string& step)>;
  // Installs a handler that notes the call and then lets `reply` decide on the answer. `reply`
  // runs with the mutex held, so it must not call `steps`, `observed` or `count` of this object,
  // which lock the same non-recursive mutex.
  ScriptedCase(GtkHost& host, std::string command, Reply reply)
      : m_host(host), m_command(std::move(command)), m_reply(std::move(reply)) {
    host.answer(m_command, [this](const shell::InvokeRequest& request, shell::InvokeResponder respond) {
      const auto* args = std::get_if<core::Json>(&request.payload);
      // An absent step is noted as an empty name and an absent observation as null, so an
      // incomplete call still appears in the list and can be compared.
      const std::string step = args && args->contains("step") ? args->at("step").get<std::string>() : "";
      // Starts out as a refusal because the result has to exist before the inner block; the reply
      // replaces it there. The lock then ends before the page is answered.
      core::Result<core::Json> answer = core::fail("no reply");
      {
        std::lock_guard lock(m_mutex);
        m_calls.push_back({step, args && args->contains("observed") ? args->at("observed") : core::Json()});
        answer = m_reply(step);
      }
      if (answer) {
        respond({true, answer->dump()});
      } else {
        // A refusal carries its message as a JSON string, which is what the page's rejected
        // promise is given. An accepted answer carries the whole plan.
        respond({false, core::Json(answer.error().message).dump()});
      }
    });
  }
  // Takes the handler off before the members it uses go. The replies in the tests capture local
  // variables by reference, so those variables are declared before the fixture and outlive it.
  ~ScriptedCase() { m_host.answer(m_command, nullptr); }
  // The steps other than "plan", in order.
  std::vector<std::string> steps() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> steps;
    for (const auto& [step, observed] : m_calls) {
      // "plan" is left out because the driver repeats it for as long as it waits, so how often it
      // comes depends on timing. The steps that remain form a fixed sequence which a test can
      // compare whole.
      if (step != "plan") steps.push_back(step);
    }
    return steps;
  }
  // Gives what the page reported at each call of this step, in order of arrival. For a step that
  // is repeated until it is confirmed, the last entry is the observation with which it was
  // confirmed.
  std::vector<core::Json> observed(const std::string& step) const {
    std::lock_guard lock(m_mutex);
    std::vector<core::Json> found;
    for (const auto& [name, seen] : m_calls) {
      if (name == step) found.push_back(seen);
    }
    return found;
  }
  std::size_t count(const std::string& step) const {
    std::lock_guard lock(m_mutex);
    return std::ranges::count(m_calls, step, &std::pair<std::string, core::Json>::first);
  }
  // A call of the page's own: the bridge passes calls on in order, so once it is answered every
  // call the page made before it has arrived.
  void mark(const std::string& label) {
    // The call goes through the same command as the driver's and is noted as "test-marker". The
    // `catch` is needed because a reply may refuse an unknown step, as the scripted recording case
    // does; arrival is what matters here, not the answer.
    ASSERT_EQ(m_host.eval(label, "await window.__QUORVIL_IPC__.invoke('" + m_command +
                                     "', {step: 'test-marker', observed: {}}).catch(() => {}); return true;"),
              core::Json(true));
  }

 private:
  GtkHost& m_host;
  std::string m_command;
  Reply m_reply;
  mutable std::mutex m_mutex;
  std::vector<std::pair<std::string, core::Json>> m_calls;
};

// The page text below repeats this id in its history row and the plan carries it as the session
// id. All have to agree, since the driver gets the meeting from the plan and must find it in the
// page.
constexpr const char* kWorkflowMeeting = "quorvil-workflow-meeting-42";

// The history row of the case meeting with its calendar action, the meeting's transcript and
// summary lines, and the two share triggers, each opening a dialog as the share dialog shows one;
// the page counts the calendar action's clicks.
constexpr const char* kWorkflowPage = R"(
  window.__calendarClicks = 0;
  window.__dialogs = [];
  const box = document.createElement('div');
  box.style.cssText = 'position: fixed; top: 0; right: 0; z-index: 2147483647; background: #fff; width: 320px;';
  box.innerHTML = `<ul><li><button data-testid="session-history-row" data-session-id="quorvil-workflow-meeting-42">Meeting</button>
    <div data-testid="session-history-actions"><button id="calendar-action"><svg class="lucide-calendar-days" width="8" height="8"></svg></button></div></li></ul>
    <p class="transcript-text">QUORVILPUBLICTRANSCRIPT42: the amber team meets on Tuesday.</p>
    <div class="meetings-summary"><div class="quorvil-markdown">Summary QUORVILPUBLICSUMMARY42</div></div>
    <button data-testid="share-artifact-meeting_summary">Share summary</button>
    <button data-testid="share-artifact-meeting_transcript">Share transcript</button>`;
  document.body.append(box);
  box.querySelector('#calendar-action').addEventListener('click', () => window.__calendarClicks++);
  const opened = {};
  for (const kind of ['meeting_summary', 'meeting_transcript']) {
    box.querySelector(`[data-testid="share-artifact-${kind}"]`).addEventListener('click', () => {
      opened[kind] = (opened[kind] || 0) + 1;
      const dialog = document.createElement('div');
      dialog.setAttribute('role', 'dialog');
      dialog.dataset.shareType = kind;
      const first = opened[kind] === 1;
      dialog.dataset.shareId = kind === 'meeting_summary' && first ? 'another-share' : kind;
      dialog.dataset.shareState = first ? 'copied' : 'link-ready';
      dialog.innerHTML = `<input readonly value="https://share.example/${kind}"><button data-slot="dialog-close">Close</button>`;
      dialog.querySelector('button').addEventListener('click', () => dialog.remove());
      box.append(dialog);
    });
  }
  return true;)";

// Builds the plan of the workflow case. Its transcript, summary word and share addresses repeat
// what the workflow page shows, so what the driver looks for can be found there. `fresh` and
// `step` are the parts that the tests vary.
core::Json workflow_plan(bool fresh, std::uint64_t step) {
  return {{"ready", true}, {"mode", "session-workflows"}, {"fresh", fresh}, {"step", step},
          {"sessionId", kWorkflowMeeting}, {"title", "Workflow meeting"},
          {"transcript", "QUORVILPUBLICTRANSCRIPT42: the amber team meets on Tuesday."},
          {"summarySentinel", "QUORVILPUBLICSUMMARY42"}, {"calendarOpens", 1}, {"calendarVisible", true},
          {"calendarReady", true},
          {"shares", core::Json::parse(R"([{"id": "meeting_summary", "kind": "meeting_summary",
                                            "url": "https://share.example/meeting_summary"},
                                           {"id": "meeting_transcript", "kind": "meeting_transcript",
                                            "url": "https://share.example/meeting_transcript"}])")}};
}

// Works through two shares, each opened twice. In the page, a first opening shows the state
// "copied" and a second one "link-ready"; the very first summary dialog also carries a foreign
// share id, so the driver has something it must not take for its own.
TEST_F(SelfcheckDriverTest, TheWorkflowDriverWaitsForEachSharesOwnDialogAndReportsFourSharesInOrder) {
  open_chat(true);
  ASSERT_TRUE(host->shows("chatbot", "return !!document.querySelector('[data-testid=\"chatbot-content\"]');",
                          core::Json(true)));
  // The history the driver opens is the meeting list.
  ASSERT_TRUE(host->shows(
      "chatbot", "return document.querySelector('[data-testid=\"session-history-backdrop\"]')?.getClientRects().length > 0;",
      core::Json(true)));
  std::uint64_t step = 0;
  // Plays the progress of the case. Loading the calendar sets the step to 4 and each reported
  // share adds one, so the plans move from 4 to 8 over the four shares. The step changes before
  // the plan is built, so the answer to a report already shows the new step.
  ScriptedCase fixture(*host, "standalone_session_workflow_fixture", [&](const std::string& name) {
    if (name == "calendar-loaded") step = 4;
    if (name == "shared") ++step;
    return core::Result<core::Json>(workflow_plan(false, step));
  });
  ASSERT_EQ(host->eval("chatbot", kWorkflowPage), core::Json(true));
  ASSERT_EQ(host->eval("chatbot", std::string(session_workflows::workflow_driver_script()) + "\nreturn true;"),
            core::Json(true));

  // The first summary dialog belongs to another share: the driver keeps asking for its plan.
  ASSERT_TRUE(host->shows("chatbot", "return document.querySelector('[role=\"dialog\"]')?.dataset.shareId ?? null;",
                          core::Json("another-share")));
  // Five more requests after the foreign dialog is up show that the driver has seen several plans
  // and still waits. The steps checked next must then contain no "shared" yet.
  const auto plans = fixture.count("plan");
  ASSERT_TRUE(testing::wait_until([&] { return fixture.count("plan") >= plans + 5; }));
  EXPECT_EQ(fixture.steps(), (std::vector<std::string>{"calendar-open", "calendar-loaded"}));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "selfcheck-workflow-share-dialog", {"[role=\"dialog\"]"}));
  // Correcting the id in the open dialog is the sole change made here, so the reports that follow
  // come from the dialog now belonging to the expected share.
  ASSERT_EQ(host->eval("chatbot", "document.querySelector('[role=\"dialog\"]').dataset.shareId = 'meeting_summary'; "
                                  "return true;"),
            core::Json(true));

  ASSERT_TRUE(testing::wait_until([&] { return fixture.count("shared") == 4; }, std::chrono::seconds(60)));
  fixture.mark("chatbot");
  EXPECT_EQ(fixture.steps(), (std::vector<std::string>{"calendar-open", "calendar-loaded", "shared", "shared",
                                                       "shared", "shared", "test-marker"}));
  EXPECT_EQ(fixture.observed("calendar-open"), (std::vector<core::Json>{{{"history", true}}}));
  // The pairs follow the page's two dialog states: a first opening is reported as copied, without
  // an address, and a second as the fallback, with the address read from the dialog. The summary's
  // pair comes before the transcript's.
  EXPECT_EQ(fixture.observed("shared"),
            (std::vector<core::Json>{
                {{"copied", true}, {"fallback", false}, {"shareId", "meeting_summary"}},
                {{"copied", false}, {"fallback", true}, {"shareId", "meeting_summary"},
                 {"url", "https://share.example/meeting_summary"}},
                {{"copied", true}, {"fallback", false}, {"shareId", "meeting_transcript"}},
                {{"copied", false}, {"fallback", true}, {"shareId", "meeting_transcript"},
                 {"url", "https://share.example/meeting_transcript"}}}));
  EXPECT_EQ(host->eval("chatbot", "return window.__calendarClicks;"), core::Json(2));
  // A dialog leaves the page when its Close button is pressed, so a count of zero shows that the
  // driver closed each of the four it had opened.
  EXPECT_EQ(host->eval("chatbot", "return document.querySelectorAll('[role=\"dialog\"]').length;"), core::Json(0));
}

// Two processes share one scripted command. The first gets a fresh plan and must report what it
// finds without working the calendar; the second gets a first-run plan on a page that lacks the
// meeting, so it is still waiting when the error card appears.
TEST_F(SelfcheckDriverTest, AFreshWorkflowProcessOnlyReopensTheMeetingAndAnErrorCardSendsOneDriverError) {
  open_chat(true);
  ASSERT_TRUE(host->shows("chatbot", "return !!document.querySelector('[data-testid=\"chatbot-content\"]');",
                          core::Json(true)));
  // Captured by reference, so the assignment further down changes the plans handed out from then
  // on without a new fixture. The noted calls therefore run on across both pages.
  bool fresh = true;
  ScriptedCase fixture(*host, "standalone_session_workflow_fixture",
                       [&](const std::string&) { return core::Result<core::Json>(workflow_plan(fresh, 0)); });
  const std::string driver = std::string(session_workflows::workflow_driver_script()) + "\nreturn true;";
  ASSERT_EQ(host->eval("chatbot", kWorkflowPage), core::Json(true));
  ASSERT_EQ(host->eval("chatbot", driver), core::Json(true));
  ASSERT_TRUE(testing::wait_until([&] { return fixture.count("readback") == 1; }));
  fixture.mark("chatbot");
  // The marker right behind "readback" shows that no calendar step and no share was reported in
  // between. The click count of zero confirms the same from the page's side.
  EXPECT_EQ(fixture.steps(), (std::vector<std::string>{"readback", "test-marker"}));
  EXPECT_EQ(fixture.observed("readback"), (std::vector<core::Json>{{{"history", true}, {"content", true}}}));
  EXPECT_EQ(host->eval("chatbot", "return window.__calendarClicks;"), core::Json(0));

  // A first process on a new page, its meeting not listed: an error card shown while it waits
  // ends it with one failure report.
  fresh = false;
  ASSERT_TRUE(host->eval("chatbot", "setTimeout(() => location.reload(), 0); return true;"));
  // The driver's own global is the sign that the old page has gone. As long as it is there,
  // injecting the driver again could land in the page that is being left.
  ASSERT_TRUE(host->shows("chatbot", "return typeof window.__quorvilSessionWorkflowDriver;", core::Json("undefined")));
  ASSERT_TRUE(host->shows("chatbot", "return !!document.querySelector('[data-testid=\"chatbot-content\"]');",
                          core::Json(true)));
  // The requests of the first page are in the same count, so the wait below is for one more than
  // this number. It is met only by the newly injected driver, which is then known to be waiting
  // when the card is shown.
  const auto plans = fixture.count("plan");
  ASSERT_EQ(host->eval("chatbot", driver), core::Json(true));
  ASSERT_TRUE(testing::wait_until([&] { return fixture.count("plan") >= plans + 1; }));
  ASSERT_EQ(host->eval("chatbot", R"(
      const card = document.createElement('div');
      card.dataset.testid = 'error-dialog';
      card.textContent = 'The meeting could not be shared';
      card.style.cssText = 'position: fixed; top: 0; left: 0; z-index: 2147483647; padding: 8px; background: #fff;';
      document.body.append(card);
      return true;)"),
            core::Json(true));
  ASSERT_TRUE(testing::wait_until([&] { return fixture.count("driver-error") == 1; }));
  fixture.mark("chatbot");
  // Checked again after the marker: the wait above stops at the first report, whereas a second one
  // sent right after it would have arrived by now.
  EXPECT_EQ(fixture.count("driver-error"), 1u);
  EXPECT_EQ(fixture.observed("driver-error"), (std::vector<core::Json>{{{"error", true}}}));
  EXPECT_EQ(fixture.steps().back(), "test-marker");
}

// Each confirmed plan the whole-monitor driver cannot go on with ends its run with one `fail`,
// before it touches a control.
TEST_F(SelfcheckDriverTest, TheWholeMonitorDriverEndsOnAPlanItCannotFollowWithOneFail) {
  open_chat(true);
  // The base plan from which the rows below are made. Each row changes a single field, so the
  // description of the row names the field that the driver is expected to stop at.
  const core::Json history = {{"ready", true},
                              {"mode", "whole-monitor"},
                              {"readback", true},
                              {"step", 9},
                              {"sessionId", "meeting-1"},
                              {"imageSha", std::string(64, 'a')},
                              {"imageTranscriptId", "meeting-1:4"},
                              {"imageFile", std::string(64, 'b') + ".png"},
                              {"imageWidth", 640},
                              {"imageHeight", 480}};
  // Returns a changed copy and leaves the base alone, so the rows do not add up: the row with step
  // 3 still has the readback, digest and file of the base.
  auto with = [&](const char* key, core::Json value) {
    auto plan = history;
    plan[key] = std::move(value);
    return plan;
  };
  const std::pair<const char*, core::Json> plans[] = {
      {"another case", with("mode", "recording-ui")},
      {"a step the driver never starts at", with("step", 3)},
      {"a recording in a readback", with("step", 1)},
      {"a screenshot file of another form", with("imageFile", "b.png")},
      {"an image digest in capitals", with("imageSha", std::string(64, 'A'))},
      {"a transcript id with a control character", with("imageTranscriptId", "meeting-1:\n4")},
  };
  const std::string driver = std::string(whole_monitor_driver_script()) + "\nreturn true;";
  for (const auto& [why, plan] : plans) {
    SCOPED_TRACE(why);
    // The fixture lives for one round. Its destructor takes the handler off before the next round
    // installs one for the same command, and its list of calls starts empty, which is why the
    // counts are compared with 1 each time.
    ScriptedCase fixture(*host, "standalone_whole_monitor_fixture",
                         [&](const std::string&) { return core::Result<core::Json>(plan); });
    // The rounds share one page, so the driver's global is deleted first. It marks a page that has
    // its driver already, and the injection has to start a new one for each plan.
    ASSERT_EQ(host->eval("chatbot", "delete window.__quorvilWholeMonitorDriver; " + driver), core::Json(true));
    ASSERT_TRUE(testing::wait_until([&] { return fixture.count("fail") == 1; }, std::chrono::seconds(30)));
    fixture.mark("chatbot");
    // One "ready" and one "fail", with the marker behind them: the driver neither asks again nor
    // reports any other step after a plan it cannot follow.
    EXPECT_EQ(fixture.steps(), (std::vector<std::string>{"ready", "fail", "test-marker"}));
    const auto seen = fixture.observed("ready");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].size(), 9u) << seen[0].dump();
  }
}

// The drivers' digest of a shown picture is the program's SHA-256 of its bytes, by the page's
// crypto service and by the built-in one alike; any other source is no digest.
TEST_F(SelfcheckDriverTest, TheDriversPictureDigestIsTheProgramsSha256OfItsBytes) {
  open_chat(true);
  // The lengths sit around SHA-256's 64-byte blocks. Padding takes at least 9 bytes, so 55 bytes
  // still fit into one block, 56 need a second, and 64 fill a block exactly and put all the
  // padding into the next. The larger ones run over many blocks.
  for (const int size : {1, 55, 56, 64, 1000, 70000}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // A pattern that repeats after 251 bytes and so does not line up with the 64-byte blocks;
    // swapped or repeated blocks would change the digest. Byte 36, for instance, is 252 % 251 = 1.
    for (int i = 0; i < size; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i * 7) % 251);
    const std::string source = core::base64_data_url("image/png", bytes);
    // Computes the digest twice in one evaluation: first as the page stands, then with
    // `crypto.subtle` covered by an undefined value, which leaves the built-in way. The property
    // is made configurable so that `finally` can put the service back for the next length. Doubled
    // braces are the formatter's way to write one.
    const std::string page = fmt::format(R"(
        const source = {};
        const withService = await ({})(source);
        const subtle = window.crypto.subtle;
        Object.defineProperty(window.crypto, 'subtle', {{ value: undefined, configurable: true }});
        try {{
          return [withService, await ({})(source)];
        }} finally {{
          Object.defineProperty(window.crypto, 'subtle', {{ value: subtle, configurable: true }});
        }})", core::Json(source).dump(), png_digest_script(), png_digest_script());
    const auto digests = host->eval("chatbot", page);
    ASSERT_TRUE(digests) << digests.error().message;
    const std::string expected = core::sha256_hex(std::string(bytes.begin(), bytes.end()));
    // The two strings in braces form a JSON array, matching the pair the page returns. Both
    // entries must equal the digest computed on this side, so the two ways are checked against the
    // program and not merely against each other.
    EXPECT_EQ(*digests, (core::Json{expected, expected}));
  }
  // Sources that must give null: no data at all, another media type, characters outside base64, a
  // null source, and well-formed base64 of 6291456 characters, which is 4718592 bytes decoded, far
  // more than the 70000 bytes that got a digest above.
  const auto none = host->eval("chatbot", fmt::format(R"(
      const digest = {};
      return [await digest('data:image/png;base64,'), await digest('data:image/jpeg;base64,AAAA'),
              await digest('data:image/png;base64,@@@'), await digest(null),
              await digest('data:image/png;base64,' + 'A'.repeat(6 * 1024 * 1024))];)", png_digest_script()));
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_EQ(*none, core::Json::parse("[null, null, null, null, null]"));
}

// The driver's reader of a transcript chunk's screenshot bindings, over attributes the page
// could carry: only a sound list that binds the plan's screenshot exactly once names its
// representative passage.
TEST_F(SelfcheckDriverTest, TheWholeMonitorDriverReadsAChunksScreenshotBindingStrictly) {
  open_chat(true);
  const std::string script(whole_monitor_driver_script());
  // Cuts the one function under test out of the driver's text, from its own declaration up to the
  // next one named here. The cut depends on both names and on their order, and the piece has to
  // run on its own, without helpers declared elsewhere in the driver.
  const auto from = script.find("const screenshotBinding");
  const auto to = script.find("const bindingOf");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  const std::string file = std::string(64, 'a') + ".png";
  // Makes a well-formed binding for the screenshot and optionally sets one of its fields. With no
  // arguments it is the entry that matches the call below: line "m:1", source "m:4", and "m:0" as
  // the representative passage.
  auto entry = [&](const char* key = nullptr, core::Json value = nullptr) {
    core::Json e = {{"imageFile", file}, {"lineId", "m:1"}, {"representativeTranscriptId", "m:0"},
                    {"sourceTranscriptId", "m:4"}};
    if (key) e[key] = std::move(value);
    return e;
  };
  auto other = entry("sourceTranscriptId", "m:5");
  auto extra = entry();
  extra["note"] = 1;
  core::Json many = core::Json::array();
  for (int i = 0; i < 101; ++i) many.push_back(entry("sourceTranscriptId", "m:" + std::to_string(10 + i)));
  // Each row has the raw attribute text and the expected answer, null meaning no binding. One
  // matching entry gives "m:0", also beside an entry for another source; the same entry twice
  // gives null, as the binding must be unique. A malformed entry spoils the whole list even when a
  // sound one stands next to it.
  const std::pair<std::string, core::Json> rows[] = {
      {core::Json::array({entry()}).dump(), "m:0"},
      {core::Json::array({other, entry()}).dump(), "m:0"},
      {core::Json::array({entry(), entry()}).dump(), nullptr},
      {core::Json::array({other}).dump(), nullptr},
      {core::Json::array({entry("lineId", "m:2")}).dump(), nullptr},
      {core::Json::array({entry(), entry("imageFile", std::string(64, 'A') + ".png")}).dump(), nullptr},
      {core::Json::array({entry("representativeTranscriptId", "m:\n0")}).dump(), nullptr},
      {core::Json::array({entry("representativeTranscriptId", std::string(301, 'r'))}).dump(), nullptr},
      {core::Json::array({extra}).dump(), nullptr},
      {many.dump(), nullptr},
      {"[]", nullptr},
      {"{}", nullptr},
      {"[{", nullptr},
      {core::Json::array({entry("representativeTranscriptId", std::string(66000, 'r'))}).dump(), nullptr},
  };
  for (const auto& [raw, representative] : rows) {
    // Some rows hold very long ids, so the trace shows just the first 200 characters of the text.
    SCOPED_TRACE(raw.substr(0, 200));
    // The attribute is passed as a string literal holding JSON, not as a value, so the function
    // does its own parsing. Text that does not parse, such as "[{", can reach it only in this way.
    const std::string call = script.substr(from, to - from) + "return screenshotBinding(" + core::Json(raw).dump() +
                             ", 'm:1', 'm:4', " + core::Json(file).dump() + ");";
    EXPECT_EQ(host->eval("chatbot", call), representative);
  }
}

// An unconfirmed plan of an installed first run at step 0 admits the welcome once: the driver
// then waits for the welcome to go before it asks again. A readback's plan admits nothing.
TEST_F(SelfcheckDriverTest, TheWholeMonitorDriverAdmitsTheWelcomeOnlyFromAFirstRunsPlanAtStepZero) {
  open_chat(true);
  const std::string driver = std::string(whole_monitor_driver_script()) + "\nreturn true;";
  // Replaces the real prerequisite with one that counts its calls and answers from a flag the test
  // controls. It also resets the count and deletes the driver's mark, so running it again prepares
  // the same page for a second driver.
  const char* hook = R"(
      window.__welcomeAsked = 0;
      window.__welcomeGone = false;
      window.__quorvilStandaloneWelcomeReady = () => { window.__welcomeAsked += 1; return window.__welcomeGone; };
      delete window.__quorvilWholeMonitorDriver;
      return true;)";
  // A failed evaluation counts as 0. The waits then simply try again, and the exact comparison
  // further down still needs a real 0 from the page or a failed call.
  auto asked = [&] { return host->eval("chatbot", "return window.__welcomeAsked;").value_or(core::Json(0)).get<int>(); };
  core::Json plan = {{"ready", false}, {"mode", "whole-monitor"}, {"readback", false}, {"step", 0}};
  // Turns the answer into a confirmed plan of another mode, which the driver ends on with a
  // "fail". This is how the test stops one driver before it starts the next in the same page.
  std::atomic<bool> ended = false;
  ScriptedCase fixture(*host, "standalone_whole_monitor_fixture", [&](const std::string&) {
    if (ended) return core::Result<core::Json>(core::Json{{"ready", true}, {"mode", "chat"}});
    return core::Result<core::Json>(plan);
  });
  ASSERT_EQ(host->eval("chatbot", hook), core::Json(true));
  ASSERT_EQ(host->eval("chatbot", driver), core::Json(true));
  ASSERT_TRUE(testing::wait_until([&] { return asked() >= 3; }));
  fixture.mark("chatbot");
  // The prerequisite has been asked at least three times by now, yet the case has had one "ready":
  // the driver is waiting on the welcome and does not poll for plans meanwhile.
  EXPECT_EQ(fixture.steps(), (std::vector<std::string>{"ready", "test-marker"}));
  ASSERT_EQ(host->eval("chatbot", "window.__welcomeGone = true; return true;"), core::Json(true));
  ASSERT_TRUE(testing::wait_until([&] { return fixture.count("ready") >= 3; }));
  ended = true;
  ASSERT_TRUE(testing::wait_until([&] { return fixture.count("fail") == 1; }));

  // The readback's plan: the driver asks on and never waits on the welcome.
  plan["readback"] = true;
  ended = false;
  ASSERT_EQ(host->eval("chatbot", hook), core::Json(true));
  ASSERT_EQ(host->eval("chatbot", driver), core::Json(true));
  // The count runs on from the first driver, which made at least three requests and one more that
  // met the ending plan. Reaching seven shows the second driver polling, while the reset counter
  // of the welcome must still be at 0.
  ASSERT_TRUE(testing::wait_until([&] { return fixture.count("ready") >= 7; }));
  EXPECT_EQ(asked(), 0);
  ended = true;
  ASSERT_TRUE(testing::wait_until([&] { return fixture.count("fail") == 2; }));
}

// Gives the driver a plan that contradicts the page: the plan calls the reminder blocked, while
// the stubbed detection status leaves its switch enabled. The earlier steps have to go through
// first, so that the stop can be put down to the reminder.
TEST_F(SelfcheckDriverTest, TheSettingsDriverStopsAtAReminderSwitchEnabledWhileThePlanSaysBlocked) {
  // The switch is enabled as where meeting detection works.
  host->answer("get_meeting_detection_status", [](const shell::InvokeRequest&, shell::InvokeResponder respond) {
    respond({true, R"({"supported": true, "available": true, "prompt": null, "starting": false, "startFailed": false})"});
  });
  auto shown = host->open_shown("settings", {420, 40});
  ASSERT_TRUE(shown) << shown.error().message;
  // Takes the stub off and closes the settings window on each way out of the test, a failed
  // assertion included. TearDown closes the chat window only, and the host with its answers is
  // shared with later tests.
  struct Close {
    GtkHost* host;
    ~Close() {
      host->answer("get_meeting_detection_status", nullptr);
      (void)host->shell().close_window("settings");
    }
  } close{host};
  // Returns null until both the meeting language and the reminder switch are present and enabled,
  // so the wait below does not read values from a page that is still loading. Then it gives the
  // app language, the meeting language and whether the hints are on.
  const char* values = R"(
      const value = (id) => document.querySelector(`[data-testid="${id}"]`);
      if (!value('meeting-language-select') || value('meeting-language-select').disabled) return null;
      if (!value('settings-meeting-reminders') || value('settings-meeting-reminders').disabled) return null;
      return [value('app-language-select').value, value('meeting-language-select').value,
              value('settings-composer-hints').getAttribute('aria-checked') === 'true'];)";
  core::Json start;
  ASSERT_TRUE(testing::wait_until([&] {
    auto found = host->eval("settings", values);
    if (found) start = *found;
    return found && !found->is_null();
  }));
  const bool hints = start[2].get<bool>();
  // Built from the values the page shows. The target language equals the present one, so the
  // language step leaves the setting as it is, while the hints target is the opposite of the
  // present state and needs a real click. The plan stays the same for each call, whatever step is
  // reported.
  core::Json plan = {{"ready", true}, {"mode", "settings-recovery"}, {"fresh", false}, {"step", 0},
                     {"sessionId", "quorvil-autosave-recovery-meeting"},
                     {"sentinel", "QUORVILAUTOSAVERECOVERY42: Alice will review seven lamps on Friday."},
                     {"originalLanguage", start[0]}, {"targetLanguage", start[0]}, {"originalHints", hints},
                     {"targetHints", !hints}, {"originalReminder", false}, {"reminderBlocked", true},
                     {"asrLanguage", start[1]}, {"settingsVisible", true}, {"profileVisible", false},
                     {"languageSaved", true}, {"hintsSaved", true}, {"reminderEnabledSaved", false},
                     {"reminderOffSaved", true}, {"valuesSaved", false}};
  ScriptedCase fixture(*host, "standalone_settings_recovery_fixture",
                       [&](const std::string&) { return core::Result<core::Json>(plan); });
  ASSERT_EQ(host->eval("settings", std::string(settings_recovery::settings_driver_script()) + "\nreturn true;"),
            core::Json(true));
  ASSERT_TRUE(testing::wait_until([&] { return fixture.count("driver-error") == 1; }, std::chrono::seconds(30)));
  fixture.mark("settings");
  // The order places the stop: settings, language and hints were reported, and the error came
  // where the reminder was due, with no reminder step in between.
  EXPECT_EQ(fixture.steps(), (std::vector<std::string>{"settings-mounted", "language", "hints", "driver-error",
                                                       "test-marker"}));
  EXPECT_EQ(fixture.observed("settings-mounted"), (std::vector<core::Json>{{{"settings", true}, {"asr", true}}}));
  EXPECT_EQ(fixture.observed("driver-error"), (std::vector<core::Json>{{{"error", true}}}));
  // The hints were changed through their switch; put them back for the suite's next case.
  ASSERT_EQ(host->eval("settings", "document.querySelector('[data-testid=\"settings-composer-hints\"]').click(); "
                                   "return true;"),
            core::Json(true));
  // Waits until the switch shows its first state again; the click returns before that is certain,
  // and the window is closed as soon as the test ends.
  EXPECT_TRUE(host->shows("settings",
                          "return document.querySelector('[data-testid=\"settings-composer-hints\"]')"
                          ".getAttribute('aria-checked') === 'true';",
                          core::Json(hints)));
}

// The driver's built-in digest: the standard's vectors (one block, the padding that takes a
// second block, a million bytes), and the page's crypto service over every length up to three
// blocks and a half.
TEST_F(SelfcheckDriverTest, TheDriversBuiltInDigestIsThePagesSha256) {
  open_chat(true);
  // The built-in function returns hex text while the page's service returns a buffer, hence the
  // conversion before comparing. Lengths 0 to 224 cover three and a half blocks with data that
  // changes with the length, and the lengths that disagree are collected, so a failure names them
  // all at once.
  const std::string script = "const sha = " + std::string(built_in_sha256_script()) + R"(;
      const bytes = (text) => new TextEncoder().encode(text);
      const vectors = [sha(bytes('')), sha(bytes('abc')),
                       sha(bytes('abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq')),
                       sha(new Uint8Array(1000000).fill(97))];
      const hex = (buffer) => Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, '0')).join('');
      const differing = [];
      for (let length = 0; length <= 224; length++) {
        const data = Uint8Array.from({ length }, (_, i) => (i * 151 + length * 7) & 255);
        if (sha(data) !== hex(await crypto.subtle.digest('SHA-256', data))) differing.push(length);
      }
      return { vectors, differing };)";
  const auto digests = host->eval("chatbot", script);
  ASSERT_TRUE(digests) << digests.error().message;
  // The vectors in order: no bytes, "abc", the 56-byte message whose padding needs a second block,
  // and a million bytes of 97, the letter a. They hold the function to the standard even where the
  // page's service is not consulted.
  EXPECT_EQ(digests->at("vectors"), core::Json::parse(R"([
      "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
      "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
      "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"])"));
  EXPECT_EQ(digests->at("differing"), core::Json::array());
}

// The controls' clicks the page counted, by control.
using Clicks = std::map<std::string, int>;

// The recording controls as the chat window shows them while recording, each click counted in
// the page's session (which a reload keeps): the AI screenshots switch and the pause button
// change as theirs do, the camera adds to its count, and the chat shows the first cue words.
constexpr const char* kRecordingControlsPage = R"(
  sessionStorage.setItem('clicks', '{}');
  const count = (name) => {
    const clicks = JSON.parse(sessionStorage.getItem('clicks'));
    clicks[name] = (clicks[name] || 0) + 1;
    sessionStorage.setItem('clicks', JSON.stringify(clicks));
  };
  const box = document.createElement('div');
  box.style.cssText = 'position: fixed; top: 0; right: 0; z-index: 2147483647; background: #fff; width: 320px;';
  box.innerHTML = `<button data-testid="start-recording-button">Start</button>
    <button data-testid="stop-recording-pill">Stop</button>
    <button data-testid="recording-ai-screenshots-switch" role="switch" aria-checked="false">AI</button>
    <button data-testid="manual-screenshot-button">Camera</button><span data-testid="manual-screenshot-count">0</span>
    <button data-testid="pause-resume-recording-button"><svg class="lucide-pause" width="8" height="8"></svg></button>
    <p>The before-break checkpoint is Cobalt meadow.</p>`;
  document.querySelector('[data-testid="chatbot-content"]').append(box);
  const on = (id, change) => box.querySelector(`[data-testid="${id}"]`).addEventListener('click', change);
  on('start-recording-button', () => count('start'));
  on('stop-recording-pill', () => count('stop'));
  on('recording-ai-screenshots-switch', (event) => {
    count('ai');
    event.currentTarget.setAttribute('aria-checked', String(event.currentTarget.getAttribute('aria-checked') !== 'true'));
  });
  on('manual-screenshot-button', () => {
    count('manual');
    const shown = box.querySelector('[data-testid="manual-screenshot-count"]');
    shown.textContent = String(Number(shown.textContent) + 1);
  });
  on('pause-resume-recording-button', (event) => {
    count('pause');
    const icon = event.currentTarget.querySelector('svg');
    icon.setAttribute('class', icon.getAttribute('class') === 'lucide-play' ? 'lucide-pause' : 'lucide-play');
  });
  return true;)";

// The recording UI command as the case answers it: each step waits twice before it is
// confirmed, and a step out of order is refused as the case refuses it. `ready` is first
// asked before the case is armed, then while the welcome still hides Start.
class ScriptedRecordingUi {
 public:
  // `step` says where the case begins: 0 for a first run, 10 for the readback after a reload, the
  // place of "reloaded" in the table below. Session and image are null in a first run and given in
  // a readback.
  ScriptedRecordingUi(std::uint64_t step, bool readback, core::Json session, core::Json image)
      : step(step), readback(readback), session(std::move(session)), image(std::move(image)) {}

  core::Result<core::Json> operator()(const std::string& name) {
    // A name's position is the step at which it is accepted: "started" at 1, "paused" at 5,
    // "finish" at 11. Moving an entry would change which checkpoint the scripted case expects
    // next.
    static constexpr const char* kSteps[] = {"ready",   "started",       "ai_enabled", "manual_saved", "before_speech",
                                             "paused",  "paused_speech", "resumed",    "after_speech", "finished",
                                             "reloaded", "finish"};
    if (name == "fail") return core::fail("recording_ui_driver_failed");
    const auto index = std::ranges::find(kSteps, name) - std::begin(kSteps);
    // A checkpoint counts only at its own step; "ready" is exempt because the driver may ask for
    // it at the start of any run. A name outside the table gets index 12, above the cap of 11, and
    // is refused as well, which includes the test's own marker.
    if (name != "ready" && static_cast<std::uint64_t>(index) != std::min<std::uint64_t>(step, 11)) {
      return core::fail("recording_ui_checkpoint_order");
    }
    // The first "ready" gets a bare answer without step or session, as before the case is armed.
    // It returns before the waits are counted, so it comes on top of the two unconfirmed answers
    // that follow.
    if (name == "ready" && asked_ready++ == 0) return core::Json{{"ready", false}, {"mode", "recording-ui"}};
    // Counts by name: the first two calls of a step are answered as not ready and the third
    // confirms it. With the unarmed answer added, "ready" takes four calls and any other step
    // three.
    if (++waits[name] <= 2) return plan(false);
    if (name == "ready") {
      // Confirming "ready" opens step 1 in a first run and leaves a readback at its step 10.
      // "finish" does not move the step either, so a repeated "finish" is still in order.
      if (step == 0) step = 1;
    } else if (name != "finish") {
      ++step;
    }
    return plan(true);
  }

  std::uint64_t step;
  bool readback;
  core::Json session;
  core::Json image;

 private:
  core::Json plan(bool ready) const {
    return {{"ready", ready}, {"mode", "recording-ui"}, {"readback", readback}, {"step", step},
            {"sessionId", session}, {"imageSha", image}};
  }
  int asked_ready = 0;
  std::map<std::string, int> waits;
};

// The observation expected while recording. Summary, image and error are fixed to false since the
// controls page has none of them; the parameters are the parts that change from step to step.
core::Json recording_snapshot(bool start_ready, bool controls, bool ai, int manual, bool paused, bool transcript) {
  return {{"startReady", start_ready}, {"recordingControls", controls}, {"aiChecked", ai}, {"manualCount", manual},
          {"paused", paused}, {"transcriptVisible", transcript}, {"summaryVisible", false}, {"imageRendered", false},
          {"imageMatches", false}, {"errorVisible", false}};
}

// Runs the whole recording from the hidden Start to the reload after Stop, on a page whose
// controls behave like the real ones. Three records are compared: the calls the case received, the
// clicks the page counted, and what the page showed when a step was confirmed.
TEST_F(SelfcheckDriverTest, TheRecordingUiDriverWorksTheControlsStepByStepAndReloadsAfterTheStop) {
  open_chat_welcoming();
  // The scripted case is handed over by value into the fixture, so its step and its counts live
  // there. The test can follow them only through the noted calls.
  ScriptedCase fixture(*host, "standalone_recording_ui_fixture",
                       ScriptedRecordingUi(0, false, core::Json(nullptr), core::Json(nullptr)));
  ASSERT_EQ(host->eval("chatbot", kRecordingControlsPage), core::Json(true));
  ASSERT_EQ(host->eval("chatbot", std::string(recording_ui::recording_ui_driver_script()) + "\nreturn true;"),
            core::Json(true));
  // The driver's global disappears with the reload that follows the last step, so this wait marks
  // the end of the run. On a timeout the message prints the steps and any failure observed.
  ASSERT_TRUE(host->shows("chatbot", "return typeof window.__quorvilRecordingUiDriver;", core::Json("undefined"), 60s))
      << ::testing::PrintToString(fixture.steps()) << " " << ::testing::PrintToString(fixture.observed("fail"));
  ASSERT_TRUE(host->shows("chatbot", "return !!document.querySelector('[data-testid=\"chatbot-content\"]');",
                          core::Json(true)));

  std::vector<std::string> expected;
  for (const char* step : {"ready", "started", "ai_enabled", "manual_saved", "before_speech", "paused",
                           "paused_speech", "resumed", "after_speech", "finished"}) {
    // Four entries for "ready" and three for each later step, as the scripted case confirms on the
    // fourth or the third call. An exact list also shows that the driver repeats an unconfirmed
    // step and does not skip ahead.
    expected.insert(expected.end(), std::string(step) == "ready" ? 4 : 3, step);
  }
  EXPECT_EQ(fixture.steps(), expected);
  // The clicks are read after the reload, from the session storage, which lives as long as the
  // window's session. A counter kept on `window` would have gone with the old page.
  const auto clicks = host->eval("chatbot", "return JSON.parse(sessionStorage.getItem('clicks'));");
  ASSERT_TRUE(clicks) << clicks.error().message;
  // Two pause clicks are the pause and the resume, made on the same button. The other controls
  // have one click each, although their steps were asked three times: waiting for confirmation
  // must not press again.
  EXPECT_EQ(clicks->get<Clicks>(), (Clicks{{"start", 1}, {"ai", 1}, {"manual", 1}, {"pause", 2}, {"stop", 1}}));
  // What the page showed when each step was confirmed; from the resume on, the chat must show
  // the words after the resume.
  const std::vector<std::pair<const char*, core::Json>> shown = {
      {"ready", recording_snapshot(true, true, false, 0, false, true)},
      {"started", recording_snapshot(true, true, false, 0, false, true)},
      {"ai_enabled", recording_snapshot(true, true, true, 0, false, true)},
      {"manual_saved", recording_snapshot(true, true, true, 1, false, true)},
      {"paused", recording_snapshot(true, true, true, 1, true, true)},
      {"paused_speech", recording_snapshot(true, true, true, 1, true, true)},
      {"resumed", recording_snapshot(true, true, true, 1, false, true)},
      {"after_speech", recording_snapshot(true, true, true, 1, false, false)},
  };
  // The last observation of a step is the one that got confirmed. At "after_speech" the transcript
  // is not visible, because the page holds just the words from before the break and the driver
  // looks for later ones by then.
  for (const auto& [step, snapshot] : shown) EXPECT_EQ(fixture.observed(step).back(), snapshot) << step;
}

// Runs the readback twice in one window, with the page's digest service and without it. The page
// is the same both times, so both runs have to give the same calls, clicks and observations.
TEST_F(SelfcheckDriverTest, TheRecordingUiDriverReopensTheMeetingAndFindsItsScreenshotWithOrWithoutThePagesDigest) {
  constexpr const char* kMeeting = "recording-ui-meeting-7";
  std::vector<std::uint8_t> pixels(640 * 480 * 4);
  // Each fourth byte is the alpha value 255 and the others follow i * 31 % 251, so byte 3 is 255
  // and byte 10 is 310 % 251 = 59. The picture is thus opaque and far from uniform.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : i * 31 % 251);
  const auto png = core::encode_rgba_png(pixels, 640, 480);
  ASSERT_TRUE(png);
  // The digest is taken over the encoded PNG file, not over the pixels, because the page shows
  // these same bytes as a data URL. It becomes the plan's image digest that the driver compares
  // with.
  const std::string digest =
      core::sha256_hex(std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
  const std::string source = core::base64_data_url("image/png", *png);
  // The history row of the meeting; its transcript stacked behind "Show full transcript", the
  // passage before the pause and the one after it each with its screenshot; the summary.
  const std::string page = "const source = " + core::Json(source).dump() + R"(;
      sessionStorage.setItem('clicks', '{}');
      const count = (name) => {
        const clicks = JSON.parse(sessionStorage.getItem('clicks'));
        clicks[name] = (clicks[name] || 0) + 1;
        sessionStorage.setItem('clicks', JSON.stringify(clicks));
      };
      const box = document.createElement('div');
      box.style.cssText = 'position: fixed; top: 0; right: 0; z-index: 2147483647; background: #fff; width: 320px;';
      box.innerHTML = `<button data-testid="session-history-row" data-session-id="recording-ui-meeting-7">Meeting</button>
        <div id="meeting" hidden>
          <button class="transcript-stack-toggle">Show full transcript</button>
          <ol id="chunks" hidden>
            <li class="transcript-chunk">The before-break checkpoint is cobalt meadow.
              <button aria-label="Screenshot 1" id="before-shot">1</button></li>
            <li class="transcript-chunk">Please remember the Crimson Valley plan.
              <button aria-label="Screenshot 2" id="after-shot">2</button></li>
          </ol>
          <ul><li class="aui-assistant-message-root"><div class="aui-assistant-message-content"><div class="quorvil-markdown">Project Atlas has forty-two tasks.</div></div></li></ul>
        </div>`;
      document.querySelector('[data-testid="chatbot-content"]').append(box);
      const on = (selector, change) => box.querySelector(selector).addEventListener('click', change);
      on('[data-testid="session-history-row"]', () => { count('row'); box.querySelector('#meeting').hidden = false; });
      on('.transcript-stack-toggle', () => { count('toggle'); box.querySelector('#chunks').hidden = false; });
      on('#before-shot', () => count('before'));
      on('#after-shot', () => {
        count('after');
        const dialog = document.createElement('div');
        dialog.setAttribute('role', 'dialog');
        dialog.innerHTML = '<img alt="Screen visible around this transcript passage">';
        dialog.querySelector('img').src = source;
        box.append(dialog);
      });
      return true;)";
  const std::string without_digest_service =
      "Object.defineProperty(window.crypto, 'subtle', { value: undefined, configurable: true }); return !crypto.subtle;";

  open_chat_welcoming();
  for (const bool page_digest : {true, false}) {
    SCOPED_TRACE(page_digest ? "the page's digest" : "the built-in digest");
    if (!page_digest) {
      // The second round needs a new document without the first round's driver and meeting. The
      // service is covered after the reload, since the change lives in the page, and before the
      // driver goes in.
      ASSERT_TRUE(host->eval("chatbot", "setTimeout(() => location.reload(), 0); return true;"));
      ASSERT_TRUE(host->shows("chatbot", "return typeof window.__quorvilRecordingUiDriver;", core::Json("undefined")));
      ASSERT_TRUE(host->shows("chatbot", "return !!document.querySelector('[data-testid=\"chatbot-content\"]');",
                              core::Json(true)));
      ASSERT_EQ(host->eval("chatbot", without_digest_service), core::Json(true));
    }
    // Starts at step 10 in readback mode, with the meeting and the digest of the picture in the
    // plan. After "reloaded" is confirmed the step is 11, at which "finish" is accepted.
    ScriptedCase fixture(*host, "standalone_recording_ui_fixture",
                         ScriptedRecordingUi(10, true, core::Json(kMeeting), core::Json(digest)));
    ASSERT_EQ(host->eval("chatbot", page), core::Json(true));
    ASSERT_EQ(host->eval("chatbot", std::string(recording_ui::recording_ui_driver_script()) + "\nreturn true;"),
              core::Json(true));
    // The third "finish" is the confirmed one, so this count marks the end of the run. The marker
    // sent afterwards shows that nothing more follows it.
    ASSERT_TRUE(testing::wait_until([&] { return fixture.count("finish") == 3; }, 60s))
        << ::testing::PrintToString(fixture.steps()) << " " << ::testing::PrintToString(fixture.observed("fail"));
    fixture.mark("chatbot");
    EXPECT_EQ(fixture.steps(), (std::vector<std::string>{"ready", "ready", "ready", "ready", "reloaded", "reloaded",
                                                         "reloaded", "finish", "finish", "finish", "test-marker"}));
    const auto clicks = host->eval("chatbot", "return JSON.parse(sessionStorage.getItem('clicks'));");
    ASSERT_TRUE(clicks) << clicks.error().message;
    // The history row, the folded transcript and the second screenshot were clicked once each. The
    // absence of a "before" entry shows that the driver chose the screenshot of the passage after
    // the pause, and not the first one it came across.
    EXPECT_EQ(clicks->get<Clicks>(), (Clicks{{"row", 1}, {"toggle", 1}, {"after", 1}}));
    const core::Json reopened = {{"startReady", false}, {"recordingControls", false}, {"aiChecked", false},
                                 {"manualCount", 0}, {"paused", false}, {"transcriptVisible", true},
                                 {"summaryVisible", true}, {"imageRendered", true}, {"imageMatches", true},
                                 {"errorVisible", false}};
    EXPECT_EQ(fixture.observed("reloaded").back(), reopened);
  }
}

// Armed but not confirmed at the start of a first run, the driver admits the real welcome once;
// an error shown afterwards ends it with one `fail`, whose refusal it leaves alone.
TEST_F(SelfcheckDriverTest, TheRecordingUiCaseGetsItsDriverWhichAdmitsTheWelcomeOnceAndSendsFailOnce) {
  open_chat_welcoming();
  // As for a person who is signed in: no offer to sign in, with the welcome or after it. The
  // Skip's clicks are counted.
  ASSERT_EQ(host->eval("chatbot", R"(
      const signedIn = () => document.querySelectorAll('[data-testid="signin-button"]')
        .forEach((button) => button.style.setProperty('display', 'none'));
      signedIn();
      new MutationObserver(signedIn).observe(document.body, { subtree: true, childList: true });
      window.__skips = 0;
      document.querySelector('[data-testid="welcome-skip-tour"]').addEventListener('click', () => window.__skips++);
      return true;)"),
            core::Json(true));
  // The case record makes the probe below put this case's driver into the page; the test injects
  // nothing itself. It is set once the window is open and its welcome is showing.
  sealed_case::UiCheckCase record;
  record.which = static_cast<int>(UiCheckCase::RecordingUi);
  record.root = root.path();
  ASSERT_TRUE(sealed_case::init_capture_check_state(record));
  // Takes the case record away again on each way out, as the record is global and a later probe
  // would otherwise still find this case.
  struct Clear {
    ~Clear() { sealed_case::clear_ui_check_case(); }
  } clear;
  // Confirmed at no call: the step stays at 0.
  ScriptedCase fixture(*host, "standalone_recording_ui_fixture", [](const std::string& step) -> core::Result<core::Json> {
    if (step == "fail") return core::fail("recording_ui_driver_failed");
    return core::Json{{"ready", false}, {"mode", "recording-ui"}, {"readback", false}, {"step", 0},
                      {"sessionId", nullptr}, {"imageSha", nullptr}};
  });
  EXPECT_EQ(probe(), std::nullopt);
  EXPECT_EQ(host->eval("chatbot", "return window.__quorvilRecordingUiDriver === true;"), core::Json(true));
  ASSERT_TRUE(host->shows("chatbot", "return !!document.querySelector('[data-testid=\"first-time-welcome\"]');",
                          core::Json(false)))
      << ::testing::PrintToString(fixture.steps());
  // Three more requests after the welcome has gone show that the driver is back to polling. The
  // count of Skip clicks read after them must still be 1.
  const auto asked = fixture.count("ready");
  ASSERT_TRUE(testing::wait_until([&] { return fixture.count("ready") >= asked + 3; }))
      << ::testing::PrintToString(fixture.steps()) << " " << ::testing::PrintToString(fixture.observed("fail"));
  EXPECT_EQ(host->eval("chatbot", "return window.__skips;"), core::Json(1));

  ASSERT_EQ(host->eval("chatbot", R"(
      const alert = document.createElement('div');
      alert.setAttribute('role', 'alert');
      alert.textContent = 'Recording failed: the microphone is busy';
      alert.style.cssText = 'position: fixed; top: 0; left: 0; z-index: 2147483647; padding: 8px; background: #fff;';
      document.body.append(alert);
      return true;)"),
            core::Json(true));
  // The wait ends at the first "fail". The marker then flushes the calls the page has already
  // made, so a second one, sent because the first was refused, would show in the count or as the
  // last step.
  ASSERT_TRUE(testing::wait_until([&] { return fixture.count("fail") == 1; }));
  fixture.mark("chatbot");
  EXPECT_EQ(fixture.count("fail"), 1u);
  EXPECT_EQ(fixture.steps().back(), "test-marker");
  EXPECT_EQ(fixture.observed("fail").back().value("errorVisible", false), true);
}

// The native import case's composer as its driver works it, and the person: the first pick adds
// the Word document, the second is cancelled, the drops add three files and then the notes once
// the case asks for them, the last pick adds all five again (the composer keeps one card a file),
// and Send shows the request and the acknowledgement.
constexpr const char* kNativeComposerPage = R"(
  document.querySelectorAll('.aui-composer-input, .aui-composer-send, .aui-composer-cancel, ' +
                            '.aui-composer-add-attachment, .aui-composer-attachments, .aui-md, .text-destructive, ' +
                            '[data-testid="header-history-button"]').forEach((n) => n.remove());
  const paths = PATHS;
  const box = document.createElement('div');
  box.id = 'native-composer-fixture';
  box.style.cssText = 'position: fixed; top: 0; right: 0; z-index: 2147483647; background: #fff; width: 360px;';
  box.innerHTML = `<button class="aui-composer-add-attachment">Attach</button>
    <ul class="aui-composer-attachments"></ul><textarea class="aui-composer-input"></textarea>
    <button class="aui-composer-send" disabled>Send</button><ul class="thread"></ul>
    <button data-testid="header-history-button">History</button><ul class="history"></ul>`;
  document.body.append(box);
  const cards = box.querySelector('.aui-composer-attachments');
  const add = (indexes) => indexes.forEach((i) => {
    if (cards.querySelector(`[data-file-path="${CSS.escape(paths[i])}"]`)) return;
    const card = document.createElement('li');
    card.setAttribute('data-testid', 'context-file-card');
    card.setAttribute('data-file-path', paths[i]);
    card.textContent = paths[i].split('/').pop();
    cards.append(card);
  });
  // Counted in the page's session, which the driver's reload keeps.
  sessionStorage.setItem('clicks', JSON.stringify({ attach: 0, send: 0, reopen: 0 }));
  const count = (name) => {
    const clicks = JSON.parse(sessionStorage.getItem('clicks'));
    clicks[name] += 1;
    sessionStorage.setItem('clicks', JSON.stringify(clicks));
    return clicks[name];
  };
  box.querySelector('.aui-composer-add-attachment').addEventListener('click', () => {
    const pick = count('attach');
    if (pick === 1) add([0]);
    if (pick === 3) add([0, 1, 2, 3, 4]);
  });
  const input = box.querySelector('.aui-composer-input');
  const send = box.querySelector('.aui-composer-send');
  input.addEventListener('input', () => { send.disabled = input.value === ''; });
  const showSent = (names) => {
    const items = names.map((name) => `<li class="aui-attachment-root">${name}</li>`);
    box.querySelector('.thread').innerHTML = `<li class="aui-user-message-root"><ul>${items.join('')}</ul></li>
      <li class="aui-assistant-message-content"><div class="aui-md"> QUORVILIMPORTACK42 </div></li>`;
  };
  send.addEventListener('click', () => {
    count('send');
    sessionStorage.setItem('sent', input.value);
    showSent(Array.from(cards.children).map((c) => c.textContent));
    cards.innerHTML = '';
    input.value = '';
  });
  // The history lists the meeting once opened; the meeting shows its request and answer.
  box.querySelector('[data-testid="header-history-button"]').addEventListener('click', () => {
    box.querySelector('.history').innerHTML =
      '<li><button data-testid="session-history-row" data-session-id="meeting-1">Meeting</button></li>';
    box.querySelector('[data-testid="session-history-row"]').addEventListener('click', () => {
      count('reopen');
      showSent(paths.map((path) => path.split('/').pop()));
    });
  });
  window.__personDrops = (step) => { if (step === 3) add([1, 2, 3]); if (step === 4) add([4]); };
  return true;)";

// The order is part of the test: the page adds files by their index, 0 from the picker, 1 to 3 in
// the first drop and 4, the notes, in the second. The names hold spaces and non-ASCII characters,
// which have to come through selectors and JSON unchanged.
const std::vector<std::string> kNativeFiles = {"Picker document 预算.docx", "Drop workbook 预算.xlsx",
                                               "Drop slides 预算.pptx", "Drop reference 预算.pdf",
                                               "Drop notes 预算.txt"};

// The native import command as the case answers it: each step accepted once the pending cards
// match and number what the step expects (the request once it shows with its acknowledgement).
class ScriptedNativeImport {
 public:
  // `first_step` chooses the run: 1 begins at the picker, 7 at the reopening after the reload. The
  // paths are plain text made from the names; the page compares them and shows their last part,
  // and no file is opened here.
  ScriptedNativeImport(GtkHost& host, std::uint64_t first_step) : m_host(host), m_step(first_step) {
    for (const auto& name : kNativeFiles) m_paths.push_back("/check/native-inputs/" + name);
    host.answer("standalone_native_import_fixture",
                [this](const shell::InvokeRequest& request, shell::InvokeResponder respond) {
                  const auto& args = std::get<core::Json>(request.payload);
                  const std::string name = args.at("step").get<std::string>();
                  core::Json answer;
                  {
                    // The call is noted and judged under one lock, because `reply` reads and
                    // advances the step while the test thread may be asking for it. The page is
                    // answered after the lock is given up.
                    std::lock_guard lock(m_mutex);
                    m_calls.emplace_back(name, args.at("observed"));
                    answer = reply(name, args.at("observed"));
                  }
                  respond({true, answer.dump()});
                });
  }
  ~ScriptedNativeImport() { m_host.answer("standalone_native_import_fixture", nullptr); }

  // The page's composer and the driver.
  void run_driver() {
    std::string page = kNativeComposerPage;
    // Fills the page's placeholder with the paths as a JSON array, which is also a valid script
    // literal. The 5 is the length of "PATHS", and the search is case-sensitive, so the variable
    // `paths` in front of it is not hit.
    page.replace(page.find("PATHS"), 5, core::Json(m_paths).dump());
    ASSERT_EQ(m_host.eval("chatbot", page), core::Json(true));
    // The window shows no first-run welcome here (the prerequisite has tests of its own); the
    // signed-out page's own controls would stop it.
    ASSERT_EQ(m_host.eval("chatbot", "window.__quorvilStandaloneWelcomeReady = () => true;" +
                                         std::string(native_import::native_import_driver_script()) + "\nreturn true;"),
              core::Json(true));
  }
  // The steps reported, each repetition once.
  std::vector<std::string> steps() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> names;
    for (const auto& [name, seen] : m_calls) {
      // Neighbouring repeats are folded into one, since a step is sent again until it is accepted
      // and the number of tries depends on timing. A step that came back after another one would
      // still be listed twice.
      if (names.empty() || names.back() != name) names.push_back(name);
    }
    return names;
  }
  std::vector<std::pair<std::string, core::Json>> calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }
  std::uint64_t step() const {
    std::lock_guard lock(m_mutex);
    return m_step;
  }
  // The person drags the three files once the case waits for them, then the notes.
  void drop_when_asked() {
    // Each drop waits for the case to reach its step. The three files bring the cards from one to
    // four, which gets "chat_drop" accepted and the step to 4; only then are the notes dropped,
    // for five. Dropping all at once would pass over the count of four.
    for (const int step : {3, 4}) {
      ASSERT_TRUE(testing::wait_until([&] { return this->step() >= static_cast<std::uint64_t>(step); }, 30s))
          << ::testing::PrintToString(steps());
      ASSERT_EQ(m_host.eval("chatbot", "window.__personDrops(" + std::to_string(step) + "); return true;"),
                core::Json(true));
    }
  }

 private:
  core::Json reply(const std::string& name, const core::Json& seen) {
    // For each step with pending cards: the step number at which it counts, and how many cards
    // must show. The picks and drops give 1, 1, 4, 5 and 5: the cancelled pick adds none, and the
    // last pick repeats all five files, for which the page keeps one card each.
    static const std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> kCards = {
        {"picker", {1, 1}}, {"cancelled", {2, 1}}, {"chat_drop", {3, 4}}, {"widget_drop", {4, 5}},
        {"multiselect", {5, 5}}};
    // The plan can be asked for at any time and does not move the case. It is always marked as a
    // first run, with `readback` false, so the step number alone tells the driver where to begin.
    if (name == "ready") {
      return {{"ready", true},          {"mode", "native-import"}, {"phase", "waiting_for_picker_select"},
              {"step", m_step},         {"readback", false},       {"sessionId", "meeting-1"},
              {"prompt", "Reply with exactly QUORVILIMPORTACK42 and no other text."},
              {"ack", "QUORVILIMPORTACK42"}, {"files", kNativeFiles}, {"paths", m_paths}};
    }
    if (name == "fail" || name == "finish") return {{"ready", name == "finish"}};
    bool accepted = false;
    if (auto it = kCards.find(name); it != kCards.end()) {
      accepted = it->second.first == m_step && seen["pendingMatches"] == true && seen["pendingCount"] == it->second.second;
    } else if (name == "sent" || name == "reloaded") {
      // "sent" counts at step 6 and "reloaded" at 7. Both need the five files and the
      // acknowledgement in the thread and a composer ready again, so a request still on its way is
      // not accepted.
      accepted = m_step == (name == "sent" ? 6u : 7u) && seen["sentMatches"] == true && seen["sentCount"] == 5 &&
                 seen["assistantAck"] == true && seen["composerReady"] == true;
    }
    // Moves on by one for an accepted report and otherwise answers with the unchanged step, so the
    // driver reports again. From step 1, the five card steps lead to 6, "sent" to 7 and "reloaded"
    // to 8.
    if (accepted) ++m_step;
    return {{"ready", accepted}, {"phase", "-"}, {"step", m_step}};
  }

  GtkHost& m_host;
  mutable std::mutex m_mutex;
  std::uint64_t m_step;
  std::vector<std::string> m_paths;
  std::vector<std::pair<std::string, core::Json>> m_calls;
};

// A first run from the picker to the request. The test plays the person with the two drops, and
// the driver does the rest; the clicks kept in the page's session show which buttons it pressed.
TEST_F(SelfcheckDriverTest, TheNativeImportDriverClicksOnlyTheAttachButtonAndSendAndReportsTheCardsByStep) {
  open_chat(true);
  ScriptedNativeImport fixture(*host, 1);
  fixture.run_driver();
  fixture.drop_when_asked();
  // Step 7 is reached when "sent" is accepted at step 6, so the request was shown with all its
  // files by then.
  ASSERT_TRUE(testing::wait_until([&] { return fixture.step() == 7; }, 30s)) << ::testing::PrintToString(fixture.steps());
  EXPECT_EQ(fixture.steps(), (std::vector<std::string>{"ready", "picker", "cancelled", "chat_drop", "widget_drop",
                                                       "multiselect", "sent"}));
  // The driver reloads the page after the request; the page's session keeps what was clicked.
  EXPECT_TRUE(host->shows("chatbot",
                          "return document.readyState === 'complete' && "
                          "!document.getElementById('native-composer-fixture') && "
                          "[JSON.parse(sessionStorage.getItem('clicks')), sessionStorage.getItem('sent')];",
                          core::Json::array({{{"attach", 3}, {"send", 1}, {"reopen", 0}},
                                             "Reply with exactly QUORVILIMPORTACK42 and no other text."})));
  const auto calls = fixture.calls();
  // No report of the run may have seen an error, the unaccepted repetitions included, so all the
  // calls are checked and not just the last of each step.
  for (const auto& [name, seen] : calls) EXPECT_EQ(seen["errorVisible"], false) << name;
  // The cards of the request's files left the composer: the page shows them as sent.
  EXPECT_EQ(calls.back().second["pendingCount"], 0);
  EXPECT_EQ(calls.back().second["sentCount"], 5);
}

// Begins at step 7 on a page whose composer and thread are empty. The files and the
// acknowledgement appear only when the meeting is opened from the history, so an accepted
// "reloaded" proves that the driver took that way.
TEST_F(SelfcheckDriverTest, TheNativeImportDriverReopensTheMeetingFromTheHistoryAtTheReloadStep) {
  open_chat(true);
  ScriptedNativeImport fixture(*host, 7);
  fixture.run_driver();
  ASSERT_TRUE(testing::wait_until([&] { const auto seen = fixture.steps(); return !seen.empty() && seen.back() == "finish"; },
                                  30s))
      << ::testing::PrintToString(fixture.steps());
  EXPECT_EQ(fixture.steps(), (std::vector<std::string>{"ready", "reloaded", "finish"}));
  // One accepted report took the case from 7 to 8; "finish" is answered as ready but leaves the
  // step alone.
  EXPECT_EQ(fixture.step(), 8u);
  const auto clicks = host->eval("chatbot", "return JSON.parse(sessionStorage.getItem('clicks'));");
  ASSERT_TRUE(clicks) << clicks.error().message;
  EXPECT_EQ((*clicks)["attach"], 0);
  EXPECT_EQ((*clicks)["send"], 0);
  EXPECT_EQ((*clicks)["reopen"], 1);
}

TEST_F(SelfcheckDriverTest, TheNativeImportDriverEndsAPlanItCannotFollowOrAVisibleErrorWithOneFail) {
  open_chat(true);
  {
    // Step 3 belongs to the middle of a run, and a first-run plan cannot begin there. The driver
    // must give up before it touches the composer, which the attach count of 0 confirms. The block
    // ends this fixture before the next one registers the same command.
    ScriptedNativeImport fixture(*host, 3);  // a first run starts at the picker
    fixture.run_driver();
    ASSERT_TRUE(testing::wait_until([&] { const auto seen = fixture.steps(); return !seen.empty() && seen.back() == "fail"; }, 30s))
        << ::testing::PrintToString(fixture.steps());
    EXPECT_EQ(fixture.steps(), (std::vector<std::string>{"ready", "fail"}));
    EXPECT_EQ(host->eval("chatbot", "return JSON.parse(sessionStorage.getItem('clicks')).attach;"), core::Json(0));
  }
  // A new window gives a page without the first part's driver and composer, so the second driver
  // starts from the picker with its clicks at zero.
  open_chat(true);
  ScriptedNativeImport fixture(*host, 1);
  fixture.run_driver();
  // At step 3 the case waits for the dropped files, and this test never drops any. The driver is
  // therefore sure to be waiting when the banner is added.
  ASSERT_TRUE(testing::wait_until([&] { return fixture.step() == 3; }, 30s)) << ::testing::PrintToString(fixture.steps());
  ASSERT_EQ(host->eval("chatbot", R"(
      const banner = document.createElement('p');
      banner.className = 'text-destructive';
      banner.textContent = 'Upload failed';
      banner.style.cssText = 'position: fixed; bottom: 0; left: 0; z-index: 2147483647; background: #fff;';
      document.body.append(banner);
      return true;)"),
            core::Json(true));
  ASSERT_TRUE(testing::wait_until([&] { const auto seen = fixture.steps(); return !seen.empty() && seen.back() == "fail"; }, 30s));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "native-import-driver-error", {".text-destructive"}));
  EXPECT_EQ(std::ranges::count(fixture.steps(), "fail"), 1);
  // "chat_drop" is in the list because the driver reports it while it waits, though it was never
  // accepted. The failure follows it directly, with no later step in between.
  EXPECT_EQ(fixture.steps(), (std::vector<std::string>{"ready", "picker", "cancelled", "chat_drop", "fail"}));
}

}  // namespace
}  // namespace quorvil::selfcheck
