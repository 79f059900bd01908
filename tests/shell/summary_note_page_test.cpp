// Editing a summary note in the chat window under a private X server: a note changed by
// another window while the person was editing it is not overwritten; the refusal's sentence
// shows beside the kept draft. Opened again, the meeting saves the edit and redraws the note.
#include <gtest/gtest.h>

#include "settings/product_server_override.h"
#include "storage/session_record.h"
#include "summary/meeting_notes.h"
#include "support/meeting_window_fixture.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/speaker_names_meeting.h"
#include "support/wait.h"
#include "support/web_view_picture.h"

namespace quorvil::sessions {
namespace summary_note_page_test {

using core::Json;

constexpr const char* kMeeting = "2026-03-14_100000";
constexpr const char* kChanged =
    "The summary changed while you were editing. Your draft is preserved; reopen the latest summary before retrying.";
const char* kNote = "return [...document.querySelectorAll('.meetings-note p')].map(p => p.textContent);";
const char* kFailure = "return document.querySelector('[data-testid=note-save-failure]')?.textContent ?? null;";
const char* kDraft = "return document.querySelector('.meetings-note-editor')?.value ?? null;";

class SummaryNotePageTest : public SignedInMeetingWindowTest {
 protected:
  void SetUp() override {
    SignedInMeetingWindowTest::SetUp();
    if (IsSkipped()) return;
    m_env.set("QUORVIL_SESSIONS_DIR", (dir() / "sessions").string());
    ASSERT_TRUE(testing::seed_speaker_meeting(root(), kMeeting, {.recorded = true}));
  }

  void open_meeting() {
    const std::string row = std::string(".meetings-row[data-meeting-id=\"") + kMeeting + "\"]";
    ASSERT_TRUE(shows("return document.querySelector('" + row + "') !== null;", true));
    click(row);
    ASSERT_TRUE(shows("return document.querySelectorAll('.meetings-note-edit').length;", 1));
  }
  // Opens the note's editor and types `text` into it.
  void draft(const std::string& text) {
    click(".meetings-note-edit");
    auto typed = host->eval("chatbot", "const field = document.querySelector('.meetings-note-editor');"
                                       "Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')"
                                       ".set.call(field, " + Json(text).dump() + ");"
                                       "field.dispatchEvent(new Event('input', {bubbles: true})); return field.value;");
    ASSERT_TRUE(typed) << typed.error().message;
    ASSERT_EQ(*typed, text);
  }
  // Loads the page again and waits until the new one answers: until then the probes still reach
  // the page going away, with its meeting open.
  void reload() {
    ASSERT_TRUE(host->eval("chatbot", "window.__leaving = true; location.reload(); return 1;"));
    ASSERT_TRUE(shows("return window.__leaving === undefined;", true));
  }
  void picture(const std::string& name, const std::vector<std::string>& selectors) {
    (void)host->eval("chatbot", "document.querySelector('.meetings-summary').scrollIntoView({block: 'start'}); return 1;");
    EXPECT_TRUE(testing::wait_until([&] { return static_cast<bool>(testing::pictured(*host, "chatbot", name, selectors)); }))
        << testing::pictured(*host, "chatbot", name, selectors).message();
  }

  testing::ScopedEnv m_env;
};

TEST_F(SummaryNotePageTest, ANoteChangedMeanwhileKeepsTheDraftAndTheReopenedOneSaves) {
  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  ASSERT_NO_FATAL_FAILURE(open_meeting());
  ASSERT_NO_FATAL_FAILURE(draft("## Decisions\n- Ship on Monday."));

  // Another window's editor stores its own text of the note meanwhile.
  auto notes = summary::load_meeting_notes(root(), kMeeting);
  ASSERT_TRUE(notes && *notes && (*notes)->size() == 1);
  summary::MeetingNote other = (**notes)[0];
  other.content = "## Decisions\n- Ship on Tuesday.";
  other.is_edited = true;
  ASSERT_TRUE(testing::run(manager->update_session_note(kMeeting, other)));
  const std::string stored = read(data(kMeeting) / "notes.json");

  click("[data-testid=note-save]");
  EXPECT_TRUE(shows(kFailure, kChanged));
  EXPECT_TRUE(shows(kDraft, "## Decisions\n- Ship on Monday."));
  EXPECT_EQ(read(data(kMeeting) / "notes.json"), stored);
  picture("summary-note-changed-meanwhile", {"[data-testid=note-save-failure]", ".meetings-note-editor"});

  // Opened again, the meeting shows the other window's text, and the edit saves.
  click(".meetings-note-actions button:last-child");
  ASSERT_NO_FATAL_FAILURE(reload());
  ASSERT_NO_FATAL_FAILURE(open_meeting());
  EXPECT_TRUE(shows(kNote, Json::array({"Ship on Tuesday."})));
  ASSERT_NO_FATAL_FAILURE(draft("## Decisions\n- Ship on Monday."));
  click("[data-testid=note-save]");
  EXPECT_TRUE(shows(kNote, Json::array({"Ship on Monday."})));
  EXPECT_TRUE(shows(kFailure, nullptr));
  EXPECT_EQ(read(folder(kMeeting) / "summary.md"), "## Decisions\n- Ship on Monday.");
  picture("summary-note-saved", {".meetings-note"});
  (void)host->shell().close_window("chatbot");
}

}  // namespace summary_note_page_test
}  // namespace quorvil::sessions
