// The summary being written while a recording is finished, under a private X server: the chat
// window shows the provisional summary under the finish's state, and in developer mode the
// meeting's processing-timing journal records once when the window first showed it.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "diagnostics/diagnostics_log.h"
#include "support/gtk_host.h"
#include "support/held_summary_stages.h"
#include "support/recording_app.h"
#include "support/recording_desktop.h"
#include "support/wait.h"
#include "support/web_view_picture.h"

namespace quorvil::recording {
namespace summary_preview_window_test {

using core::Json;

bool developer_mode() { return true; }

// The lines of a meeting's processing-timing journal that name `event`.
std::size_t journal_events(const std::filesystem::path& meeting, std::string_view event) {
  std::ifstream journal(meeting / "data" / "processing-timing" / "diagnostics.jsonl");
  std::size_t count = 0;
  for (std::string line; std::getline(journal, line);) {
    auto parsed = Json::parse(line, nullptr, false);
    if (!parsed.is_discarded() && parsed.value("event", "") == event) ++count;
  }
  return count;
}

class SummaryPreviewWindowTest : public RecordingDesktopTest {
 protected:
  void SetUp() override {
    host = testing::GtkHost::get();
    if (!host) GTEST_SKIP();
    set_up_recording_desktop(make_test_audio());
    use_realtime_speech();
    diagnostics::install_full_diagnostics_source(&developer_mode);
  }
  void TearDown() override {
    if (!host) return;
    diagnostics::install_full_diagnostics_source(nullptr);
    tear_down_recording_desktop();
  }
};

const char* kLines = "return [...document.querySelectorAll('.chat-line:not(.partial)')].map(l => l.textContent);";
const char* kPreview = "return document.querySelector('.summary-preview')?.textContent ?? null;";
const char* kMeeting = "return document.querySelector('.recording-bar')?.dataset.sessionId ?? null;";

TEST_F(SummaryPreviewWindowTest, TheWindowShowsTheSummaryBeingWrittenAndItsFirstDisplayIsRecordedOnce) {
  ASSERT_TRUE(record_from_widget());
  ASSERT_TRUE(host->shows("chatbot", kLines, Json::array({"hello world"})));
  auto meeting = host->eval("chatbot", kMeeting);
  ASSERT_TRUE(meeting && meeting->is_string());
  const auto folder = account_folder(7) / meeting->get<std::string>();

  auto release = std::make_shared<std::atomic<bool>>(false);
  auto stages = testing::held_summary_stages(release);
  host->states().manage(stages);
  ASSERT_TRUE(host->click("main", ".widget-finish"));

  // While the summary is written the window says so; nothing of it is shown yet, so no first
  // display is recorded.
  EXPECT_TRUE(host->shows("chatbot", kPreview, "Writing the summary"));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "summary-preview-writing", {".summary-preview"}));
  EXPECT_EQ(journal_events(folder, "summary_first_displayed"), 0u);
  release->store(true);

  // The summary written: the window shows it is saved, and the journal gains one line.
  EXPECT_TRUE(host->shows("chatbot", kPreview, "Summary saved"));
  EXPECT_TRUE(testing::wait_until([&] { return journal_events(folder, "summary_first_displayed") == 1; }))
      << journal_events(folder, "summary_first_displayed");
  // The saved summary comes in as the assistant's message below the preview a moment later and
  // moves what the picture measured: the picture is taken again until the page holds still.
  EXPECT_TRUE(testing::pictured_scrolled(*host, "chatbot", "summary-preview-saved",
                                         "document.querySelector('.summary-preview')?.scrollIntoView({block: 'nearest'}); return 1;",
                                         {".summary-preview", ".chat-line"}));
  (void)host->shell().close_window("main");
  (void)host->shell().close_window("chatbot");
}

}  // namespace summary_preview_window_test
}  // namespace quorvil::recording
