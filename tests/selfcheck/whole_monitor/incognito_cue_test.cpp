// The incognito passage counts as recorded only when its audio, a final live line of it and a
// screenshot tied to that line are all there; each missing or mismatched piece leaves the case
// record as it was.
#include "selfcheck/whole_monitor/incognito_cue.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>

#include "capture/kept_pcm.h"
#include "sealed_case/whole_monitor_case.h"
#include "support/speech_pcm.h"

namespace quorvil::selfcheck {
namespace incognito_cue_test {

using sealed_case::WholeMonitorCaseState;
using testing::silence;
using testing::utterance;
using visual::VisualReference;

void append(capture::KeptPcm& buffer, const std::string& pcm) {
  buffer.append(std::span(reinterpret_cast<const std::uint8_t*>(pcm.data()), pcm.size()));
}

// A case in incognito since speech time 1,000: ten frames of silence were captured before, the
// passage after, two screenshots were sampled, one final line came since; the reference of that
// line ("m:5", spoken at 2,000) is of a saved image.
struct Scene {
  WholeMonitorCaseState state;
  std::vector<VisualReference> references;
};

Scene incognito_scene() {
  Scene scene;
  auto& s = scene.state;
  s.session_id = "m";
  s.capture_buffer = std::make_shared<capture::KeptPcm>();
  append(*s.capture_buffer, silence(10));
  s.incognito_audio_offset = s.capture_buffer->size();
  append(*s.capture_buffer, utterance(50) + silence(5));
  s.before_speech_reference = utterance(30);
  s.incognito_speech_reference = utterance(50);
  s.report.samples_incognito = 2;
  s.report.final_speech_events = 3;
  s.incognito_final_speech_events = 2;
  s.incognito_speech_started_ms = 1000;
  s.excluded_transcript_ids = {"m:1"};
  s.saved_images = {"shot.png"};
  s.live_lines = {{"m:5", {2000, true}}, {"m:1", {1500, true}}};
  scene.references = {{.transcript_id = "m:5", .transcript_text = "Remember the Crimson Valley plan",
                       .speech_timestamp_ms = 2000, .image_file = "shot.png"}};
  return scene;
}

std::optional<bool> observe_in(const Scene& scene) {
  sealed_case::with_whole_monitor_case([&](WholeMonitorCaseState& state) { state = scene.state; });
  return observe_incognito_cue_reference(scene.references);
}

WholeMonitorCaseState installed() {
  WholeMonitorCaseState copy;
  sealed_case::with_whole_monitor_case([&](WholeMonitorCaseState& state) { copy = state; });
  return copy;
}

class IncognitoCueTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sealed_case::install_whole_monitor_case({}); }
};

TEST_F(IncognitoCueTest, ALineOfThePassageTiedToASavedScreenshotIsObservedAndSetsTheIncognitoFlags) {
  auto scene = incognito_scene();
  // The walk takes the first reference that counts: a manual one before it does not.
  scene.references.insert(scene.references.begin(),
                          {.transcript_id = "manual:m:5", .transcript_text = "crimson valley",
                           .speech_timestamp_ms = 2000, .image_file = "shot.png"});
  ASSERT_EQ(observe_in(scene), true);
  auto after = installed();
  EXPECT_TRUE(after.report.incognito_sampling && after.report.incognito_associated &&
              after.report.incognito_speech_complete);
  EXPECT_EQ(after.expected_capture, silence(10) + utterance(50) + silence(5));

  // Observed again later: the same flags, and the audio captured by then.
  append(*scene.state.capture_buffer, silence(3));
  sealed_case::with_whole_monitor_case([](WholeMonitorCaseState& state) { state.report.incognito_sampling = false; });
  ASSERT_EQ(observe_incognito_cue_reference(scene.references), true);
  after = installed();
  EXPECT_TRUE(after.report.incognito_sampling);
  EXPECT_EQ(after.expected_capture, silence(10) + utterance(50) + silence(8));
}

TEST_F(IncognitoCueTest, EachMissingPieceLeavesThePassageUnobservedAndTheRecordAsItWas) {
  const std::vector<std::pair<const char*, std::function<void(Scene&)>>> cases = {
      {"no captured audio", [](Scene& s) { s.state.capture_buffer.reset(); }},
      {"no stimuli", [](Scene& s) { s.state.incognito_speech_reference.reset(); }},
      {"one incognito sample", [](Scene& s) { s.state.report.samples_incognito = 1; }},
      {"no final line since incognito", [](Scene& s) { s.state.incognito_final_speech_events = 3; }},
      {"the passage captured before incognito only",
       [](Scene& s) { s.state.incognito_audio_offset = s.state.capture_buffer->size(); }},
      {"no references", [](Scene& s) { s.references.clear(); }},
      {"a manual screenshot", [](Scene& s) {
         s.references[0].transcript_id = "manual:7";
         s.state.live_lines["manual:7"] = {2000, true};
       }},
      {"a line the meeting held before", [](Scene& s) { s.state.excluded_transcript_ids.insert("m:5"); }},
      {"an image not saved", [](Scene& s) { s.state.saved_images.clear(); }},
      {"spoken before incognito", [](Scene& s) {
         s.references[0].speech_timestamp_ms = 900;
         s.state.live_lines["m:5"].speech_time_ms = 900;
       }},
      {"a speech time other than the line's", [](Scene& s) { s.references[0].speech_timestamp_ms = 2001; }},
      {"no live line", [](Scene& s) { s.state.live_lines.erase("m:5"); }},
      {"a live line without the cues", [](Scene& s) { s.state.live_lines["m:5"].cues = false; }},
      {"only one cue word", [](Scene& s) { s.references[0].transcript_text = "Remember the Crimson plan"; }},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    auto scene = incognito_scene();
    change(scene);
    EXPECT_EQ(observe_in(scene), false);
    const auto after = installed();
    EXPECT_FALSE(after.report.incognito_sampling || after.report.incognito_associated ||
                 after.report.incognito_speech_complete);
    EXPECT_TRUE(after.expected_capture.empty());
  }
}

}  // namespace incognito_cue_test
}  // namespace quorvil::selfcheck
