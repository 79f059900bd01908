/*
 * Feeds JSON payloads to the process's observers of live transcript lines, live text and capture
 * failures, and checks what they count, collect or ignore. A test registers a shared slot, sends
 * payloads through the free observe functions, which find that slot themselves, and then reads the
 * slot back. Registration outlasts a test, so each one that registers a slot ends by registering
 * null. A payload may be an object with named fields or an array of the same values in field
 * order, and both forms have to be understood.
 */
#include <gtest/gtest.h>

#include <limits>

#include "host/capture_failure_observer.h"
#include "sealed_case/live_line_observer.h"
#include "sealed_case/live_transcript_observer.h"

namespace quorvil::host {
namespace {

using core::Json;
using sealed_case::contains_word;
using sealed_case::kLiveCueWords;
using sealed_case::kLiveLineCountLimit;
using sealed_case::kLiveLineTextLimit;
using sealed_case::LiveLineObserver;
using sealed_case::LiveLineObserverSlot;
using sealed_case::LiveTranscriptObserverSlot;
using sealed_case::observe_live_line;
using sealed_case::observe_live_text;
using sealed_case::register_live_line_observer;
using sealed_case::register_live_transcript_observer;

// A well-formed final line. The tests spoil one field of it at a time, so a refusal can be traced
// to that field.
Json line(std::string text, std::string session = "m1") {
  return {{"sessionId", std::move(session)}, {"seq", 0}, {"text", std::move(text)}, {"isFinal", true}, {"ts", 10}};
}

// Position of a cue's flag in the observer. A word that is not listed would give the index one
// past the last cue, so pass listed words only.
std::size_t cue(std::string_view word) {
  return static_cast<std::size_t>(std::ranges::find(kLiveCueWords, word) - kLiveCueWords.begin());
}

class LiveLineObserverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    slot->observer.session = "m1";
    register_live_line_observer(slot);
  }
  // Without this, lines sent by later tests would still reach this test's slot.
  void TearDown() override { register_live_line_observer(nullptr); }
  std::shared_ptr<LiveLineObserverSlot> slot = std::make_shared<LiveLineObserverSlot>();
};

TEST_F(LiveLineObserverTest, CueWordsCountOnlyAsWholeWordsAndTheirFlagsStayRaised) {
  struct Case {
    std::string text;
    std::vector<std::string_view> raised;
  };
  // Digits, apostrophes, underscores and other signs end a word just as spaces do: "cedar1delta"
  // names both cedar and delta. The last line names no cue but is still counted as a line.
  const Case cases[] = {
      {"The AMBER birch, by the Harbor.", {"amber", "birch", "harbor"}},
      {"ambers amberbirch cedar1delta eagle's", {"cedar", "delta", "eagle"}},
      {"forest_garden-island/juniper", {"forest", "garden", "island", "juniper"}},
      {"nothing here", {}},
  };
  std::uint64_t lines = 0;
  for (const auto& c : cases) {
    LiveLineObserver before = slot->copy();
    observe_live_line(line(c.text));
    const auto after = slot->copy();
    EXPECT_EQ(after.lines, ++lines) << c.text;
    for (std::size_t i = 0; i < kLiveCueWords.size(); ++i) {
      const bool named = std::ranges::find(c.raised, kLiveCueWords[i]) != c.raised.end();
      // A flag must be up if it was up before or this line names its word, so cues from earlier
      // lines may not drop.
      EXPECT_EQ(after.cues[i], before.cues[i] || named) << c.text << " " << kLiveCueWords[i];
    }
  }
  EXPECT_FALSE(slot->copy().overflow);
}

TEST_F(LiveLineObserverTest, LinesOfNoInterestAreNotCountedAndOversizedOnesRaiseTheOverflow) {
  Json without_seq = line("amber");
  without_seq.erase("seq");
  Json text_flag = line("amber");
  text_flag["isFinal"] = "true";
  // Another session, only whitespace, a missing field, a flag given as text, a bare string and an
  // array that is too short.
  const Json ignored[] = {line("amber", "m2"), line(" \t\n"), without_seq,
                          text_flag,           Json("amber"), Json::array({"m1", 0, "amber", true})};
  for (const auto& payload : ignored) observe_live_line(payload);
  // Compares the whole observer, so an ignored payload may not raise the overflow either.
  EXPECT_EQ(slot->copy(), (LiveLineObserver{"m1", false, 0, {}, false}));

  // The array form, with the eight values in field order, is a line too.
  observe_live_line(Json::array({"m1", 1, "birch", true, 20, Json::array(), nullptr, "m1:run"}));
  EXPECT_EQ(slot->copy().lines, 1u);
  EXPECT_TRUE(slot->copy().cues[cue("birch")]);

  // Too long by its filler alone: the overflow goes up, and the cedar at the end is not looked
  // for.
  observe_live_line(line(std::string(kLiveLineTextLimit + 1, 'a') + " cedar"));
  EXPECT_TRUE(slot->copy().overflow);
  EXPECT_FALSE(slot->copy().cues[cue("cedar")]);
  // Exactly at the limit: the space and "cedar" are the 6 characters left free, so the line is
  // still searched.
  observe_live_line(line(std::string(kLiveLineTextLimit - 6, 'a') + " cedar"));
  EXPECT_TRUE(slot->copy().cues[cue("cedar")]);

  slot->observer.lines = kLiveLineCountLimit;
  // Lowered again so that the next check can only see an overflow raised by the line count.
  slot->observer.overflow = false;
  observe_live_line(line("delta"));
  EXPECT_TRUE(slot->copy().overflow);
  EXPECT_EQ(slot->copy().lines, kLiveLineCountLimit);

  slot->observer.closed = true;
  // Back to zero so that the closed flag, and not the count limit, is what keeps the line out.
  slot->observer.lines = 0;
  observe_live_line(line("eagle"));
  EXPECT_EQ(slot->copy().lines, 0u);
  EXPECT_FALSE(slot->copy().cues[cue("eagle")]);
}

TEST(LiveTextObserverFormsTest, TheArrayFormOfALineIsCollectedAsTheObjectForm) {
  auto slot = std::make_shared<LiveTranscriptObserverSlot>();
  slot->observer.session = "m1";
  register_live_transcript_observer(slot);
  // A line that is not yet final is collected too, with a space added after it. The next two, one
  // with five values and one with a negative sequence number, add nothing.
  observe_live_text(Json::array({"m1", 1, "Violet", false, 20, Json::array(), nullptr, nullptr}));
  observe_live_text(Json::array({"m1", 1, "short", false, 20}));
  observe_live_text(Json::array({"m1", -1, "negative", false, 20, Json::array(), nullptr, nullptr}));
  EXPECT_EQ(slot->copy().text, "Violet ");
  register_live_transcript_observer(nullptr);
}

TEST(CaptureFailureObserverTest, OnlyWellFormedCaptureFailuresCountAndTheCountStopsAtItsLargestValue) {
  auto slot = std::make_shared<CaptureFailureObserverSlot>();
  // Sent before a slot is registered, so it is lost: the count below is 3, not 4.
  observe_capture_failure_event({{"code", "AUDIO_CAPTURE_FAILED"}, {"message", "lost"}});
  register_capture_failure_observer(slot);
  // The first three count. An object may leave out the session id or carry extra fields, but an
  // array needs its third value, even if that is null.
  const Json events[] = {
      {{"code", "AUDIO_CAPTURE_FAILED"}, {"message", "lost"}},
      {{"code", "AUDIO_CAPTURE_FAILED"}, {"message", "lost"}, {"sessionId", "m1"}, {"extra", 1}},
      Json::array({"AUDIO_CAPTURE_FAILED", "lost", nullptr}),
      {{"code", "AUDIO_CAPTURE_INTERRUPTED"}, {"message", "paused"}},
      {{"code", "AUDIO_CAPTURE_FAILED"}},
      {{"code", "AUDIO_CAPTURE_FAILED"}, {"message", "lost"}, {"sessionId", 7}},
      Json::array({"AUDIO_CAPTURE_FAILED", "lost"}),
  };
  for (const auto& event : events) observe_capture_failure_event(event);
  EXPECT_EQ(slot->count(), 3u);
  // At the largest value one more failure leaves the count as it is, where a plain increment would
  // wrap to 0.
  slot->failures = std::numeric_limits<std::uint64_t>::max();
  observe_capture_failure_event(events[0]);
  EXPECT_EQ(slot->count(), std::numeric_limits<std::uint64_t>::max());
  register_capture_failure_observer(nullptr);
}

TEST(ContainsWordTest, AWordIsWholeBetweenAnyCharactersThatAreNotAsciiLetters) {
  struct Case {
    std::string text;
    bool found;
  };
  // The two bytes before "amber" are one accented letter in UTF-8, and as they are not ASCII
  // letters they end a word. The literal is split there because the hex escape would otherwise
  // take in the "a" of "amber". A letter on just one side is enough to refuse a match, as in
  // "camber" and "amberly".
  const std::vector<Case> cases = {
      {"Amber, then birch", true},
      {"only ambers here", false},
      {"amber7 follows", true},
      {"\xc3\xa9"
       "amber",
       true},
      {"AMBER", true},
      {"", false},
      {"camber amberly", false},
      {"x-amber-y", true},
      {"amb er", false},
  };
  for (const auto& c : cases) EXPECT_EQ(contains_word(c.text, "amber"), c.found) << c.text;
}

}  // namespace
}  // namespace quorvil::host
