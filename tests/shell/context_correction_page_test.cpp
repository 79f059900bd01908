// The opened meeting after its transcript was corrected against its attached file, under a
// private X server: the summary and transcript shown with the corrected spelling, a cited
// passage still marking its words, the attached file marked as used, and the mark gone when
// "correction:context_state" says the files changed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "meeting_vocabulary/context_correction.h"
#include "storage/session_record.h"
#include "support/meeting_window_fixture.h"
#include "support/web_view_picture.h"

namespace quorvil::sessions {
namespace {

using core::Json;

constexpr const char* kCorrectedMeeting = "2026-03-09_100000";

class ContextCorrectionPageTest : public MeetingWindowTest {
 protected:
  void open(const char* id) {
    const std::string row = std::string(".meetings-row[data-meeting-id=\"") + id + "\"]";
    ASSERT_TRUE(shows("return document.querySelector('" + row + "') !== null;", true));
    click(row);
    ASSERT_TRUE(shows(std::string("return document.querySelector('.meetings-opened')?.dataset.meetingId ?? null;"), id));
  }
  std::string state_text = "return document.querySelector('.meetings-context-state')?.textContent ?? null;";
};

TEST_F(ContextCorrectionPageTest, TheFilesACorrectionUsedAreMarked) {
  // The stored line keeps its heard spelling; its source's offsets count UTF-16 units of it
  // (the rocket is two).
  summary::SummaryCitationItem cited{"Ship cloudbench on Monday.", {"p1"}, {"cloudbench on Monday"}, false,
                                     std::vector<summary::CitationPassage>{{"p1", 11, 31, "cloudbench on Monday"}}};
  make_summarised_meeting(kCorrectedMeeting, "2026-03-09T10:00:00+01:00", "\xF0\x9F\x9A\x80 We ship cloudbench on Monday.",
                          "## Plan\n- Ship cloudbench on Monday.\n", {cited});
  const std::string deck = (dir() / "Clawbench launch.pptx").string();
  write(deck, "deck");
  auto record = storage::load_session_metadata(root(), kCorrectedMeeting);
  ASSERT_TRUE(record);
  record->context_files = {deck};
  ASSERT_TRUE(storage::save_session_metadata(root(), *record));

  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  open(kCorrectedMeeting);
  EXPECT_TRUE(shows(state_text, "These files have not been used to correct the transcript yet."));

  vocabulary::CorrectionNote note;
  note.original = "cloudbench";
  note.corrected = "Clawbench";
  note.reason = "the deck's title";
  vocabulary::ParsedFile parsed;
  parsed.source_path = deck;
  parsed.file_name = "Clawbench launch.pptx";
  parsed.quality = vocabulary::ParseQuality::FlatText;
  const host::AppHandle app{&host->shell(), &host->states()};
  auto corrected = meeting_vocabulary::run_context_correction(
      root(), app, {kCorrectedMeeting, std::nullopt, {note}, {parsed}});
  ASSERT_TRUE(corrected) << corrected.error().message;
  EXPECT_TRUE(shows(state_text, "The transcript was corrected with these files."));
  // The page shown reads the corrected meeting again: its line with the new spelling, and
  // the source still marking the words it cites.
  const std::string first_line = "return document.querySelector('.meetings-line[data-line-id=\"p1\"] .meetings-text')?.textContent ?? null;";
  EXPECT_TRUE(shows(first_line, "\xF0\x9F\x9A\x80 We ship Clawbench on Monday."));
  click(".meetings-citation-open");
  EXPECT_TRUE(shows("return document.querySelector('.meetings-line.cited .meetings-passage')?.textContent ?? null;",
                    "Clawbench on Monday"));

  // Opened again in a new window, the meeting shows the republished summary and the state
  // it loads.
  (void)host->shell().close_window("chatbot");
  auto reopened = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(reopened) << reopened.error().message;
  open(kCorrectedMeeting);
  EXPECT_TRUE(shows("return document.querySelector('.meetings-opened')?.textContent.includes('Ship Clawbench on Monday') ?? false;",
                    true));
  EXPECT_TRUE(shows("return document.querySelectorAll('.meetings-context-file.applied .meetings-context-mark').length;", 1));
  EXPECT_TRUE(shows(first_line, "\xF0\x9F\x9A\x80 We ship Clawbench on Monday."));
  ASSERT_TRUE(host->eval("chatbot", "document.querySelector('.meetings-context').scrollIntoView({block: 'center'}); return 1;"));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meeting-context-correction-applied",
                                {".meetings-context-state", ".meetings-context-file"}));
  click(".meetings-citation-open");
  EXPECT_TRUE(shows("return document.querySelector('.meetings-line.cited .meetings-passage')?.textContent ?? null;",
                    "Clawbench on Monday"));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meeting-context-correction-passage", {".meetings-passage"}));

  ASSERT_TRUE(host->shell().emit_all(meeting_vocabulary::kContextStateEvent,
                                     Json{{"sessionId", kCorrectedMeeting}, {"applied", false}}));
  EXPECT_TRUE(shows(state_text, "These files have not been used to correct the transcript yet."));
  EXPECT_TRUE(shows("return document.querySelectorAll('.meetings-context-file.applied').length;", 0));
  (void)host->shell().close_window("chatbot");
}

}  // namespace
}  // namespace quorvil::sessions
