// An opened meeting's conversation in the chat window under a private X server: its messages
// with an attachment and the run markers, a clear that fails when the data folder cannot be
// written (its text on screen, the history kept), a clear that succeeds, and a history that
// cannot be read.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "storage/file_system_seam.h"
#include "support/meeting_window_fixture.h"
#include "support/wait.h"
#include "support/web_view_picture.h"

namespace quorvil::sessions {
namespace {

using core::Json;

// Each id names a meeting's folder and is the data-meeting-id of its row in the list.
constexpr const char* kChatted = "2026-03-06_100000";
constexpr const char* kDamaged = "2026-03-07_100000";

// Refuses every replacement of a chat history as a read-only folder would.
class ReadOnlyChatFolder : public storage::FileSystemSeam {
 public:
  // Only the destination's name decides, so the chat history of any meeting is refused while other
  // renames go through as usual. A clear meets this because its new history reaches chat.json by a
  // rename.
  std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (to.filename() == "chat.json") return std::make_error_code(std::errc::permission_denied);
    return FileSystemSeam::rename(from, to);
  }
};

class MeetingConversationPageTest : public MeetingWindowTest {
 protected:
  void SetUp() override {
    MeetingWindowTest::SetUp();
    // A skip or return in the base SetUp leaves only that function, so this one has to check
    // before it makes meetings.
    if (IsSkipped()) return;
    make_summarised_meeting(kChatted, "2026-03-06T10:00:00+01:00", "Let us plan the launch.", "## Plan\n- Launch.\n");
    // The raw string keeps the backslashes for the JSON parser. The two markers carry different
    // counts, so a page that swapped done and failed, or the two runs, would not match the
    // expected texts.
    write(data(kChatted) / "chat.json", R"([
  {"role": "user", "content": "Draft the launch plan", "createdAt": "2026-03-06T10:05:00+00:00",
   "attachments": [{"name": "budget.xlsx", "path": "/home/ada/budget.xlsx"}]},
  {"role": "assistant", "content": "## Launch\n- Book the hall <b>first</b>", "createdAt": "2026-03-06T10:06:00+00:00"},
  {"role": "assistant", "content": "[[run_finished]]{\"failed\":1,\"succeeded\":2}", "createdAt": "2026-03-06T10:07:00+00:00"},
  {"role": "assistant", "content": "[[run_interrupted]]{\"failed\":0,\"succeeded\":1}", "createdAt": "2026-03-06T10:08:00+00:00"}
])");
    make_summarised_meeting(kDamaged, "2026-03-07T10:00:00+01:00", "A second meeting.", "## Plan\n- Nothing.\n");
    // Valid JSON of the wrong type: parsing succeeds and the failure comes from expecting a list.
    write(data(kDamaged) / "chat.json", "{}");
  }

  void open(const char* id) {
    const std::string row = std::string(".meetings-row[data-meeting-id=\"") + id + "\"]";
    ASSERT_TRUE(shows("return document.querySelector('" + row + "') !== null;", true));
    click(row);
    // Waiting for this id, not just for an opened meeting, keeps one opened earlier from passing
    // for the new one.
    ASSERT_TRUE(shows(std::string("return document.querySelector('.meetings-opened')?.dataset.meetingId ?? null;"), id));
  }

  // Brings the part of the page a picture shows into view.
  void scroll_to(const std::string& selector) {
    // Dumping the selector as JSON makes it a quoted script string, so selectors that contain
    // quotes themselves stay intact.
    auto scrolled = host->eval("chatbot", "document.querySelector(" + Json(selector).dump() +
                                              ").scrollIntoView({block: 'start'}); return 1;");
    ASSERT_TRUE(scrolled) << scrolled.error().message;
  }

  // Returns after the confirming click without waiting for the outcome, so it serves both the
  // refused and the successful clear; the caller waits for what the page then shows.
  void clear() {
    click("[data-testid=\"chat-clear-button\"]");
    ASSERT_TRUE(shows("return document.querySelector('.meetings-chat [role=alertdialog]') !== null;", true));
    click("[data-testid=\"chat-clear-confirm\"]");
  }
};

// The order matters: the refused clear needs the history that the successful one empties.
TEST_F(MeetingConversationPageTest, TheConversationIsShownClearedAndItsFailuresSaid) {
  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  open(kChatted);
  const std::string messages =
      "return [...document.querySelectorAll('.aui-user-message-root, .aui-assistant-message-content')]"
      ".map(m => m.textContent);";
  // textContent joins neighbouring elements without a space, hence "planbudget.xlsx" and
  // "LaunchBook". The heading mark is rendered away, while the <b> tags stay as literal text. The
  // marker with failed 1 and succeeded 2 reads "2 done, 1 failed".
  EXPECT_TRUE(shows(messages, Json::array({"Draft the launch planbudget.xlsx", "LaunchBook the hall <b>first</b>",
                                           "To-do run finished: 2 done, 1 failed",
                                           "To-do run interrupted: 1 done, 0 failed"})));
  EXPECT_TRUE(shows("return [...document.querySelectorAll('.aui-user-message-root .aui-attachment-root')]"
                    ".map(a => a.textContent);",
                    Json::array({"budget.xlsx"})));
  scroll_to(".meetings-chat");
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meeting-conversation",
                                {".aui-user-message-root", ".aui-attachment-root", ".meetings-chat-marker"}));

  // The data folder cannot be written: the failure's text, the history kept on screen and on disk.
  const std::string before = read(data(kChatted) / "chat.json");
  {
    // The seam is declared after the object it refers to, so it is destroyed first. The wait for
    // the error stays inside the block, so the clear has met the refusal before the seam ends.
    ReadOnlyChatFolder refusing;
    storage::ScopedFileSystemSeam seam(refusing);
    clear();
    EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"chat-clear-error\"]')?.textContent ?? null;",
                      "Storage error: IO error: Permission denied"));
  }
  EXPECT_EQ(read(data(kChatted) / "chat.json"), before);
  // The reply and both run markers count as assistant messages, which makes three.
  EXPECT_TRUE(shows("return document.querySelectorAll('.aui-assistant-message-root').length;", 3));
  scroll_to(".meetings-chat");
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meeting-conversation-clear-failed",
                                {"[data-testid=\"chat-clear-error\"]", ".aui-user-message-root"}));

  clear();
  EXPECT_TRUE(shows("return document.querySelectorAll('.aui-user-message-root, .aui-assistant-message-root').length;", 0));
  EXPECT_TRUE(shows("return document.querySelector('.meetings-chat .muted')?.textContent ?? null;", "No messages yet."));
  // A cleared history is an empty list on disk, not a missing file.
  EXPECT_EQ(read(data(kChatted) / "chat.json"), "[]");
  scroll_to(".meetings-chat");
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meeting-conversation-cleared", {".meetings-chat .muted"}));

  // A history that is no list: its error said, nothing else shown.
  click("[data-testid=\"header-history-button\"]");
  open(kDamaged);
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"chat-history-error\"]')?.textContent ?? null;",
                    "The conversation could not be read: JSON error: invalid type: map, expected a sequence"));
  // Opening an unreadable history must not replace it with an empty one.
  EXPECT_EQ(read(data(kDamaged) / "chat.json"), "{}");
  scroll_to(".meetings-chat");
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meeting-conversation-unreadable",
                                {"[data-testid=\"chat-history-error\"]"}));
  (void)host->shell().close_window("chatbot");
}

}  // namespace
}  // namespace quorvil::sessions
