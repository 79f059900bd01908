// Completed file drops go from the shell to the native import check's count of its drops: the
// expected inputs on the right window in the right phase count, anything else is one
// unexpected event, and outside that check nothing changes.
#include "app/window_event_routing.h"

#include <gtest/gtest.h>

#include "host/native_import_selection.h"
#include "sealed_case/ui_check_state.h"
#include "selfcheck/native_drop_observation.h"
#include "selfcheck/ui_check_report_file.h"
#include "shell/file_drop.h"
#include "support/temp_dir.h"
#include "support/ui_fixture.h"

namespace quorvil::app {
namespace {

namespace fs = std::filesystem;

class NativeDropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root is resolved first, so that input paths built from it contain no links and can be
    // compared with dropped paths as they stand.
    root = fs::canonical(dir.path());
    fs::create_directories(root / host::kNativeInputsFolder);
    // The inputs must exist as real files; each one simply holds its own name.
    for (const auto& input : host::native_input_paths(root)) testing::write_file(input, input.filename().string());
  }
  // The installed state and the window handler are process-wide. Left in place, they would count
  // the next test's drops and keep a handler that refers to a finished test's app.
  void TearDown() override {
    sealed_case::install_ui_check_state(std::nullopt);
    shell::set_window_event_handler(nullptr);
  }

  // Puts the check into the given phase with a new record, so the counts begin at zero. Removing
  // the old report makes sure that a report read afterwards was written by the drop under test;
  // removing one that does not exist is no error.
  void start(std::string_view phase, bool closed = false) {
    sealed_case::UiCheckState state;
    state.data_root = root;
    state.report.phase = std::string(phase);
    state.native_import = sealed_case::NativeImportRecord{};
    state.native_import->stage_closed = closed;
    sealed_case::install_ui_check_state(state);
    fs::remove(root / selfcheck::kImportReportFile);
  }
  // Picks from the list of native inputs by position: 1 to 3 are the chat inputs and 4 is the
  // notes file. Position 0 is not part of an expected drop in these tests.
  std::vector<std::string> inputs(std::initializer_list<std::size_t> indices) const {
    std::vector<std::string> paths;
    for (const std::size_t i : indices) paths.push_back(host::native_input_paths(root)[i].string());
    return paths;
  }
  // Only valid after start(), which installs both the state and its import record; without them
  // there is nothing to dereference.
  sealed_case::NativeImportRecord record() const { return *sealed_case::ui_check_state()->native_import; }
  core::Json report() const { return core::Json::parse(testing::read_file(root / selfcheck::kImportReportFile)); }

  testing::TempDir dir;
  fs::path root;
};

TEST_F(NativeDropTest, EachDropCountsAsTheExpectedOneOrAsAnUnexpectedEvent) {
  const std::string chat(selfcheck::kChatDropPhase), widget(selfcheck::kWidgetDropPhase);
  struct Case {
    const char* what;
    const char* label;
    std::string phase;
    bool closed;
    std::vector<std::string> paths;
    // Exactly one of the three is 1 in each row: a drop counts once, either for its window or as
    // unexpected, never as both.
    std::uint64_t chat_drops, widget_drops, unexpected;
  };
  // Window, phase and the exact set of paths must all fit while the stage is open. Order is free,
  // but {1, 1, 2} fails although it has three paths, so the number of paths alone does not decide.
  // One path too many or too few also makes the whole drop a single unexpected event.
  const std::vector<Case> cases = {
      {"the chat inputs in any order", "chatbot", chat, false, inputs({3, 1, 2}), 1, 0, 0},
      {"the notes on the widget", "main", widget, false, inputs({4}), 0, 1, 0},
      {"two of the chat inputs", "chatbot", chat, false, inputs({1, 2}), 0, 0, 1},
      {"the chat inputs and the notes", "chatbot", chat, false, inputs({1, 2, 3, 4}), 0, 0, 1},
      {"an input twice", "chatbot", chat, false, inputs({1, 1, 2}), 0, 0, 1},
      {"the notes on the chat", "chatbot", chat, false, inputs({4}), 0, 0, 1},
      {"the chat inputs on the widget", "main", widget, false, inputs({1, 2, 3}), 0, 0, 1},
      {"the chat inputs while the picker is awaited", "chatbot", "waiting_for_native_picker", false,
       inputs({1, 2, 3}), 0, 0, 1},
      {"the chat inputs once the drops are over", "chatbot", chat, true, inputs({1, 2, 3}), 0, 0, 1},
      {"the chat inputs on another window", "settings", chat, false, inputs({1, 2, 3}), 0, 0, 1},
  };
  for (const auto& c : cases) {
    // A new state for each row keeps the counts from adding up across rows.
    start(c.phase, c.closed);
    selfcheck::observe_native_drop(c.label, c.paths);
    const auto after = record();
    EXPECT_EQ(after.chat_drops, c.chat_drops) << c.what;
    // The flag must be true for a single counted drop and stay false when the drop was refused.
    EXPECT_EQ(after.native_chat_drop, c.chat_drops == 1) << c.what;
    EXPECT_EQ(after.widget_drops, c.widget_drops) << c.what;
    EXPECT_EQ(after.native_widget_drop, c.widget_drops == 1) << c.what;
    EXPECT_EQ(after.unexpected_events, c.unexpected) << c.what;
    // The report on disk must agree with the record in memory after each drop, including an
    // unexpected one.
    const auto written = report();
    EXPECT_EQ(written["chatDrops"], c.chat_drops) << c.what;
    EXPECT_EQ(written["widgetDrops"], c.widget_drops) << c.what;
    EXPECT_EQ(written["unexpectedEvents"], c.unexpected) << c.what;
  }
}

TEST_F(NativeDropTest, OutsideTheNativeImportCheckADropChangesAndWritesNothing) {
  // No state is installed at this point, and the drop must not create one.
  selfcheck::observe_native_drop("chatbot", inputs({1, 2, 3}));
  EXPECT_FALSE(sealed_case::ui_check_state());
  sealed_case::UiCheckState chat_check;
  chat_check.data_root = root;
  // The phase and the window would fit here, but the state has no import record, so the phase
  // alone must not make a drop count.
  chat_check.report.phase = std::string(selfcheck::kChatDropPhase);
  sealed_case::install_ui_check_state(chat_check);
  selfcheck::observe_native_drop("chatbot", inputs({1, 2, 3}));
  // Compares the whole state, so a change to any compared field would show, not only a change to a
  // counter.
  EXPECT_EQ(*sealed_case::ui_check_state(), chat_check);
  EXPECT_FALSE(fs::exists(root / selfcheck::kImportReportFile));
  EXPECT_FALSE(fs::exists(root / selfcheck::kUiReportFile));
}

// The shell's drop reaches the page and the count; nothing else of the windows changes.
TEST_F(NativeDropTest, TheShellsCompletedDropGoesToThePageAndToTheCount) {
  testing::UiFixture ui;
  ui.open_widget_and_chat();
  // Taken before the drop, so that visibility, focus and the always-on-top setting can be compared
  // afterwards.
  const auto before = ui.shell().window("chatbot");
  // The handler must be installed before the drop is delivered, because the count is reached only
  // through it.
  shell::set_window_event_handler(
      [app = ui.app()](std::string_view label, shell::WindowEvent event, std::span<const std::string> dropped) {
        route_window_event(app, label, event, dropped);
      });
  start(selfcheck::kChatDropPhase);
  std::string uri_list;
  for (const auto& path : inputs({1, 2, 3})) uri_list += "file://" + path + "\r\n";
  ASSERT_TRUE(shell::deliver_file_drop(ui.shell(), "chatbot", uri_list, {10, 20}));
  EXPECT_EQ(ui.event_count(shell::kFileDropEvent), 1u);
  EXPECT_EQ(record().chat_drops, 1u);
  EXPECT_EQ(record().unexpected_events, 0u);
  const auto after = ui.shell().window("chatbot");
  EXPECT_EQ(after->visible, before->visible);
  EXPECT_EQ(after->focused, before->focused);
  EXPECT_EQ(after->config.always_on_top, before->config.always_on_top);
}

}  // namespace
}  // namespace quorvil::app
