// The chat window's opened meeting under a private X server after its whole-meeting
// transcription failed: the failure is shown with "Retry transcription", a retry that fails
// again says why, and one that succeeds shows the new transcript and makes its summary again.
// A killed recording's saved audio is offered for the same retry.
#include <gtest/gtest.h>

#include <fstream>

#include "app/shell_assembly.h"
#include "recording/batch_finish.h"
#include "sessions/session_open_command.h"
#include "sessions/session_updates.h"
#include "support/meeting_window_fixture.h"
#include "support/net_helpers.h"
#include "support/wait.h"
#include "support/web_view_picture.h"

namespace quorvil::sessions {
namespace {

using core::Json;

constexpr const char* kFinished = "2026-03-04_090000";
const char* kFailure = "return document.querySelector('[data-testid=\"batch-transcription-failure\"] p')?.textContent ?? null;";
const char* kTexts = "return [...document.querySelectorAll('.meetings-text')].map(t => t.textContent);";

class MeetingTranscriptionRetryTest : public MeetingWindowTest {
 protected:
  void SetUp() override {
    MeetingWindowTest::SetUp();
    if (IsSkipped()) return;
    make_meeting(kFinished, storage::SessionState::Recording, true, "2026-03-04T09:00:00+01:00");
    write(data(kFinished) / "transcript.json", *storage::serialize_transcript_lines_pretty({line("l1", "hello world", "Ada")}));
    const std::string pcm = testing::pattern_bytes(32000);
    write(folder(kFinished) / "audio" / "0001.wav", storage::recovery_wav_header(pcm.size()) + pcm);
    use_batch_peer(Json::array({Json{{"status", 500}, {"body", "upstream down"}}, Json{{"status", 500}, {"body", "upstream down"}},
                                Json{{"json", testing::two_speaker_answer()}}}));
  }
};

TEST_F(MeetingTranscriptionRetryTest, AFailedTranscriptionIsShownAndRetriedFromTheMeeting) {
  auto windows = host->context().config.windows;
  app::adjust_window_definitions(windows, app::WebViewProfile::AsDeclared);
  shell::WindowConfig chat;
  for (const auto& window : windows) {
    if (window.label == "chatbot") chat = window;
  }
  ASSERT_TRUE(host->open(chat));
  ASSERT_TRUE(host->shell().set_window_position("chatbot", {120, 60}));
  ASSERT_TRUE(host->shell().show_window("chatbot"));
  const std::string row_state = std::string("return document.querySelector('[data-meeting-id=\"") + kFinished +
                                "\"] .meetings-state')?.textContent ?? null;";
  ASSERT_TRUE(shows(row_state, "Recording"));

  // The meeting is open while its recording finishes and its transcription fails.
  click(std::string(".meetings-row[data-meeting-id=\"") + kFinished + "\"]");
  ASSERT_TRUE(shows(kTexts, Json::array({"hello world"})));
  ASSERT_TRUE(update_session_state(root(), kFinished, storage::SessionState::Processing));
  ASSERT_TRUE(host->shell().emit_all("session:state_changed", Json{{"sessionId", kFinished}, {"state", "processing"}}));
  click(".meetings-back");
  ASSERT_TRUE(shows(row_state, "Processing"));
  click(std::string(".meetings-row[data-meeting-id=\"") + kFinished + "\"]");
  ASSERT_TRUE(shows(kTexts, Json::array({"hello world"})));
  ASSERT_TRUE(host->shell().emit_all(
      "error", Json{{"code", "BATCH_TRANSCRIPTION_FAILED"}, {"message", std::string(recording::kBatchTranscriptionFailedMessage)}}));
  EXPECT_TRUE(shows(kFailure, std::string(recording::kBatchTranscriptionFailedMessage)));
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"retry-transcription-button\"]').textContent;",
                    "Retry transcription"));

  // The first retry fails again (two tries of its one chunk) and says why.
  click("[data-testid=\"retry-transcription-button\"]");
  EXPECT_TRUE(shows(kFailure, "Batch transcription failed: ASR transport error: HTTP 500: upstream down"));
  // The transcript begins below the to-do list: its first line is scrolled into view.
  (void)host->eval("chatbot", "document.querySelector('.meetings-line').scrollIntoView({block: 'end'}); return 1;");
  // The scrolled page is painted a moment after the scroll.
  const std::vector<std::string> pictured_parts = {"[data-testid=\"batch-transcription-failure\"]", ".meetings-line"};
  EXPECT_TRUE(testing::wait_until([&] {
    return static_cast<bool>(testing::pictured(*host, "chatbot", "meeting-transcription-retry", pictured_parts));
  })) << testing::pictured(*host, "chatbot", "meeting-transcription-retry", pictured_parts).message();
  EXPECT_TRUE(shows(kTexts, Json::array({"hello world"})));
  // Shown with the meeting, not again in the error dialog.
  EXPECT_TRUE(shows("return document.querySelectorAll('[data-testid=\"error-dialog\"]').length;", 0));

  // The second one replaces the transcript.
  click("[data-testid=\"retry-transcription-button\"]");
  EXPECT_TRUE(shows(kTexts, Json::array({"Hello there.", "Hi again."})));
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"batch-transcription-failure\"]') === null;", true));
  EXPECT_EQ(m_peer->calls().size(), 3u);
  // The new transcript's summary is made as after a finish; without a model it says why.
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"make-summary-error\"]') !== null;", true));
  (void)host->shell().close_window("chatbot");
}

// A recording the program did not see end (killed, then recovered at the next start) is listed
// as interrupted, not as an error, and its saved audio is transcribed again from its page.
class KilledRecordingRetryTest : public MeetingWindowTest {
 protected:
  void SetUp() override {
    MeetingWindowTest::SetUp();
    if (IsSkipped()) return;
    make_meeting(kKilled, storage::SessionState::Error, true, "2026-03-05T08:00:00+01:00");
    write_recovery_copy(kKilled, 32000, {line("k1", "Before the power went.", std::nullopt)});
    use_batch_peer(Json::array({Json{{"json", testing::two_speaker_answer()}}}));
  }
  static constexpr const char* kKilled = "2026-03-05_080000";
};

TEST_F(KilledRecordingRetryTest, AKilledRecordingIsListedAsInterruptedAndItsAudioTranscribedAgain) {
  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  const std::string row = std::string("[data-meeting-id=\"") + kKilled + "\"]";
  EXPECT_TRUE(shows("return document.querySelector('" + row + " .meetings-state')?.textContent ?? null;", "Interrupted"));
  EXPECT_TRUE(shows("return document.querySelectorAll('.meetings-state.state-error').length;", 0));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "interrupted-meeting-listed", {row}));

  click(row);
  EXPECT_TRUE(shows("return document.querySelector('.meetings-notice')?.textContent ?? null;",
                    std::string(kCaptureInterruptedWithAudio)));
  EXPECT_TRUE(shows(kTexts, Json::array({"Before the power went."})));
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "interrupted-meeting-retry",
                                {".meetings-notice", "[data-testid=\"batch-transcription-failure\"]"}));
  click("[data-testid=\"retry-transcription-button\"]");
  EXPECT_TRUE(shows(kTexts, Json::array({"Hello there.", "Hi again."})));
  ASSERT_EQ(m_peer->calls().size(), 1u);
  (void)host->shell().close_window("chatbot");
}

}  // namespace
}  // namespace quorvil::sessions
