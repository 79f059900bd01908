// Exporting an opened meeting to Word from the chat window under a private X server: the
// summary, then the transcript, each shown by the written file's name, and the documents in
// the meeting's output folder.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sessions/session_manager.h"
#include "speaker_evidence/speaker_state.h"
#include "summary/summary_publication.h"
#include "support/docx_probe.h"
#include "support/gtk_host.h"
#include "support/meeting_fixture.h"
#include "support/web_view_picture.h"

namespace quorvil::sessions {
namespace {

using core::Json;
using testing::GtkHost;

constexpr const char* kMeeting = "2026-03-06_100000";

class MeetingExportPageTest : public MeetingStoreTest {
 protected:
  void SetUp() override {
    host = GtkHost::get();
    if (!host) GTEST_SKIP();
    make_meeting(kMeeting, SessionState::Ready, true, "2026-03-06T10:00:00+01:00");
    auto first = line("p1", "The budget is approved.", std::string("Ada"));
    first.timestamp = 1'000;
    auto second = line("p2", "Release on Friday.", std::string("Grace"));
    second.timestamp = 9'000;
    write(data(kMeeting) / "transcript.json", *serialize_transcript_lines_pretty({first, second}));
    auto made = with_speaker_state(root(), kMeeting, [](const SpeakerState& state, const StorageRoot& pinned) {
      return summary::create_summary_document(pinned, kMeeting, "## Decisions\n- Budget **approved**.\n", {},
                                              state.names, state.lines);
    });
    ASSERT_TRUE(made) << made.error().message();
    auto managed = host->states().try_manage(
        std::make_shared<SessionManagerState>(SessionManagerState{std::make_shared<SessionManager>(root())}));
    ASSERT_TRUE(managed) << managed.error().message;
  }

  ::testing::AssertionResult shows(const std::string& script, const Json& expected) {
    return host->shows("chatbot", script, expected);
  }
  void click(const std::string& selector) { ASSERT_TRUE(host->click("chatbot", selector)); }

  GtkHost* host = nullptr;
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
