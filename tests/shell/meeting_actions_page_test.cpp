// An opened meeting in the chat window under a private X server: a source opens its cited
// passage, the title is renamed in place, a note is edited, a file dropped on the window (its
// text/uri-list handed to the shell's drop handler, as a drag and drop cannot be driven here)
// is attached, and the meeting is deleted after its confirmation.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "settings/product_server_override.h"
#include "shell/file_drop.h"
#include "storage/session_record.h"
#include "support/meeting_window_fixture.h"
#include "support/wait.h"
#include "support/web_view_picture.h"

namespace quorvil::sessions {
namespace {

using core::Json;

constexpr const char* kMeeting = "2026-03-05_090000";

class MeetingActionsPageTest : public SignedInMeetingWindowTest {
 protected:
  void SetUp() override {
    SignedInMeetingWindowTest::SetUp();
    if (IsSkipped()) return;
    summary::SummaryCitationItem cited{"Budget approved", {"p1"}, {"budget"}, false,
                                       std::vector<summary::CitationPassage>{{"p1", 8, 14, "budget"}}};
    make_summarised_meeting(kMeeting, "2026-03-05T09:00:00+01:00", "Café 😀 budget is approved.",
                            "## Decisions\n- Budget approved <b>now</b>.\n", {cited});
  }

  // Types into a React field the way a keyboard would reach it.
  void type(const std::string& selector, const std::string& value) {
    auto typed = host->eval("chatbot", "const f = document.querySelector(" + Json(selector).dump() +
                                           "); const set = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(f), "
                                           "'value').set; set.call(f, " +
                                           Json(value).dump() +
                                           "); f.dispatchEvent(new Event('input', {bubbles: true})); return true;");
    ASSERT_TRUE(typed) << typed.error().message;
  }
};

TEST_F(MeetingActionsPageTest, AnOpenedMeetingIsUsedAndDeletedFromThePage) {
  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  const std::string row = std::string("[data-meeting-id=\"") + kMeeting + "\"]";
  ASSERT_TRUE(shows("return document.querySelector('.meetings-row" + row + "') !== null;", true));
  click(".meetings-row" + row);

  // The model's markup shows as text; its source opens the cited passage.
  EXPECT_TRUE(shows("return [...document.querySelectorAll('.meetings-note p')].map(p => p.textContent);",
                    Json::array({"Budget approved <b>now</b>."})));
  click(".meetings-citation-open");
  EXPECT_TRUE(shows("return document.querySelector('.meetings-line.cited .meetings-passage')?.textContent ?? null;",
                    "budget"));

  // A file dropped on the window is attached to the meeting.
  const auto dropped = dir() / "plan notes.md";
  write(dropped, "agenda");
  std::string uri = "file://" + dropped.string();
  uri.replace(uri.find(' '), 1, "%20");
  auto sent = shell::deliver_file_drop(host->shell(), "chatbot", "# dropped\r\n" + uri + "\r\n", {24, 650});
  ASSERT_TRUE(sent && *sent);
  EXPECT_TRUE(shows("return [...document.querySelectorAll('.meetings-context-name')].map(n => n.textContent);",
                    Json::array({"plan notes.md"})));
  EXPECT_TRUE(testing::wait_until([&] {
    auto record = load_session_metadata(root(), kMeeting);
    return record && record->context_files == std::vector<std::string>{dropped.string()};
  }));
  // The web view paints the attached file a frame or more after the page shows it.
  const std::vector<std::string> opened = {".meetings-passage", ".meetings-context-file", ".meetings-delete-button"};
  EXPECT_TRUE(testing::wait_until(
      [&] { return static_cast<bool>(testing::pictured(*host, "chatbot", "meeting-opened", opened)); }))
      << testing::pictured(*host, "chatbot", "meeting-opened", opened).message();

  // Renamed in place.
  click(".meetings-rename-button");
  type(".meetings-rename-input", "Budget review");
  ASSERT_TRUE(host->eval("chatbot", "document.querySelector('.meetings-rename').requestSubmit(); return true;"));
  EXPECT_TRUE(shows("return document.querySelector('.meetings-opened h1')?.textContent ?? null;", "Budget review"));
  EXPECT_EQ(load_session_metadata(root(), kMeeting)->name, "Budget review");

  // A note edited.
  click(".meetings-note-edit");
  type(".meetings-note-editor", "## Decisions\n- Budget approved on Monday.");
  click(".meetings-note-save");
  EXPECT_TRUE(shows("return [...document.querySelectorAll('.meetings-note p')].map(p => p.textContent);",
                    Json::array({"Budget approved on Monday."})));
  EXPECT_EQ(read(folder(kMeeting) / "summary.md"), "## Decisions\n- Budget approved on Monday.");

  // Deleted after the confirmation.
  click(".meetings-delete-button");
  EXPECT_TRUE(shows("return document.querySelector('.meetings-confirm') !== null;", true));
  click(".meetings-confirm-delete");
  EXPECT_TRUE(shows("return document.querySelector('.meetings-row" + row + "') === null && "
                    "document.querySelector('.meetings-opened') === null;",
                    true));
  EXPECT_FALSE(std::filesystem::exists(folder(kMeeting)));
  (void)host->shell().close_window("chatbot");
}

}  // namespace
}  // namespace quorvil::sessions
