// The UI self-check in the real chat window: the window's store proven ephemeral before anything
// is evaluated in it, the driver's first-run prerequisite taken through the real welcome, a
// reload taking the driver again, and the chat check's driver against a scripted answerer of its
// checkpoints.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/shell_assembly.h"
#include "host/ui_check_state.h"
#include "selfcheck/chat/chat_driver.h"
#include "selfcheck/fixture_pages.h"
#include "selfcheck/ui_check_records.h"
#include "selfcheck/ui_driver_dispatch.h"
#include "support/gtk_host.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/web_view_picture.h"
#include "visual/fixture_marker.h"

namespace quorvil::selfcheck {
namespace {

using namespace std::chrono_literals;
using testing::GtkHost;

shell::WindowConfig chat_definition(GtkHost& host, bool incognito) {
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

class SelfcheckDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = GtkHost::get();
    if (!host) GTEST_SKIP();
    host::UiCheckState state;
    state.data_root = root.path();
    state.report.phase = "startup";
    host::install_ui_check_state(state);
  }
  void TearDown() override {
    host::install_ui_check_state(std::nullopt);
    if (host && host->shell().window_exists("chatbot")) (void)host->shell().close_window("chatbot");
  }

  void open_chat(bool incognito) {
    if (host->shell().window_exists("chatbot")) (void)host->shell().close_window("chatbot");
    auto opened = host->open(chat_definition(*host, incognito));
    ASSERT_TRUE(opened) << opened.error().message;
  }
  std::optional<std::string> probe() {
    return testing::run(probe_ui_window(host::AppHandle{&host->shell(), &host->states()}, "chatbot",
                                        kPrivateStoreAnswerLimit));
  }
  host::UiCheckReport written() {
    return parse_ui_check_report(testing::read_file(root / "ui-report.json")).value_or(host::UiCheckReport{});
  }

  GtkHost* host = nullptr;
  testing::TempDir root;
};

TEST_F(SelfcheckDriverTest, AnEphemeralChatWindowIsProvenPrivateAndTakesThePrerequisiteOncePerPage) {
  open_chat(true);
  EXPECT_EQ(probe(), std::nullopt);
  EXPECT_TRUE(written().private_webview);
  EXPECT_EQ(written().phase, "startup");
  EXPECT_EQ(host::ui_check_state()->webview_probes, 1u);
  ASSERT_EQ(host->eval("chatbot", "return typeof window.__quorvilStandaloneWelcomeReady;"), core::Json("function"));

  // A second injection into the same page keeps the first definition and its state.
  ASSERT_EQ(host->eval("chatbot", "window.__firstReady = window.__quorvilStandaloneWelcomeReady; return true;"),
            core::Json(true));
  ASSERT_EQ(host->eval("chatbot", std::string(welcome_prerequisite_script()) + "\nreturn true;"), core::Json(true));
  EXPECT_EQ(host->eval("chatbot", "return window.__firstReady === window.__quorvilStandaloneWelcomeReady;"),
            core::Json(true));

  // A reload leaves a page without it, until the driver is taken again.
  ASSERT_TRUE(host->eval("chatbot", "setTimeout(() => location.reload(), 0); return true;"));
  ASSERT_TRUE(host->shows("chatbot", "return typeof window.__firstReady;", core::Json("undefined")));
  ASSERT_TRUE(host->shows("chatbot", "return !!document.querySelector('[data-testid=\"chatbot-content\"]');",
                          core::Json(true)));
  EXPECT_EQ(probe(), std::nullopt);
  EXPECT_EQ(host::ui_check_state()->webview_probes, 2u);
  EXPECT_EQ(host->eval("chatbot", "return typeof window.__quorvilStandaloneWelcomeReady;"), core::Json("function"));
}

// The chat check's two private commands answered by the test: each call noted (its step or its
// phase), the progress reports held until released except the test's own, the checkpoints
// answered "not ready" and a failure report as the check answers it.
class ScriptedFixture {
 public:
  explicit ScriptedFixture(GtkHost& host) : m_host(host) {
    host.answer("standalone_ui_progress", [this](const shell::InvokeRequest& request, shell::InvokeResponder respond) {
      const std::string phase = argument(request, "phase");
      std::lock_guard lock(m_mutex);
      m_calls.push_back("progress:" + phase);
      if (phase == kMarker || m_released) {
        respond({true, "null"});
      } else {
        m_held.push_back(std::move(respond));
      }
    });
    host.answer("standalone_ui_fixture", [this](const shell::InvokeRequest& request, shell::InvokeResponder respond) {
      const std::string step = argument(request, "step");
      {
        std::lock_guard lock(m_mutex);
        m_calls.push_back("fixture:" + step);
      }
      const core::Json answer = {{"ready", false}, {"phase", step == "fail" ? "ui_driver_failed" : "waiting_for_auth"}};
      respond({true, answer.dump()});
    });
  }
  ~ScriptedFixture() {
    release();
    m_host.answer("standalone_ui_progress", nullptr);
    m_host.answer("standalone_ui_fixture", nullptr);
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }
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

TEST_F(SelfcheckDriverTest, TheChatDriverStartsOncePerPageAndAnErrorCardDuringAWaitSendsFail) {
  open_chat(true);
  ScriptedFixture fixture(*host);
  const std::string driver = std::string(welcome_prerequisite_script()) + std::string(chat::chat_driver_script()) +
                             "\nreturn true;";
  ASSERT_EQ(host->eval("chatbot", driver), core::Json(true));
  ASSERT_EQ(host->eval("chatbot", driver), core::Json(true));
  const std::string marker = std::string("await window.__QUORVIL_IPC__.invoke('standalone_ui_progress', {phase: '") +
                             ScriptedFixture::kMarker + "'}); return true;";
  ASSERT_EQ(host->eval("chatbot", marker), core::Json(true));
  // One driver, held at its first report.
  EXPECT_EQ(fixture.calls(), (std::vector<std::string>{"progress:checkpoint", "progress:test-marker"}));

  // Let go, it asks for its plan until the plan is ready; an error card shown meanwhile ends it
  // with one failure report.
  fixture.release();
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
  ASSERT_EQ(host->eval("chatbot", marker), core::Json(true));
  auto calls = fixture.calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "fixture:fail"), 1);
  EXPECT_EQ(calls.back(), "progress:test-marker") << "the driver went on after its failure";
}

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
    script.replace(script.find("%ID%"), 4, core::Json(id).dump());
    EXPECT_EQ(host->eval("chatbot", script), core::Json::parse(R"([true, "standalone_welcome_prerequisite_blocked"])"))
        << id;
  }
}

// The fixture page of a screen-capture case in the case's own window, each marker square painted
// in its colour; any other window, or the window without its case running, gets "Not found".
TEST_F(SelfcheckDriverTest, AScreenCaptureCasesWindowShowsItsFixturePageAndNothingElseDoes) {
  constexpr const char* kAddress = "quorvil-native-visual://localhost/fixture";
  auto state = *host::ui_check_state();
  state.scenario = static_cast<int>(UiCheckCase::CaptureVisual);
  host::install_ui_check_state(state);
  std::vector<std::string> opened;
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
  ASSERT_GE(picture->width, 24 + 128);
  ASSERT_GE(picture->height, 24 + 128);
  for (int square = 0; square < 64; ++square) {
    const int x = 24 + square % 8 * 16 + 8;
    const int y = 24 + square / 8 * 16 + 8;
    const std::uint32_t expected = visual::fixture_marker_bit(square) ? 0xffe900d4 : 0xff12d93c;
    EXPECT_EQ(picture->pixels[static_cast<std::size_t>(y) * picture->width + x], expected) << "square " << square;
  }

  ASSERT_TRUE(open_fixture("fixture-elsewhere"));
  EXPECT_TRUE(host->shows("fixture-elsewhere", body_text, core::Json("Not found")));

  state.scenario = static_cast<int>(UiCheckCase::RecordingMix);
  host::install_ui_check_state(state);
  ASSERT_TRUE(host->eval("native-visual-fixture", "setTimeout(() => location.reload(), 0); return true;"));
  EXPECT_TRUE(host->shows("native-visual-fixture", body_text, core::Json("Not found")));
}

}  // namespace
}  // namespace quorvil::selfcheck
