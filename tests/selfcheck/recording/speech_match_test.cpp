/*
 * Feeds generated 16-bit PCM and short texts to the speech checks: finding the quarters of a
 * reference in a capture, measuring level, deciding whether a human was heard and counting
 * keywords. The generators make audio with a known loudness pattern, and the case tables sit on
 * the limits of each rule.
 */
#include "selfcheck/recording/speech_match.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "selfcheck/recording/mounted_recording_check.h"

namespace quorvil::selfcheck::recording {
namespace {

// At 16 kHz this is 100 ms, or 3200 bytes: the amount cut off below to make a capture one frame
// too short.
constexpr int kFrameSamples = 1600;

// Little-endian, whatever the host. The value must fit 16 bits once rounded; the tone below peaks
// at 3000 + 2500 + 1500 = 7000 at most.
void append_sample(std::string& pcm, double value) {
  const auto sample = static_cast<std::int16_t>(std::lround(value));
  pcm += static_cast<char>(sample & 0xff);
  pcm += static_cast<char>((sample >> 8) & 0xff);
}

// Speech-like audio: a tone whose loudness changes from one 100 ms frame to the next;
// `scale(frame)` turns a frame down.
std::string utterance(
    int frames, const std::function<double(int)>& scale = [](int) { return 1.0; }) {
  std::string pcm;
  for (int k = 0; k < frames; ++k) {
    const double amplitude = (3000 + 2500 * std::sin(k * 0.7) + 1500 * std::cos(k * 1.9)) * scale(k);
    // The phase restarts with each frame without a jump, since 440 Hz completes exactly 44 cycles
    // in 1600 samples.
    for (int i = 0; i < kFrameSamples; ++i) append_sample(pcm, amplitude * std::sin(2 * M_PI * 440 * i / 16000.0));
  }
  return pcm;
}

// The extra samples move what follows off the frame grid: silence(33, 1184) is 53984 samples.
std::string silence(int frames, int extra_samples = 0) {
  return std::string(2 * (frames * kFrameSamples + extra_samples), '\0');
}

TEST(SpeechQuartersTest, TheQuartersOfTheReferenceAreFoundAtOneOffset) {
  const std::string reference = utterance(50);
  struct Case {
    std::string name;
    std::string reference;
    std::string captured;
    std::uint64_t max_frames;
    int quarters;
  };
  // The quiet frames 25 to 36 keep their shape at a hundredth of the loudness, so a quarter must
  // also be loud enough. The reference of 39 frames lasts 3.9 s, just under the minimum. The
  // horizon case has 10 + 50 + 10 = 70 frames against a limit of 69 and finds nothing, although
  // the speech itself ends earlier.
  const Case cases[] = {
      // 3.37 s of silence first: the offset is not a whole frame.
      {"embedded", reference, silence(33, 1184) + reference + silence(20), 1800, 4},
      {"one quarter at a hundredth", reference,
       silence(12) + utterance(50, [](int k) { return k >= 25 && k < 37 ? 0.01 : 1.0; }) + silence(12), 1800, 3},
      {"a reference under 4 s", utterance(39), silence(10) + utterance(39) + silence(10), 1800, 0},
      {"as many frames as the reference", reference, reference, 1800, 4},
      {"fewer frames than the reference", reference, reference.substr(0, reference.size() - 3200), 1800, 0},
      {"more frames than the horizon", reference, silence(10) + reference + silence(10), 69, 0},
      {"silence", reference, silence(200), 1800, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(count_speech_quarters(c.reference, c.captured, c.max_frames), c.quarters) << c.name;
}

TEST(SpeechLevelTest, TheLevelIsInMillionthsOfFullScaleOverWholeSamples) {
  std::string half;
  // Samples of 16384 are half of 32768, hence 500000. A trailing odd byte is left out.
  for (int i = 0; i < 100; ++i) append_sample(half, i % 2 ? 16384 : -16384);
  EXPECT_EQ(level_microunits(half), 500000u);
  EXPECT_EQ(level_microunits(half + "x"), 500000u);
  EXPECT_EQ(level_microunits("x"), 0u);
  EXPECT_EQ(level_microunits(""), 0u);
}

TEST(HumanSpeechTest, TheHumanPassageNeedsTwoKeywordsASecondOfNewAudioAndItsLevel) {
  struct Case {
    int keywords;
    std::uint64_t added, level;
    bool heard;
  };
  // A second is 16000 samples of 2 bytes, so 32000. The second case sits on all three limits at
  // once and passes; each other case misses just one of them.
  const Case cases[] = {
      {3, 31998, 5000, false},  // all three words, two bytes short of a second: still waiting
      {2, 32000, 100, true},   {1, 64000, 5000, false}, {3, 64000, 99, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(human_speech_heard(c.keywords, c.added, c.level), c.heard) << c.keywords << " " << c.added << " " << c.level;
}

TEST(FixtureKeywordsTest, EachWordCountsOnceInAnyCaseAndInsideLongerWords) {
  struct Case {
    std::string text;
    int synthetic;
    int human;
  };
  // "harbour" does not contain the spelling that "HARBOR" matches, so the third text gets two
  // words and the fourth three. Both lists are counted on each text, so the zeros show that
  // neither picks up the other's words.
  const Case cases[] = {
      {"Friday, FRIDAY and friday", 1, 0},
      {"The recaps and the BUDGET on Friday", 3, 0},
      {"Violet lanterns by the harbour", 0, 2},
      {"VIOLET HARBOR LANTERNS", 0, 3},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(count_fixture_keywords(c.text, kSyntheticKeywords), c.synthetic) << c.text;
    EXPECT_EQ(count_fixture_keywords(c.text, kHumanKeywords), c.human) << c.text;
  }
}

}  // namespace
}  // namespace quorvil::selfcheck::recording
