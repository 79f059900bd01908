// Exporting an opened meeting to Word from the chat window under a private X server: the
// summary, then the transcript, each shown by the written file's name, and the documents in
// the meeting's output folder.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/meeting_window_fixture.h"
#include "support/docx_probe.h"
#include "support/web_view_picture.h"

namespace quorvil::sessions {
namespace {

using core::Json;

constexpr const char* kMeeting = "2026-03-06_100000";

class MeetingExportPageTest : public MeetingWindowTest {
 protected:
  void SetUp() override {
    MeetingWindowTest::SetUp();
    if (IsSkipped()) return;
    make_summarised_meeting(kMeeting, "2026-03-06T10:00:00+01:00", "The budget is approved.",
                            "## Decisions\n- Budget **approved**.\n");
  }
};

TEST_F(MeetingExportPageTest, TheSummaryAndTheTranscriptAreExportedFromAnOpenedMeeting) {
  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  const std::string row = std::string(".meetings-row[data-meeting-id=\"") + kMeeting + "\"]";
  ASSERT_TRUE(shows("return document.querySelector('" + row + "') !== null;", true));
  click(row);
  ASSERT_TRUE(shows("return document.querySelector('.meetings-export-button') !== null;", true));

  const std::string result = "return document.querySelector('.meetings-export-result')?.textContent ?? "
                             "document.querySelector('.meetings-export-error')?.textContent ?? null;";
  click(".meetings-export-button");
  const std::string summary_name = std::string("Meeting ") + kMeeting + " - Summary.docx";
  EXPECT_TRUE(shows(result, "Saved " + summary_name));
  EXPECT_TRUE(::quorvil::testing::pictured(*host, "chatbot", "meeting-exported", {".meetings-export-button", ".meetings-export-result"}));
  auto summary = ::quorvil::testing::read_docx_with_python(folder(kMeeting) / "output" / summary_name);
  ASSERT_TRUE(summary) << summary.error().message;
  EXPECT_EQ((*summary)["paragraphs"][0], (Json{{"style", "Heading 2"}, {"text", "Decisions"}}));

  ASSERT_TRUE(host->eval("chatbot",
                         "const s = document.querySelector('.meetings-export-kind'); s.value = 'transcript'; "
                         "s.dispatchEvent(new Event('change', {bubbles: true})); return true;"));
  click(".meetings-export-button");
  const std::string transcript_name = std::string("Meeting ") + kMeeting + " - Transcript.docx";
  EXPECT_TRUE(shows(result, "Saved " + transcript_name));
  auto transcript = ::quorvil::testing::read_docx_with_python(folder(kMeeting) / "output" / transcript_name);
  ASSERT_TRUE(transcript) << transcript.error().message;
  EXPECT_EQ((*transcript)["paragraphs"], (Json::array({Json{{"style", "Normal"}, {"text", "Ada: The budget is approved."}},
                                                       Json{{"style", "Normal"}, {"text", "Grace: Release on Friday."}}})));
  (void)host->shell().close_window("chatbot");
}

}  // namespace
}  // namespace quorvil::sessions
