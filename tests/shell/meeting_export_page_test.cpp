// Exporting an opened meeting to Word from the chat window under a private X server: the
// summary, then the transcript, each shown by the written file's name and folder, the folder
// shown in the file manager on request, and the documents in the meeting's output folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "support/docx_probe.h"
#include "support/meeting_window_fixture.h"
#include "support/scoped_env.h"
#include "support/wait.h"
#include "support/web_view_picture.h"

namespace quorvil::sessions {
namespace {

using core::Json;

constexpr const char* kExportedMeeting = "2026-03-06_100000";

class MeetingExportPageTest : public MeetingWindowTest {
 protected:
  void SetUp() override {
    MeetingWindowTest::SetUp();
    if (IsSkipped()) return;
    make_summarised_meeting(kExportedMeeting, "2026-03-06T10:00:00+01:00", "The budget is approved.",
                            "## Decisions\n- Budget **approved**.\n");
    // The file manager stands in as an "xdg-open" that notes what it was asked to open.
    std::filesystem::create_directories(m_bin.path());
    testing::write_file(m_bin.path() / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened_log().string() + "'\n");
    ::chmod((m_bin.path() / "xdg-open").c_str(), 0755);
    const char* path = std::getenv("PATH");
    m_env.set("PATH", m_bin.path().string() + ":" + (path ? path : "/usr/bin:/bin"));
  }

  std::filesystem::path opened_log() const { return m_bin.path() / "opened.log"; }

 private:
  testing::TempDir m_bin;
  testing::ScopedEnv m_env;
};

TEST_F(MeetingExportPageTest, TheSummaryAndTheTranscriptAreExportedFromAnOpenedMeeting) {
  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  const std::string row = std::string(".meetings-row[data-meeting-id=\"") + kExportedMeeting + "\"]";
  ASSERT_TRUE(shows("return document.querySelector('" + row + "') !== null;", true));
  click(row);
  ASSERT_TRUE(shows("return document.querySelector('.meetings-export-button') !== null;", true));

  const std::string result = "return document.querySelector('.meetings-export-result')?.textContent ?? "
                             "document.querySelector('.meetings-export-error')?.textContent ?? null;";
  click(".meetings-export-button");
  const std::string summary_name = std::string("Meeting ") + kExportedMeeting + " - Summary.docx";
  const std::string output = (folder(kExportedMeeting) / "output").string();
  EXPECT_TRUE(shows(result, "Saved " + summary_name + " in " + output));
  EXPECT_TRUE(::quorvil::testing::pictured(*host, "chatbot", "meeting-exported",
                                           {".meetings-export-button", ".meetings-export-result", ".meetings-export-show"}));
  click(".meetings-export-show");
  EXPECT_TRUE(::quorvil::testing::wait_until([&] { return ::quorvil::testing::read_file(opened_log()) == output + "\n"; }))
      << ::quorvil::testing::read_file(opened_log());
  auto summary = ::quorvil::testing::read_docx_with_python(folder(kExportedMeeting) / "output" / summary_name);
  ASSERT_TRUE(summary) << summary.error().message;
  EXPECT_EQ((*summary)["paragraphs"][0], (Json{{"style", "Heading 2"}, {"text", "Decisions"}}));

  ASSERT_TRUE(host->eval("chatbot",
                         "const s = document.querySelector('.meetings-export-kind'); s.value = 'transcript'; "
                         "s.dispatchEvent(new Event('change', {bubbles: true})); return true;"));
  click(".meetings-export-button");
  const std::string transcript_name = std::string("Meeting ") + kExportedMeeting + " - Transcript.docx";
  EXPECT_TRUE(shows(result, "Saved " + transcript_name + " in " + output));
  auto transcript = ::quorvil::testing::read_docx_with_python(folder(kExportedMeeting) / "output" / transcript_name);
  ASSERT_TRUE(transcript) << transcript.error().message;
  EXPECT_EQ((*transcript)["paragraphs"], (Json::array({Json{{"style", "Normal"}, {"text", "Ada: The budget is approved."}},
                                                       Json{{"style", "Normal"}, {"text", "Grace: Release on Friday."}}})));
  (void)host->shell().close_window("chatbot");
}

}  // namespace
}  // namespace quorvil::sessions
