// The page bridge's checks and the shell's own operations, without a display.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <mutex>

#include "commands/app_context.h"
#include "shell/bridge/bridge.h"
#include "shell/bridge/opener.h"
#include "shell/headless/headless_shell.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::shell {
namespace {

// Drives the bridge with raw JSON messages over a headless shell and checks what each one is
// answered. In the messages that call() builds, an answer with id 7 is a success and one with id 8
// an error. Application commands go to the fixture's on_invoke handler, while the "plugin:"
// operations are answered without it. The fixture records what reaches the handler, the launcher
// and the event observer, so a test can also show that a refused message had no effect.
constexpr const char* kKey = "k3y-0123456789abcdef";

struct Answer {
  std::uint32_t id;
  core::Json value;
};

class BridgeTest : public ::testing::Test {
 protected:
  // The setup is complete before the bridge is built from it. The observer is set after the window
  // is created, so anything emitted during creation stays out of the record. The lambdas capture
  // this, so the bridge must not outlive the fixture.
  BridgeTest() {
    setup.product_name = "Quorvil";
    setup.version = "0.3.5";
    setup.invoke_key = kKey;
    setup.permissions = std::make_shared<const PermissionTables>(commands::build_permission_tables());
    setup.on_invoke = [this](InvokeRequest request, InvokeResponder respond) {
      requests.push_back(request);
      // Returning false without responding says that the command is unknown; the bridge then
      // writes the "not found" answer itself, on the error id.
      if (request.command == "unknown_here") return false;
      respond({true, core::Json(request.command + " done").dump()});
      // The bridge must pass on the first response only; otherwise the tests that expect one
      // answer would see two.
      respond({true, "\"a second answer is dropped\""});
      return true;
    };
    Bridge::Hooks hooks;
    // The command line is recorded instead of run, so no browser starts during the tests.
    hooks.launch = [this](const std::vector<std::string>& argv) {
      launched.push_back(argv);
      return core::ok();
    };
    bridge = std::make_unique<Bridge>(shell, setup, hooks);
    (void)shell.create_window({.label = "main", .title = "Quorvil"});
    shell.set_event_observer([this](const EmittedEvent& event) { emitted.push_back(event); });
  }

  // Sends one message from `window` on `url` and collects what it answers.
  std::vector<Answer> send(core::Json message, const std::string& window = "main",
                           const std::string& url = "app://localhost/index.html") {
    // The callback writes to this local vector, so send() suits operations that answer before
    // handle() returns. Showing a file in its folder may answer later, and its test waits for the
    // answer instead.
    std::vector<Answer> answers;
    bridge->handle({window, window, url}, message.dump(), [&](std::uint32_t id, std::string json) {
      answers.push_back({id, core::Json::parse(json)});
    });
    return answers;
  }

  // A null key leaves "invokeKey" out of the message, while an empty string sends it empty; the
  // refusal test needs both.
  static core::Json call(const std::string& cmd, core::Json payload = core::Json::object(), const char* key = kKey) {
    core::Json message = {{"cmd", cmd}, {"callback", 7}, {"error", 8}, {"payload", std::move(payload)}};
    if (key) message["invokeKey"] = key;
    return message;
  }

  HeadlessShell shell;
  ShellSetup setup;
  std::unique_ptr<Bridge> bridge;
  std::vector<InvokeRequest> requests;
  std::vector<std::vector<std::string>> launched;
  std::vector<EmittedEvent> emitted;
};

TEST_F(BridgeTest, OwnCommandsReachTheHandlerOnceAnswered) {
  auto message = call("greet", {{"name", "Ada"}});
  message["headers"] = {{"X-Trace", "1"}};
  auto answers = send(message);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].id, 7u);
  EXPECT_EQ(answers[0].value, "greet done");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].window_label, "main");
  EXPECT_EQ(requests[0].command, "greet");
  EXPECT_EQ(std::get<core::Json>(requests[0].payload), core::Json({{"name", "Ada"}}));
  EXPECT_EQ(requests[0].callback_id, 7u);
  EXPECT_EQ(requests[0].error_id, 8u);
  EXPECT_EQ(requests[0].page_url, "app://localhost/index.html");
  EXPECT_EQ(requests[0].headers, (std::vector<std::pair<std::string, std::string>>{{"X-Trace", "1"}}));

  auto unknown = send(call("unknown_here"));
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].id, 8u);
  EXPECT_EQ(unknown[0].value, "Command unknown_here not found");

  // "payloadBytes" carries base64 and arrives as the byte alternative of the payload variant,
  // where "payload" arrives as JSON. The expected bytes include 0 and 255, which handling as text
  // could spoil.
  core::Json bytes = {{"cmd", "save_audio_blob"}, {"callback", 1}, {"error", 2}, {"invokeKey", kKey},
                      {"payloadBytes", "AAEC/w=="}};
  send(bytes);
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(requests.back().payload), (std::vector<std::uint8_t>{0, 1, 2, 255}));
}

TEST_F(BridgeTest, RequestsWithoutThisRunsKeyOrFromElsewhereAreRefused) {
  // The keys tried are an empty one, one of the right length that differs in its last character,
  // one that is only the beginning of the right key, and none at all.
  for (const char* key : {"", "k3y-0123456789abcdeX", "k3y", static_cast<const char*>(nullptr)}) {
    auto answers = send(call("greet", {{"name", "x"}}, key));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].id, 8u);
    auto text = answers[0].value.get<std::string>();
    EXPECT_NE(text.find("invoke key"), std::string::npos) << text;
    EXPECT_EQ(text.find(kKey), std::string::npos) << "the expected key is never shown";
  }
  // The key is right here and only the page's address is wrong. Application commands and shell
  // operations are both refused, each with its own wording.
  auto remote = send(call("greet"), "main", "https://example.com/");
  EXPECT_EQ(remote[0].value, "Command greet refused: only the application's own pages may call it");
  auto remote_op = send(call("plugin:window|show"), "main", "https://example.com/");
  EXPECT_EQ(remote_op[0].value, "Command plugin:window|show not allowed by ACL");
  EXPECT_TRUE(requests.empty());

  // Messages that name no way back are dropped.
  for (const char* text : {"not json", "[1,2]", R"({"cmd":"greet","invokeKey":"x"})", R"({"cmd":"greet","callback":-1,"error":2})"}) {
    // Text that cannot be parsed, a message without ids and one with a negative callback are
    // treated alike: there is no answer, not even an error.
    std::vector<Answer> answers;
    bridge->handle({"main", "main", "app://localhost/"}, text, [&](std::uint32_t id, std::string json) {
      answers.push_back({id, core::Json::parse(json)});
    });
    EXPECT_TRUE(answers.empty()) << text;
  }
}

TEST_F(BridgeTest, ShellOperationsOutsideTheGrantsAreRefused) {
  // The key and the page are in order here, so only the missing grant can cause the refusal.
  for (const char* op : {"plugin:window|minimize", "plugin:window|set_title", "plugin:process|exit",
                         "plugin:deep-link|get_current", "plugin:opener|open_path"}) {
    auto answers = send(call(op));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].value, std::string("Command ") + op + " not allowed by ACL");
  }
  // The answer names the program and not the operation: spawning is refused by the shell scope,
  // not by the ACL check that stopped the operations above.
  EXPECT_EQ(send(call("plugin:shell|spawn", {{"program", "/bin/sh"}}))[0].value,
            "program not allowed on the configured shell scope: /bin/sh");
  EXPECT_EQ(send(call("plugin:updater|check"))[0].value, "Command plugin:updater|check is not supported by this shell");
}

TEST_F(BridgeTest, TheOpenerOpensOnlyScopedAddressesWithTheSystemHandler) {
  EXPECT_EQ(send(call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}))[0].value,
            "Not allowed to open url file:///etc/passwd");
  EXPECT_EQ(send(call("plugin:opener|open_url", {{"url", "quorvil://share/x"}}))[0].value,
            "Not allowed to open url quorvil://share/x");
  // The address alone would be allowed, as the launch below shows; naming a program to open it
  // with is what gets it refused.
  EXPECT_EQ(send(call("plugin:opener|open_url", {{"url", "https://example.com"}, {"with", "firefox"}}))[0].value,
            "Not allowed to open url https://example.com with firefox");
  EXPECT_TRUE(launched.empty());
  auto opened = send(call("plugin:opener|open_url", {{"url", "https://example.com/?q=a b"}}));
  EXPECT_EQ(opened[0].id, 7u);
  ASSERT_EQ(launched.size(), 1u);
  // The address stays one argument with its space intact, since it travels as a list entry and not
  // as a command line to be split.
  EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", "https://example.com/?q=a b"}));
}

// Show in folder waits for the opener's verdict, so that a desktop without a file manager (no
// xdg-open, or one that finds nothing to open a folder with) answers with the reason.
TEST_F(BridgeTest, ShowInFolderAnswersTheOpenersVerdict) {
  ::quorvil::testing::TempDir dir;
  ::quorvil::testing::ScopedEnv env;
  // The stub writes its first argument to the file named by STUB_LOG and exits with STUB_STATUS,
  // so each case can choose the verdict and read which folder was passed.
  const auto stub = dir.path() / "bin" / "xdg-open";
  ::quorvil::testing::write_file(stub, "#!/bin/sh\nprintf '%s' \"$1\" > \"$STUB_LOG\"\nexit \"$STUB_STATUS\"\n");
  ::chmod(stub.c_str(), 0755);
  ::quorvil::testing::write_file(dir.path() / "out" / "Weekly.docx", "x");
  env.set("STUB_LOG", (dir.path() / "argument").string());
  Bridge::Hooks hooks;
  // This bridge runs the real opener function, which finds the stub through PATH.
  hooks.run_for_verdict = run_opener_for_verdict;
  Bridge showing(shell, setup, hooks);
  const std::string file = (dir.path() / "out" / "Weekly.docx").string();
  // The stub's directory comes first, so it wins over an xdg-open installed on the machine.
  const std::string with_opener = (dir.path() / "bin").string() + ":/usr/bin:/bin";
  struct Case {
    std::string search_path, status, path;
    std::uint32_t id;
    core::Json value;
  };
  // Success answers null on id 7, and each failure gives its reason on id 8. The last two rows are
  // refused for their path, although the stub would have succeeded.
  const std::vector<Case> cases = {
      {with_opener, "0", file, 7, nullptr},
      {with_opener, "3", file, 8, "xdg-open exited with status 3"},
      {with_opener, "4", (dir.path() / "out").string(), 8, "xdg-open exited with status 4"},
      {(dir.path() / "none").string(), "0", file, 8, "xdg-open was not found on PATH"},
      {"", "0", file, 8, "xdg-open was not found on PATH"},
      {with_opener, "0", "out/Weekly.docx", 8, "Choose an absolute local file or folder path."},
      {with_opener, "0", file + ".gone", 8, "The file or folder is missing or cannot be accessed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search_path + " " + c.status + " " + c.path);
    // An argument left by an earlier case could otherwise pass for this one's.
    std::filesystem::remove(dir.path() / "argument");
    env.set("PATH", c.search_path);
    env.set("STUB_STATUS", c.status);
    // The answer may arrive on another thread after handle() has returned, so the vector is locked
    // wherever it is touched and the test polls for it.
    std::mutex lock;
    std::vector<Answer> answers;
    showing.handle({"main", "main", "app://localhost/index.html"},
                   call("plugin:opener|reveal_item_in_dir", {{"path", c.path}}).dump(),
                   [&](std::uint32_t id, std::string json) {
                     std::lock_guard guard(lock);
                     answers.push_back({id, core::Json::parse(json)});
                   });
    ASSERT_TRUE(::quorvil::testing::wait_until([&] {
      std::lock_guard guard(lock);
      return !answers.empty();
    }));
    std::lock_guard guard(lock);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].id, c.id);
    EXPECT_EQ(answers[0].value, c.value);
    // The opener is given the folder: the file's own, or the folder named.
    if (c.value.is_null() || c.status != "0") {
      // Only the first three rows get here, by a null value or a nonzero status; in the others the
      // stub never runs and leaves no file to read.
      EXPECT_EQ(::quorvil::testing::read_file(dir.path() / "argument"), (dir.path() / "out").string());
    }
  }
}

TEST_F(BridgeTest, WindowsEventsAndApplicationInformation) {
  EXPECT_EQ(send(call("plugin:app|version"))[0].value, "0.3.5");
  // The window starts hidden, and a call without a label acts on the window that sent it.
  EXPECT_EQ(send(call("plugin:window|is_visible"))[0].value, false);
  send(call("plugin:window|show"));
  EXPECT_EQ(send(call("plugin:window|is_visible", {{"label", "main"}}))[0].value, true);
  EXPECT_EQ(send(call("plugin:window|set_size", {{"width", 120}, {"height", 90}}))[0].id, 7u);
  EXPECT_EQ(send(call("plugin:window|outer_size"))[0].value, core::Json({{"width", 120.0}, {"height", 90.0}}));
  EXPECT_EQ(send(call("plugin:window|show", {{"label", "nope"}}))[0].value, "window not found: nope");
  EXPECT_EQ(send(call("plugin:window|get_all_windows"))[0].value, core::Json::array({"main"}));

  // The handler number given here, 41, is also the eventId that later removes the listener.
  send(call("plugin:event|listen", {{"event", "settings-changed"}, {"handler", 41}}));
  EXPECT_TRUE(bridge->listeners().listens("main", "settings-changed"));
  send(call("plugin:event|emit", {{"event", "settings-changed"}, {"payload", {{"a", 1}}}}));
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].event, "settings-changed");
  EXPECT_EQ(emitted[0].payload, core::Json({{"a", 1}}));
  send(call("plugin:event|unlisten", {{"event", "settings-changed"}, {"eventId", 41}}));
  EXPECT_FALSE(bridge->listeners().listens("main", "settings-changed"));
  EXPECT_EQ(send(call("plugin:path|join", {{"paths", {"/a", "b", "c.txt"}}}))[0].value, "/a/b/c.txt");
  // Only the part after the last dot counts, so "b.tar.gz" gives "gz".
  EXPECT_EQ(send(call("plugin:path|extname", {{"path", "/a/b.tar.gz"}}))[0].value, "gz");
}

}  // namespace
}  // namespace quorvil::shell
