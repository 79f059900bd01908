/*
 * Sends one final speech event and one live line through a host::CheckSeam and compares what four
 * watchers kept of them: the recording UI case, the whole-monitor case and the two line observers.
 * The fixture installs the cases and registers the observers, watch feeds a seam, and watched
 * collects the state of all four into one Watched value. The same calls go first to a plain
 * CheckSeam and then to the installed one, so any difference comes from the seam.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

#include "host/check_seam.h"
#include "sealed_case/live_line_observer.h"
#include "sealed_case/live_transcript_observer.h"
#include "sealed_case/recording_ui_case.h"
#include "support/case_records.h"
#include "visual_commands/whole_monitor_case_fixture.h"

namespace quorvil::selfcheck {
namespace {

// What the recording checks hold of the live transcription they watched.
struct Watched {
  std::uint64_t case_speech = 0;
  std::size_t case_parts = 0;
  std::size_t case_cues = 0;
  std::uint64_t monitor_speech = 0;
  std::size_t monitor_lines = 0;
  std::uint64_t lines = 0;
  std::string text;

  // Compares all fields, so a default Watched stands for having seen nothing.
  bool operator==(const Watched&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Watched& w) {
    return out << "case speech " << w.case_speech << ", parts " << w.case_parts << ", cues " << w.case_cues
               << "; monitor speech " << w.monitor_speech << ", lines " << w.monitor_lines << "; observed lines "
               << w.lines << ", text \"" << w.text << '"';
  }
};

// A recording UI case and a whole-monitor case of one meeting, with both line observers
// registered for it: the product's own answers leave them as they were, and the installed seam
// hands each of them the speech and the line.
class ProductSeamRecordingTest : public ::testing::Test {
 protected:
  // Both cases and both observers are tied to "m1", the meeting that watch names in its calls. The
  // recording case has to be armed and installed before anything reads it.
  void SetUp() override {
    auto recording = sealed_case::initial_recording_ui_case("/check", 7, false, false);
    recording.armed = true;
    recording.session_id = "m1";
    ASSERT_TRUE(sealed_case::install_recording_ui_state(recording));
    visual_commands::fixtures::seal_whole_monitor_case("/check", "m1", 0);
    line_slot->observer.session = "m1";
    text_slot->observer.session = "m1";
    sealed_case::register_live_line_observer(line_slot);
    sealed_case::register_live_transcript_observer(text_slot);
  }
  // The registration outlives the fixture, so it is cleared here and a later test does not feed
  // these slots.
  void TearDown() override {
    sealed_case::register_live_line_observer(nullptr);
    sealed_case::register_live_transcript_observer(nullptr);
  }

  // value() throws when no recording case is installed, so this may be called only after SetUp
  // succeeded.
  Watched watched() const {
    Watched seen;
    const auto recording = sealed_case::recording_ui_state().value();
    seen.case_speech = recording.report.final_speech_events;
    seen.case_parts = recording.speech_parts.size();
    seen.case_cues = recording.cue_parts.size();
    const auto monitor = visual_commands::fixtures::whole_monitor_case_copy();
    seen.monitor_speech = monitor.report.final_speech_events;
    seen.monitor_lines = monitor.live_lines.size();
    seen.lines = line_slot->copy().lines;
    seen.text = text_slot->copy().text;
    return seen;
  }

  // The two parts joined by a space are the text of the line, so both calls describe the same
  // utterance.
  void watch(host::CheckSeam& seam) const {
    const std::vector<host::SpeechPartView> parts = {{"r1:0:speech:a", "The Crimson Valley", 1200},
                                                     {"r1:0:speech:b", "plan", 1500}};
    seam.observe_final_speech("m1", "r1", parts);
    seam.observe_live_line(
        {{"sessionId", "m1"}, {"seq", 0}, {"text", "The Crimson Valley plan"}, {"isFinal", true}, {"ts", 10}});
  }

  testing::EmptyCaseRecords records;
  // Shared with the registration: the test reads through its own pointer what the seam wrote into
  // the slot.
  std::shared_ptr<sealed_case::LiveLineObserverSlot> line_slot = std::make_shared<sealed_case::LiveLineObserverSlot>();
  std::shared_ptr<sealed_case::LiveTranscriptObserverSlot> text_slot =
      std::make_shared<sealed_case::LiveTranscriptObserverSlot>();
};

TEST_F(ProductSeamRecordingTest, TheProductsOwnAnswersWatchNothingAndTheInstalledSeamFeedsEveryRecordingCheck) {
  // This has to come before the installed seam, because the counts add up in the same state and
  // the comparison with an empty Watched holds only while nothing was fed.
  host::CheckSeam product_answers;
  watch(product_answers);
  EXPECT_EQ(watched(), Watched{});

  watch(host::check_seam());
  // In field order: one speech event with two parts and one cue in the recording case, one speech
  // event and two lines in the monitor case, and one observed line. The observed text ends in a
  // space that the line itself does not have.
  EXPECT_EQ(watched(), (Watched{1, 2, 1, 1, 2, 1, "The Crimson Valley plan "}));
  EXPECT_FALSE(sealed_case::recording_ui_state()->failure);
}

}  // namespace
}  // namespace quorvil::selfcheck
