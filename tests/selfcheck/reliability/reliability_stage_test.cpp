// A stage window's measures: its timetable in whole seconds from the run start, the player's
// marker taken only in its one exact form, and the judgement of the audio a window gained.
#include "selfcheck/reliability/reliability_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quorvil::selfcheck {
namespace {

using namespace std::chrono_literals;
using Kind = ReliabilityKind;

// A steady 300 Hz tone (a flat loudness envelope) of `samples`, at `amplitude` of full scale.
std::string stage_tone(std::size_t samples, double amplitude) {
  // Two bytes per sample, so the string is twice as long as the sample count.
  std::string pcm(samples * 2, '\0');
  for (std::size_t i = 0; i < samples; ++i) {
    // Scales to the 16-bit range and rounds: an amplitude of 0.3 peaks near 0.3 * 32767 = 9830. At
    // 300 Hz and 16,000 samples a second, one period takes about 53 samples, so every 100 ms frame
    // holds 30 whole periods and is equally loud.
    const auto value = static_cast<std::int16_t>(
        std::lround(amplitude * 32767 * std::sin(2 * std::numbers::pi * 300 * static_cast<double>(i) / 16000)));
    // The low byte goes first. A value of -2 is 0xfffe and becomes fe, ff.
    pcm[2 * i] = static_cast<char>(value & 0xff);
    pcm[2 * i + 1] = static_cast<char>((value >> 8) & 0xff);
  }
  return pcm;
}

// 4.1 s whose 100 ms frames alternate between the tone and silence: no flat capture holds it.
std::string stepped_reference() {
  // 1600 samples are 100 ms and take 3200 bytes, the same length as the silent frame.
  const std::string loud = stage_tone(1600, 0.3);
  const std::string quiet(3200, '\0');
  std::string pcm;
  // Even frames are loud and odd ones silent, so the 41 frames begin and end with the tone.
  for (int frame = 0; frame < 41; ++frame) pcm += frame % 2 ? quiet : loud;
  return pcm;
}

TEST(ReliabilityStageTest, TheTimetableCountsWholeSecondsFromTheRunStart) {
  const ReliabilityInstant start{1000s};
  // Part seconds are dropped, never rounded up: 179,999 ms is still second 179. An instant before
  // the start gives 0, where a plain conversion of a negative value to unsigned would give a huge
  // number.
  const std::pair<std::chrono::nanoseconds, std::uint64_t> seconds[] = {
      {-1s, 0}, {0s, 0}, {179999ms, 179}, {180s, 180}, {181900ms, 181}, {182s, 182}};
  for (const auto& [offset, whole] : seconds) EXPECT_EQ(elapsed_whole_seconds(start, start + offset), whole);
  EXPECT_EQ(elapsed_millis(start, start + 181'999'999'999ns), 181999U);
  EXPECT_EQ(elapsed_millis(start, start - 1ns), 0U);
}

TEST(ReliabilityStageTest, OnlyTheExactMarkerOfTheStageCounts) {
  // Spacing and key order are free, but the object must hold these two keys and no more, with a
  // true boolean and an integer. 3.0 equals 3 as a number and is still refused, as is text that
  // lacks its closing brace.
  const std::pair<std::string_view, bool> markers[] = {
      {R"({"complete": true, "index": 3})", true},
      {R"({"index":3,"complete":true})", true},
      {R"({"complete": true, "index": 3, "extra": 1})", false},
      {R"({"complete": "true", "index": 3})", false},
      {R"({"complete": false, "index": 3})", false},
      {R"({"complete": true, "index": 4})", false},
      {R"({"complete": true, "index": 3.0})", false},
      {R"({"complete": true, "index": "3"})", false},
      {R"({"complete": true})", false},
      {R"([true, 3])", false},
      {R"({"complete": true, "index": 3)", false},
      {"", false},
  };
  for (const auto& [text, valid] : markers) EXPECT_EQ(playback_marker_matches(text, 3), valid) << text;
}

// The samples and amplitude describe the audio gained; stepped chooses which reference it is
// searched for.
struct EvaluationCase {
  const char* name;
  Kind kind;
  std::size_t samples;
  double amplitude;
  std::uint64_t live_events;
  bool stepped;
  bool accepted;
};

TEST(ReliabilityStageTest, AWindowIsAcceptedForAWindowOfLoudAudioHoldingTheCueAndALiveLine) {
  // The reference is a third as loud as most of the windows that must hold it, so the match has to
  // rest on the shape of the loudness and not on its level.
  const std::string flat_reference = stage_tone(41 * 1600, 0.1);
  const std::string stepped = stepped_reference();
  // The sample limits are those of the stage proofs, 5 percent around 60 s or 180 s, and at least
  // one second for an interruption. An amplitude of 0.00013 has an RMS of about 0.00013 / 1.414,
  // or 92 millionths, just under the 100 required.
  const EvaluationCase cases[] = {
      {"95 percent", Kind::Soak, 912000, 0.3, 1, false, true},
      {"105 percent", Kind::Soak, 1008000, 0.3, 1, false, true},
      {"one sample short", Kind::Soak, 911999, 0.3, 1, false, false},
      {"one sample over", Kind::Soak, 1008001, 0.3, 1, false, false},
      {"silent", Kind::Soak, 960000, 0.0, 1, false, false},
      {"below 100 millionths", Kind::Interruption, 320000, 0.00013, 1, false, false},
      {"no live event", Kind::Soak, 960000, 0.3, 0, false, false},
      {"the cue utterance missing", Kind::Soak, 960000, 0.3, 1, true, false},
      {"an interruption's 20 s", Kind::Interruption, 320000, 0.3, 1, false, true},
      {"under a second", Kind::Interruption, 15999, 0.3, 1, false, false},
      {"a long window's 95 percent", Kind::SoakLong, 2736000, 0.3, 1, false, true},
      {"a long window one over", Kind::SoakLong, 3024001, 0.3, 1, false, false},
  };
  for (const auto& c : cases) {
    const std::string grown = stage_tone(c.samples, c.amplitude);
    // The elapsed time stays at 180,500 ms for every kind, though a long soak's stage 2 ends at
    // 540 s and is still accepted here. Evaluating a window does not test it against the
    // timetable; stage_proofs_on_schedule does that.
    const StageMeasure measure{2, 180500, c.live_events, true};
    const auto evaluation = evaluate_stage(c.stepped ? stepped : flat_reference, grown, measure, c.kind);
    EXPECT_EQ(evaluation.accepted, c.accepted) << c.name;
    // The proof carries the measured count for refused windows as well.
    EXPECT_EQ(evaluation.proof.pcm_samples, c.samples) << c.name;
  }
}

TEST(ReliabilityStageTest, TheProofRecordsTheWindowAsMeasured) {
  // One odd byte follows the last sample. It is not half a sample to be counted: the proof must
  // still say 960,001.
  const std::string grown = stage_tone(960001, 0.3) + "x";
  const auto evaluation = evaluate_stage(stage_tone(41 * 1600, 0.1), grown, {3, 240000, 2, true}, Kind::Soak);
  ASSERT_TRUE(evaluation.accepted);
  StageProof expected;
  expected.index = 3;
  expected.scheduled_seconds = 180;
  expected.elapsed_millis = 240000;
  expected.pcm_samples = 960001;
  // Taken from the result so that the comparison covers the other fields; the loudness is checked
  // separately, within a tolerance.
  expected.rms_microunits = evaluation.proof.rms_microunits;
  expected.live_events = 2;
  expected.new_cue_matches = 1;
  expected.full_speech_quarters = 4;
  expected.playback_completed = true;
  EXPECT_EQ(evaluation.proof, expected);
  // A sine of 0.3 of full scale: 0.3 / sqrt(2).
  EXPECT_NEAR(static_cast<double>(evaluation.proof.rms_microunits), 212132, 50);
  // Stage 3 of a long soak is scheduled at 3 * 180 = 540 s. The same audio gave one cue match
  // above; judged as a long soak with an unfinished playback it gives none.
  const auto late = evaluate_stage(stage_tone(41 * 1600, 0.1), grown, {3, 240000, 2, false}, Kind::SoakLong);
  EXPECT_EQ(late.proof.scheduled_seconds, 540U);
  EXPECT_EQ(late.proof.new_cue_matches, 0U);
}

}  // namespace
}  // namespace quorvil::selfcheck
