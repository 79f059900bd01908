// Handing a meeting's to-dos to a desktop agent app from the chat window under a private X
// server: two ticked to-dos, an attached file picked in the dialog, the brief read before it
// is written, the package folder prepared in the meeting and opened in the agent app and the
// file manager, and a to-do edited between the reading and Prepare refused in the error dialog.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "handoff/handoff_names.h"
#include "handoff/handoff_open_commands.h"
#include "platform/desktop_open/fake/fake_desktop_apps.h"
#include "support/meeting_window_fixture.h"
#include "support/page_queries.h"
#include "support/scoped_env.h"
#include "support/wait.h"
#include "support/web_view_picture.h"
#include "todos/todo_store.h"

namespace quorvil::sessions {
namespace {

namespace fs = std::filesystem;
using core::Json;

constexpr const char* kHandoffMeeting = "2026-03-10_090000";
constexpr const char* kHandoffChanged = "Meeting content or files changed; review the handoff again";

using testing::tid;

class HandoffPageTest : public MeetingWindowTest {
 protected:
  void SetUp() override {
    MeetingWindowTest::SetUp();
    if (IsSkipped()) return;
    make_summarised_meeting(kHandoffMeeting, "2026-03-10T09:00:00+01:00", "Ana drafts the launch note.", "## Plan\n- Launch on Friday.\n");
    plan = (dir() / "launch plan.md").string();
    write(plan, "# Launch\nFriday.\n");
    auto record = storage::load_session_metadata(root(), kHandoffMeeting);
    ASSERT_TRUE(record);
    record->context_files = {plan};
    ASSERT_TRUE(storage::save_session_metadata(root(), *record));
    auto note = todos::new_todo_item("a", "Draft the launch note");
    auto budget = todos::new_todo_item("b", "Check the budget sheet");
    budget.attribution = todos::TodoAttribution::NeedsFile;
    write(data(kHandoffMeeting) / "todos.json", todos::serialize_todo_list_pretty({note, budget}).value());

    // The agent app of the "claude" links is the expected one; another app has the others.
    apps->set_handler("claude", {"agent.desktop", "/bin/sh"});
    apps->set_handler("chatgpt", {"other.desktop", "/bin/sh"});
    (void)host->states().try_manage(std::make_shared<handoff::HandoffDesktopState>(
        handoff::HandoffDesktopState{.apps = apps, .settings = {.claude_app_id = "agent.desktop"}}));
    // The file manager: a stand-in that writes down the folder it was asked to show.
    const auto bin = dir() / "bin";
    fs::create_directories(bin);
    write(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$QUORVIL_SHOWN_FOLDER\"\n");
    ::chmod((bin / "xdg-open").c_str(), 0755);
    env.set("PATH", bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
    env.set("QUORVIL_SHOWN_FOLDER", (dir() / "shown").string());
  }

  ::testing::AssertionResult text(const std::string& selector, const Json& expected) {
    return shows("return document.querySelector(" + Json(selector).dump() + ")?.textContent ?? null;", expected);
  }
  ::testing::AssertionResult pictured(const std::string& name, const std::vector<std::string>& selectors) {
    return testing::pictured_scrolled(*host, "chatbot", name,
                                      "document.querySelector(" + Json(selectors.front()).dump() +
                                          ").scrollIntoView({block: 'center'});",
                                      selectors);
  }
  std::vector<fs::path> packages() const {
    std::vector<fs::path> found;
    const auto folder = storage::session_dir_path(root(), kHandoffMeeting) / "handoffs";
    if (fs::is_directory(folder)) {
      for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path());
    }
    return found;
  }

  std::shared_ptr<platform::FakeDesktopApps> apps = std::make_shared<platform::FakeDesktopApps>();
  testing::ScopedEnv env;
  std::string plan;
};

TEST_F(HandoffPageTest, APersonHandsTheMeetingsToDosToAnAgentApp) {
  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  const std::string row = std::string(".meetings-row[data-meeting-id=\"") + kHandoffMeeting + "\"]";
  ASSERT_TRUE(shows("return document.querySelector('" + row + "') !== null;", true));
  click(row);
  ASSERT_TRUE(shows("return document.querySelectorAll('.todo-pick').length;", 2));
  click(tid("todo-pick-a"));
  click(tid("todo-pick-b"));
  ASSERT_TRUE(text(tid("todo-handoff"), "Hand off (2)"));
  click(tid("todo-handoff"));

  // The brief as it will be written: the summary, both to-dos, the file once it is ticked and
  // the missing file the second to-do waits for.
  const std::string file = tid("handoff-file-" + handoff::attached_file_id(plan));
  ASSERT_TRUE(shows("return document.querySelector('" + file + "') !== null;", true));
  click(file);
  ASSERT_TRUE(shows("return document.querySelector('" + tid("handoff-brief") +
                        "')?.textContent.includes('launch plan.md') ?? false;",
                    true));
  EXPECT_TRUE(shows("const b = document.querySelector('" + tid("handoff-brief") +
                        "').textContent; return ['Draft the launch note', 'Check the budget sheet', "
                        "'Launch on Friday.'].every(t => b.includes(t));",
                    true));
  EXPECT_TRUE(shows("return document.querySelector('" + tid("handoff-warnings") + " [data-todo-id=\"b\"]') !== null;", true));
  EXPECT_TRUE(text(tid("handoff-screenshot-count"), "Saved screenshots that can go with it: 0"));
  EXPECT_TRUE(pictured("handoff-brief", {tid("handoff-brief"), tid("handoff-warnings")}));

  click(tid("handoff-prepare"));
  ASSERT_TRUE(shows("return document.querySelector('" + tid("handoff-open-claude") + "') !== null;", true));
  EXPECT_TRUE(text(tid("handoff-destination-chatgpt"), "ChatGPTAnother app handles its links"));
  const auto made = packages();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(fs::is_regular_file(made[0] / "brief.md"));
  EXPECT_TRUE(fs::is_regular_file(made[0] / "handoff.json"));
  EXPECT_EQ(fs::file_size(made[0] / "files" / fs::directory_iterator(made[0] / "files")->path().filename()),
            fs::file_size(plan));
  EXPECT_TRUE(pictured("handoff-prepared", {tid("handoff-prepared")}));

  click(tid("handoff-open-claude"));
  ASSERT_TRUE(testing::wait_until([&] { return !apps->opened().empty(); }));
  EXPECT_EQ(apps->opened()[0].entry_id, "agent.desktop");
  EXPECT_TRUE(apps->opened()[0].url.starts_with("claude:?folder=")) << apps->opened()[0].url;
  click(tid("handoff-show-folder"));
  ASSERT_TRUE(testing::wait_until([&] { return fs::exists(dir() / "shown"); }));
  EXPECT_EQ(fs::canonical(testing::read_file(dir() / "shown")), fs::canonical(made[0]));
  click(tid("handoff-close"));

  // A to-do edited after the brief was read: the package is refused and nothing is written.
  click(tid("todo-handoff"));
  ASSERT_TRUE(shows("return document.querySelector('" + tid("handoff-brief") + "') !== null;", true));
  click("[data-testid=\"todo-row-a\"] .todo-edit");
  set_field("[data-testid=\"todo-row-a\"] .todo-edit-description", "Draft the launch note and the FAQ");
  submit("[data-testid=\"todo-row-a\"] .todo-edit-form");
  ASSERT_TRUE(testing::wait_until([&] {
    auto stored = todos::read_session_todos(root(), kHandoffMeeting);
    return stored && stored->front().description == "Draft the launch note and the FAQ";
  }));
  click(tid("handoff-prepare"));
  ASSERT_TRUE(text(tid("error-dialog") + " .error-text", kHandoffChanged));
  EXPECT_EQ(packages().size(), 1u);
  EXPECT_TRUE(pictured("handoff-refused", {tid("error-dialog")}));
  (void)host->shell().close_window("chatbot");
}

}  // namespace
}  // namespace quorvil::sessions
