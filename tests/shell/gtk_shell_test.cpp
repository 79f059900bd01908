// The GTK shell with the real front end under a private X server: the page bridge, events,
// the served pages, the window permissions and what a user sees.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/shell_assembly.h"
#include "shell/gtk/gtk_shell.h"
#include "support/child_output.h"
#include "support/gtk_host.h"
#include "support/log_capture.h"
#include "support/size_requests.h"
#include "support/wait.h"
#include "support/web_view_picture.h"

namespace quorvil::shell {
namespace {

using namespace std::chrono_literals;
using testing::GtkHost;

#define ASSERT_OPENED(config)                                      \
  do {                                                             \
    auto opened_ = host->open(config);                             \
    ASSERT_TRUE(opened_) << opened_.error().message;               \
  } while (0)

WindowConfig probe_window(std::string label) {
  WindowConfig config;
  config.label = std::move(label);
  config.title = "Probe";
  config.width = 400;
  config.height = 300;
  return config;
}

class GtkShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = GtkHost::get();
    if (!host) GTEST_SKIP();
  }

  core::Json eval(const std::string& label, const std::string& script) {
    auto result = host->eval(label, script);
    EXPECT_TRUE(result) << script << ": " << (result ? "" : result.error().message);
    return result ? *result : core::Json();
  }

  GtkHost* host = nullptr;
};

TEST_F(GtkShellTest, PagesInvokeCommandsAndGetTheirAnswers) {
  ASSERT_OPENED(probe_window("probe-invoke"));
  EXPECT_EQ(eval("probe-invoke", "return await window.__QUORVIL_IPC__.invoke('greet', {name: 'Ada'});"),
            "Hello, Ada! You've been greeted from C++!");
  EXPECT_EQ(eval("probe-invoke", "return (await window.__QUORVIL_IPC__.invoke('get_settings')).captureSource;"), "mix");
  // Errors arrive as the rejection of the call, with the error value as sent.
  EXPECT_EQ(eval("probe-invoke", "try { await window.__QUORVIL_IPC__.invoke('greet', {}); } catch (e) { return e; }"),
            "invalid args `name` for command `greet`: command greet missing required key name");
  EXPECT_EQ(eval("probe-invoke",
                 "try { await window.__QUORVIL_IPC__.invoke('no_such_command'); } catch (e) { return e; }"),
            "Command no_such_command not found");
  // Answers to calls issued together find their own calls.
  EXPECT_EQ(eval("probe-invoke", R"(
      const names = ['a', 'b', 'c', 'd'];
      const answers = await Promise.all(names.map(n => window.__QUORVIL_IPC__.invoke('greet', {name: n})));
      return answers.map(a => a[7]).join('');)"),
            "abcd");
  EXPECT_EQ(eval("probe-invoke", "return window.__QUORVIL_IPC__.metadata.windowLabel;"), "probe-invoke");
  ASSERT_TRUE(host->shell().close_window("probe-invoke"));
}

TEST_F(GtkShellTest, ARequestWithoutThisRunsKeyIsRefused) {
  ASSERT_OPENED(probe_window("probe-key"));
  testing::LogCapture log;
  // The page's own start-up commands may still arrive: only the refused command is counted.
  auto greetings = [&] { return std::ranges::count(host->invoked(), std::string("greet")); };
  auto before = greetings();
  for (const char* key : {"", "wrong-key-0123456789", "null"}) {
    std::string message = std::string("{cmd: 'greet', callback: 11, error: 12, payload: {name: 'x'}") +
                          (std::string(key) == "null" ? "" : std::string(", invokeKey: '") + key + "'") + "}";
    eval("probe-key", "window.webkit.messageHandlers.quorvilIpc.postMessage(JSON.stringify(" + message + ")); return 1;");
  }
  EXPECT_TRUE(testing::wait_until([&] { return log.count("refused a request without this run's invoke key") == 3; }));
  EXPECT_EQ(greetings(), before) << ::testing::PrintToString(host->invoked());
  ASSERT_TRUE(host->shell().close_window("probe-key"));
}

TEST_F(GtkShellTest, NativeEventsReachTheListeningPages) {
  ASSERT_OPENED(probe_window("probe-events"));
  ASSERT_OPENED(probe_window("probe-events-2"));
  std::string listen = R"(
      window.received = [];
      await window.__QUORVIL_IPC__.listen('probe:event', p => window.received.push(p));
      return true;)";
  ASSERT_EQ(eval("probe-events", listen), true);
  ASSERT_EQ(eval("probe-events-2", listen), true);

  ASSERT_TRUE(host->shell().emit_all("probe:event", core::Json{{"n", 1}, {"text", "für alle \u2028"}}));
  ASSERT_TRUE(host->shell().emit_to("probe-events-2", "probe:event", 2));
  ASSERT_TRUE(host->shell().emit_all("other:event", 3));
  EXPECT_TRUE(testing::wait_until([&] { return eval("probe-events-2", "return window.received.length;") == 2; }));
  // Compared as plain JSON: a page does not keep the order of an object's members.
  auto first = nlohmann::json{{"n", 1}, {"text", "für alle \u2028"}};
  EXPECT_EQ(nlohmann::json(eval("probe-events-2", "return window.received;")), (nlohmann::json{first, 2}));
  EXPECT_EQ(nlohmann::json(eval("probe-events", "return window.received;")), nlohmann::json::array({first}));

  // A page that emits reaches the others through the shell.
  ASSERT_EQ(eval("probe-events", "await window.__QUORVIL_IPC__.emit('probe:event', 'from a page'); return true;"), true);
  EXPECT_TRUE(testing::wait_until([&] { return eval("probe-events-2", "return window.received.length;") == 3; }));
  ASSERT_TRUE(host->shell().close_window("probe-events"));
  ASSERT_TRUE(host->shell().close_window("probe-events-2"));
}

// The live lines wait while the window of a page that listens to them is hidden: the page
// takes them, folded as it would fold them, before its next event or when it is shown.
TEST_F(GtkShellTest, AHiddenWindowsPageTakesItsLiveLinesBeforeItsNextEventOrWhenShown) {
  ASSERT_OPENED(probe_window("probe-waiting"));
  ASSERT_EQ(eval("probe-waiting", R"(
      window.received = [];
      for (const event of ['transcript:line', 'probe:event'])
        await window.__QUORVIL_IPC__.listen(event, p => window.received.push(event + ' ' + (p.text ?? p)));
      return true;)"),
            true);
  auto line = [](int seq, const char* text, bool is_final) {
    return core::Json{{"sessionId", "m1"}, {"seq", seq}, {"text", text}, {"isFinal", is_final}};
  };
  auto emit_lines = [&](int seq) {
    for (auto [text, is_final] : {std::pair{"Hel", false}, {"Hello", false}, {"Hello.", true}})
      ASSERT_TRUE(host->shell().emit_all("transcript:line", line(seq, text, is_final)));
  };
  emit_lines(1);
  // Scripts run in a page in the order they were sent: had a line gone to the page, this
  // question would find it.
  EXPECT_EQ(eval("probe-waiting", "return window.received.length;"), 0);
  ASSERT_TRUE(host->shell().emit_to("probe-waiting", "probe:event", "state"));
  EXPECT_TRUE(testing::wait_until([&] { return eval("probe-waiting", "return window.received.length;") == 2; }));
  EXPECT_EQ(nlohmann::json(eval("probe-waiting", "return window.received;")),
            (nlohmann::json{"transcript:line Hello.", "probe:event state"}));

  emit_lines(2);
  ASSERT_TRUE(host->shell().show_window("probe-waiting"));
  EXPECT_TRUE(testing::wait_until([&] { return eval("probe-waiting", "return window.received.length;") == 3; }));
  // Shown, the window takes every line at once.
  ASSERT_TRUE(host->shell().emit_all("transcript:line", line(3, "Sh", false)));
  EXPECT_TRUE(testing::wait_until([&] { return eval("probe-waiting", "return window.received.length;") == 4; }));
  EXPECT_EQ(nlohmann::json(eval("probe-waiting", "return window.received.slice(2);")),
            (nlohmann::json{"transcript:line Hello.", "transcript:line Sh"}));
  ASSERT_TRUE(host->shell().close_window("probe-waiting"));
}

TEST_F(GtkShellTest, RoutesAndTheRootServeThePageUnderItsPolicy) {
  ASSERT_OPENED(probe_window("probe-pages"));
  auto fetch = [&](const std::string& path) {
    return eval("probe-pages", "const r = await fetch('" + path +
                                   "'); return {status: r.status, type: r.headers.get('content-type'), "
                                   "csp: r.headers.get('content-security-policy'), body: await r.text()};");
  };
  auto index = fetch("/index.html");
  ASSERT_TRUE(index.is_object());
  EXPECT_EQ(index["status"], 200);
  EXPECT_EQ(index["type"], "text/html; charset=utf-8");
  EXPECT_NE(index["body"].get<std::string>().find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE(index["csp"].get<std::string>().find("script-src 'self'"), std::string::npos);
  for (const char* path : {"/", "/settings", "/no/such/route", "/INDEX.HTML"}) {
    auto page = fetch(path);
    EXPECT_EQ(page["body"], index["body"]) << path;
    EXPECT_EQ(page["type"], "text/html; charset=utf-8") << path;
  }
  auto script = eval("probe-pages", "return document.querySelector('script[type=module]').getAttribute('src');");
  ASSERT_TRUE(script.is_string());
  EXPECT_EQ(fetch(script.get<std::string>())["type"], "text/javascript; charset=utf-8");

  // The page's policy keeps inline scripts out.
  EXPECT_EQ(eval("probe-pages", R"(
      const s = document.createElement('script');
      s.textContent = 'window.inlineRan = true;';
      document.head.appendChild(s);
      return window.inlineRan === undefined;)"),
            true);
  ASSERT_TRUE(host->shell().close_window("probe-pages"));
}

TEST_F(GtkShellTest, ShellOperationsFollowTheWindowGrants) {
  ASSERT_OPENED(probe_window("probe-acl"));
  auto call = [&](const std::string& op, const std::string& args = "{}") {
    return eval("probe-acl", "try { return {ok: await window.__QUORVIL_IPC__.invoke('" + op + "', " + args +
                                 ")}; } catch (e) { return {error: e}; }");
  };
  EXPECT_EQ(call("plugin:window|minimize"), core::Json({{"error", "Command plugin:window|minimize not allowed by ACL"}}));
  EXPECT_EQ(call("plugin:window|set_always_on_top", "{value: true}"),
            core::Json({{"error", "Command plugin:window|set_always_on_top not allowed by ACL"}}));
  EXPECT_EQ(call("plugin:deep-link|get_current"),
            core::Json({{"error", "Command plugin:deep-link|get_current not allowed by ACL"}}));
  EXPECT_EQ(call("plugin:opener|open_url", "{url: 'file:///etc/passwd'}"),
            core::Json({{"error", "Not allowed to open url file:///etc/passwd"}}));
  EXPECT_EQ(call("plugin:shell|execute", "{program: 'sh'}"),
            core::Json({{"error", "program not allowed on the configured shell scope: sh"}}));
  EXPECT_EQ(call("plugin:app|version"), core::Json({{"ok", "0.3.5"}}));
  EXPECT_EQ(call("plugin:window|is_visible"), core::Json({{"ok", false}}));
  EXPECT_EQ(call("plugin:window|show"), core::Json({{"ok", nullptr}}));
  EXPECT_TRUE(testing::wait_until([&] { return call("plugin:window|is_visible") == core::Json({{"ok", true}}); }));
  EXPECT_EQ(call("plugin:window|title"), core::Json({{"ok", "Probe"}}));
  ASSERT_TRUE(host->shell().close_window("probe-acl"));
}

// A window given a new size reads as resized at once, before the window manager answers, so
// that a window placed from its size right after is placed from the new one; then it keeps the
// size the window manager gave it.
TEST_F(GtkShellTest, AResizedWindowReadsItsNewSizeAtOnce) {
  ASSERT_OPENED(probe_window("probe-size"));
  ASSERT_TRUE(host->shell().show_window("probe-size"));
  auto state = [&] { return host->shell().window_state("probe-size"); };
  // Shown, and framed by the window manager (its title bar makes the frame taller).
  ASSERT_TRUE(testing::wait_until([&] {
    auto now = state();
    return now && now->visible && now->inner.size.width == 400 * now->scale_factor &&
           now->outer.size.height > now->inner.size.height;
  }));
  const auto before = *state();
  const double scale = before.scale_factor;
  const double frame_width = before.outer.size.width - before.inner.size.width;
  const double frame_height = before.outer.size.height - before.inner.size.height;
  for (const Size asked : {Size{1100, 780}, Size{420, 260}}) {
    ASSERT_TRUE(host->shell().set_window_size("probe-size", asked));
    const auto at_once = *state();
    EXPECT_EQ(at_once.inner.size.width, asked.width * scale);
    EXPECT_EQ(at_once.inner.size.height, asked.height * scale);
    EXPECT_EQ(at_once.outer.size.width, asked.width * scale + frame_width);
    EXPECT_EQ(at_once.outer.size.height, asked.height * scale + frame_height);
    EXPECT_TRUE(testing::wait_until([&] {
      int width = 0, height = 0;
      auto answered = eval("probe-size", "return [window.innerWidth, window.innerHeight];");
      if (answered.is_array()) width = answered[0].get<int>(), height = answered[1].get<int>();
      return width == asked.width && height == asked.height;
    })) << "the page was not laid out at " << asked.width << "x" << asked.height;
    EXPECT_EQ(state()->inner.size.width, asked.width * scale);
    EXPECT_EQ(state()->inner.size.height, asked.height * scale);
  }
  ASSERT_TRUE(host->shell().close_window("probe-size"));
}

// Made large, small and large again while the window manager holds its answers, the toolkit
// having asked it for the large size before the rest: once the window manager has answered them
// in order, the window is large, as it reads.
TEST_F(GtkShellTest, AWindowResizedToAndFroBeforeAnyAnswerEndsAtTheLastSize) {
  const std::string label = "probe-resend";
  ASSERT_OPENED(probe_window(label));
  ASSERT_TRUE(host->shell().show_window(label));
  const auto laid_out_at = [&](Size size) {
    const auto page = eval(label, "return [window.innerWidth, window.innerHeight];");
    const auto state = host->shell().window_state(label);
    return page == core::Json::array({size.width, size.height}) && state &&
           state->inner.size.width == size.width * state->scale_factor &&
           state->inner.size.height == size.height * state->scale_factor;
  };
  // Laid out at a size the window manager gave, the window has no request left unanswered,
  // which would keep the toolkit from asking for another.
  const Size small{420, 260}, large{1100, 780};
  ASSERT_TRUE(host->shell().set_window_size(label, small));
  ASSERT_TRUE(testing::wait_until([&] { return laid_out_at(small); }));
  auto requests = testing::SizeRequests::watch(host->x().display());
  ASSERT_TRUE(requests) << requests.error().message;

  ASSERT_TRUE(host->x().hold_window_manager(true));
  const auto grown_first = host->shell().set_window_size(label, large);
  // The toolkit asks when it next lays the window out.
  const bool asked = testing::wait_until([&] { return (*requests)->asked(int(large.width), int(large.height)); });
  const auto shrunk = host->shell().set_window_size(label, small);
  const auto grown = host->shell().set_window_size(label, large);
  ASSERT_TRUE(host->x().hold_window_manager(false));
  ASSERT_TRUE(asked) << "the toolkit did not ask for the large size";
  ASSERT_TRUE(grown_first && shrunk && grown);
  EXPECT_TRUE(testing::wait_until([&] { return laid_out_at(large); }))
      << "the window did not end at the last size asked";
  ASSERT_TRUE(host->shell().close_window(label));
}

// This process's web processes (WebKit names them "WebKitWebProces").
std::vector<pid_t> web_processes() {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    const auto open = line.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid() && line.substr(open + 1, close - open - 1) == "WebKitWebProces") {
      found.push_back(std::stoi(name));
    }
  }
  return found;
}

TEST_F(GtkShellTest, WindowsShareOneWebProcessThatReloadsThemAfterACrash) {
  ASSERT_OPENED(probe_window("probe-shared-1"));
  ASSERT_OPENED(probe_window("probe-shared-2"));
  ASSERT_OPENED(probe_window("probe-shared-3"));
  auto shared = web_processes();
  ASSERT_EQ(shared.size(), 1u);
  // Incognito windows keep a context, and so a web process, of their own.
  auto incognito = probe_window("probe-incognito");
  incognito.incognito = true;
  ASSERT_OPENED(incognito);
  EXPECT_EQ(web_processes().size(), 2u);

  // Every window of the crashed process loads its page again, all in one new process; the
  // incognito one goes on.
  ASSERT_EQ(::kill(shared[0], SIGKILL), 0);
  for (const char* label : {"probe-shared-1", "probe-shared-2", "probe-shared-3"}) {
    EXPECT_TRUE(host->shows(label, "return window.__QUORVIL_IPC__.metadata.windowLabel;", label));
  }
  EXPECT_TRUE(host->shows("probe-incognito", "return 1 + 1;", 2));
  EXPECT_TRUE(testing::wait_until([&] {
    auto now = web_processes();
    return now.size() == 2u && std::ranges::find(now, shared[0]) == now.end();
  })) << web_processes().size() << " web processes";
  // The bridge answers in the new process too.
  EXPECT_EQ(eval("probe-shared-2", "return await window.__QUORVIL_IPC__.invoke('greet', {name: 'Ada'});"),
            "Hello, Ada! You've been greeted from C++!");
  for (const char* label : {"probe-shared-1", "probe-shared-2", "probe-shared-3", "probe-incognito"}) {
    ASSERT_TRUE(host->shell().close_window(label));
  }
}

// A hidden window's page waits while another window's page loads (at start the widget is
// drawn first), then loads on its own.
TEST_F(GtkShellTest, AHiddenWindowLoadsItsPageOnceTheOtherWindowsHaveLoadedTheirs) {
  auto shown = probe_window("probe-first-shown");
  shown.visible = true;
  ASSERT_TRUE(host->shell().create_window(shown));
  ASSERT_TRUE(host->shell().create_window(probe_window("probe-first-hidden")));
  ASSERT_TRUE(testing::wait_until(
      [&] { return host->page_finished("probe-first-shown") && host->page_finished("probe-first-hidden"); }, 60s));
  const auto shown_loaded = eval("probe-first-shown",
                                 "return performance.timeOrigin + "
                                 "performance.getEntriesByType('navigation')[0].loadEventEnd;");
  const auto hidden_started = eval("probe-first-hidden", "return performance.timeOrigin;");
  ASSERT_TRUE(shown_loaded.is_number() && hidden_started.is_number()) << shown_loaded << " " << hidden_started;
  EXPECT_GE(hidden_started.get<double>(), shown_loaded.get<double>());
  EXPECT_EQ(eval("probe-first-hidden", "return window.__QUORVIL_IPC__.metadata.windowLabel;"), "probe-first-hidden");
  for (const char* label : {"probe-first-shown", "probe-first-hidden"}) ASSERT_TRUE(host->shell().close_window(label));
}

TEST_F(GtkShellTest, NoWindowLeavesTheApplicationsPages) {
  ASSERT_OPENED(probe_window("probe-nav"));
  testing::LogCapture log;
  eval("probe-nav", "setTimeout(() => { location.href = 'https://example.com/'; }, 0); return 1;");
  ASSERT_TRUE(testing::wait_until([&] { return log.contains("refused a navigation away from the application's pages"); }));
  EXPECT_EQ(eval("probe-nav", "return location.href;"), "app://localhost/index.html");
  EXPECT_EQ(eval("probe-nav", "return window.open('https://example.com/') === null;"), true);
  ASSERT_TRUE(host->shell().close_window("probe-nav"));
}

TEST_F(GtkShellTest, TheWidgetAndTheSettingsWindowAsAUserSeesThem) {
  auto windows = host->context().config.windows;
  app::adjust_window_definitions(windows, app::WebViewProfile::AsDeclared);
  auto find = [&](const std::string& label) {
    for (const auto& w : windows) {
      if (w.label == label) return w;
    }
    return WindowConfig{};
  };
  auto settings = find("settings");
  ASSERT_OPENED(find("main"));
  ASSERT_OPENED(settings);
  ASSERT_TRUE(host->shell().set_window_position("main", {1440 - 80 - 24, 900 - 80 - 24}));
  ASSERT_TRUE(host->shell().set_window_position("settings", {420, 90}));
  ASSERT_TRUE(host->shell().show_window("main"));
  ASSERT_TRUE(host->shell().show_window("settings"));

  // The settings view shows the record the native side answered, and a change made there
  // comes back through "settings-changed".
  EXPECT_TRUE(testing::wait_until([&] {
    return eval("settings", "return document.querySelector('input[value=mix]')?.checked === true;") == true;
  }));
  eval("settings", "document.querySelector('input[value=microphone]').click(); return 1;");
  EXPECT_TRUE(testing::wait_until([&] {
    return eval("settings", "return document.querySelector('input[value=microphone]')?.checked === true;") == true;
  }));
  EXPECT_EQ(eval("settings", "return document.querySelector('h1').textContent;"), "Settings");
  EXPECT_EQ(eval("main", "return !!document.querySelector('.widget-orb');"), true);
  EXPECT_TRUE(testing::wait_until([&] {
    auto main = host->shell().window_state("main");
    auto s = host->shell().window_state("settings");
    return main && s && main->visible && s->visible;
  }));
  // The pictures show the orb on the widget and the settings' title and first card.
  EXPECT_TRUE(testing::pictured(*host, "main", "widget", {".widget-orb"}));
  EXPECT_TRUE(testing::pictured(*host, "settings", "settings", {".settings h1", ".settings section"}));
  (void)host->shell().close_window("main");
  (void)host->shell().close_window("settings");
}

// The loop's last turn runs the exit and, after it, a step that queues one more: that one is
// never run, and its waiter hears so as soon as the loop has ended instead of waiting for ever.
TEST(GtkShellLoopEndChild, DISABLED_DropsTheStepsLeftWhenTheLoopEnds) {
  auto made = make_gtk_shell();
  ASSERT_TRUE(made) << made.error().message;
  Shell& shell = **made;
  shell.configure(ShellSetup{});
  auto waiter = std::make_shared<std::promise<void>>();
  auto answer = waiter->get_future();
  ASSERT_TRUE(shell.run_on_main_thread([&shell, waiter]() mutable {
    shell.request_exit(0);
    (void)shell.run_on_main_thread([&shell, waiter = std::move(waiter)]() mutable {
      (void)shell.run_on_main_thread([waiter = std::move(waiter)] { waiter->set_value(); });
    });
  }));
  waiter.reset();
  EXPECT_EQ(shell.run(nullptr), 0);
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_THROW(answer.get(), std::future_error);
}

// In a process of its own, on this test's display: the loop ends only once in a process.
TEST_F(GtkShellTest, AStepLeftWhenTheLoopEndsIsDroppedSoItsWaiterHearsIt) {
  auto options = testing::disabled_test_child("GtkShellLoopEndChild.DISABLED_DropsTheStepsLeftWhenTheLoopEnds", {});
  options.pipe_stdout = false;
  EXPECT_TRUE(testing::child_succeeds(options));
}

}  // namespace
}  // namespace quorvil::shell
