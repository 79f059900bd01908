// The console relay and the test hooks: what they send to the windows and log.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "commands/console_relay.h"
#include "commands/test_hooks.h"
#include "shell/headless/headless_shell.h"
#include "support/log_capture.h"

namespace quorvil::commands {
namespace {

// Runs the console relay and the test hooks against a headless shell and checks the events they
// emit. The shell's observer appends each emitted event to a list, so a test calls a command with
// app() and then reads the list in call order. Marker recognition is first checked directly
// through progress_marker, then through relay_console_log, where a marker must also reach the log.
// The hook tests depend on shell state: some hooks send nothing until a window labelled chatbot
// has been created.
class RelayTest : public ::testing::Test {
 protected:
  RelayTest() {
    // The lambda holds this, so it writes into the fixture of the running test. GoogleTest builds
    // a new fixture for each test, so the list starts out empty.
    shell.set_event_observer([this](const shell::EmittedEvent& event) { emitted.push_back(event); });
  }
  // The handle only points at the fixture's shell. Its second member is null, so the commands
  // called here have to work without it.
  host::AppHandle app() { return {&shell, nullptr}; }

  shell::HeadlessShell shell;
  std::vector<shell::EmittedEvent> emitted;
};

core::Json entry(const std::string& source, core::Json args) {
  return {{"source", source}, {"level", "log"}, {"ts", 1}, {"id", "console-1-1"}, {"args", std::move(args)}};
}

TEST_F(RelayTest, ProgressMarkersAreRecognisedExactly) {
  struct Case {
    core::Json entry;
    // No value means that the entry must not count as a marker; phase is then not compared.
    std::optional<std::string> message;
    std::string phase;
  };
  // Source and prefix must match as a pair: the login prefix counts from chatbot and the widget
  // prefix from main, and swapping them gives no marker. A capital letter, a trailing blank or a
  // second argument is enough to refuse one.
  std::vector<Case> cases = {
      {entry("chatbot", {"[desktop-login-ui] ready"}), "desktop-login-ui progress", "ready"},
      {entry("chatbot", {"[desktop-login-ui] invoke_rejected"}), "desktop-login-ui progress", "invoke_rejected"},
      {entry("main", {"[desktop-widget-ui] pointer_down"}), "desktop-widget-ui progress", "pointer_down"},
      {entry("main", {"[desktop-widget-ui] hover_suppressed_button"}), "desktop-widget-ui progress",
       "hover_suppressed_button"},
      {entry("main", {"[desktop-login-ui] ready"}), std::nullopt, ""},
      {entry("chatbot", {"[desktop-widget-ui] pointer_down"}), std::nullopt, ""},
      {entry("chatbot", {"[desktop-login-ui] Ready"}), std::nullopt, ""},
      {entry("chatbot", {"[desktop-login-ui] ready "}), std::nullopt, ""},
      {entry("chatbot", {"[desktop-login-ui] ready", "x"}), std::nullopt, ""},
      {entry("chatbot", {1}), std::nullopt, ""},
      {core::Json("[desktop-login-ui] ready"), std::nullopt, ""},
      {core::Json::object(), std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto marker = progress_marker(c.entry);
    EXPECT_EQ(marker.has_value(), c.message.has_value()) << c.entry.dump();
    if (marker && c.message) {
      EXPECT_EQ(marker->message, *c.message);
      EXPECT_EQ(marker->phase, c.phase);
    }
  }
}

TEST_F(RelayTest, EveryEntryGoesToEveryWindowAndMarkersAreLogged) {
  // The level is shared by the whole process, so it is saved here and put back after the calls;
  // later tests would otherwise run at debug level.
  auto level = spdlog::default_logger()->level();
  spdlog::set_level(spdlog::level::debug);
  testing::LogCapture log;
  relay_console_log(app(), entry("main", {"[desktop-widget-ui] pointer_down"}));
  relay_console_log(app(), core::Json(42));
  relay_console_log(app(), core::Json{{"z", 1}, {"a", 2}});
  spdlog::set_level(level);

  EXPECT_TRUE(log.contains("desktop-widget-ui progress phase=pointer_down"));
  ASSERT_EQ(emitted.size(), 3u);
  for (const auto& event : emitted) {
    EXPECT_EQ(event.event, "console:log");
    EXPECT_EQ(event.target, "");
  }
  EXPECT_EQ(emitted[0].payload["args"][0], "[desktop-widget-ui] pointer_down");
  EXPECT_EQ(emitted[1].payload, 42);
  // The text is compared because it also pins the member order: z went in first, yet a comes out
  // first.
  EXPECT_EQ(emitted[2].payload.dump(), R"({"a":2,"z":1})");
}

TEST_F(RelayTest, TestHooksSendTheirEventWhileTheChatWindowExists) {
  test_add_todo(app(), "done");
  test_add_edited_file(app(), std::nullopt);
  test_set_anchor_state(app(), "left");
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].event, "test-anchor-state");
  EXPECT_EQ(emitted[0].payload, "left");

  ASSERT_TRUE(shell.create_window({.label = "chatbot"}));
  // Starts the list afresh so that emitted[i] lines up with expected[i].
  emitted.clear();
  test_add_todo(app(), "some unknown status");
  test_add_all_todos(app());
  test_add_transcript(app());
  test_add_notes(app());
  // An absent kind is sent as pptx, while a given one such as docx goes out unchanged.
  test_add_edited_file(app(), std::nullopt);
  test_add_edited_file(app(), std::string());
  test_add_edited_file(app(), std::string("docx"));
  test_clear_all(app());
  std::vector<std::pair<std::string, core::Json>> expected = {
      {"test-add-todo", "some unknown status"}, {"test-add-all-todos", nullptr}, {"test-add-transcript", nullptr},
      {"test-add-notes", nullptr},              {"test-add-edited-file", "pptx"}, {"test-add-edited-file", ""},
      {"test-add-edited-file", "docx"},         {"test-clear-all", nullptr}};
  ASSERT_EQ(emitted.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(emitted[i].event, expected[i].first);
    EXPECT_EQ(emitted[i].payload, expected[i].second) << emitted[i].event;
    EXPECT_EQ(emitted[i].target, "") << "every window receives it";
  }
}

}  // namespace
}  // namespace quorvil::commands
