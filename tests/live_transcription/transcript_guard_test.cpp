/*
 * Tests the filter that decides whether a transcript line is kept and whether it counts as
 * activity. Text is first reduced to a key of letters and digits, which is compared with the keys
 * of remembered final lines; only lines with enough substance are remembered. The guard tests
 * share one state that is armed for meeting m1 before each of them, and the sequence number tells
 * a line sent again from a new line with the same words.
 */
#include "live_transcription/transcript_guard.h"

#include <gtest/gtest.h>

namespace quorvil::live_transcription {
namespace {

constexpr const char* kLong = "We should ship the release on Friday.";

TEST(TranscriptText, KeyUnitAndSubstance) {
  EXPECT_EQ(transcript_key("Hello, World 42!"), "helloworld42");
  // Each letter's own lower-case form, of one or several characters; bytes that are no UTF-8 drop.
  EXPECT_EQ(transcript_key("İSTANBUL, Été 東京 ٣"), "i\u0307stanbulété東京٣");
  // A stray byte and an unfinished character are dropped without losing the letters around them.
  // The literal is split because "cd" would otherwise be read as part of the hex escape.
  EXPECT_EQ(transcript_key("ab\xff\xe2\x82" "cd"), "abcd");
  EXPECT_EQ(repeated_unit("Thank you. Thank you. Thank you."), "Thank you.");
  EXPECT_EQ(repeated_unit("Thank you very much"), std::nullopt);
  EXPECT_EQ(repeated_unit("a"), std::nullopt);
  // The text has to consist of whole copies; "abc" followed by "ab" is not a repeat.
  EXPECT_EQ(repeated_unit("abcab"), std::nullopt);
  // Copies are compared by key, so case and spacing may differ, and the first copy is returned as
  // it was written.
  EXPECT_EQ(repeated_unit(" Çok güzel!  ÇOK GÜZEL! "), "Çok güzel!");
  EXPECT_EQ(repeated_unit("İyi, İyi"), "İyi,");
  EXPECT_TRUE(is_substantial_text("one two three four five"));
  EXPECT_FALSE(is_substantial_text("one two three four"));
  // An apostrophe does not split a word, so these are four words and one too few.
  EXPECT_FALSE(is_substantial_text("don't won't can't isn't"));
  // Chinese text has no spaces to count by: six characters are enough here and four are not.
  EXPECT_TRUE(is_substantial_text("我们明天开会"));
  EXPECT_FALSE(is_substantial_text("明天开会"));
  EXPECT_FALSE(is_substantial_text(""));
}

TEST(TranscriptText, HistoryRunsAndLimit) {
  TranscriptHistory history;
  EXPECT_TRUE(history.remember_final_text("first line of the meeting here"));
  EXPECT_TRUE(history.remember_final_text("second line of the meeting here"));
  // The result tells whether the line was stored; a short one is not, so common brief replies
  // cannot become repeats.
  EXPECT_FALSE(history.remember_final_text("too short"));
  EXPECT_TRUE(history.is_recent_repeat("FIRST line, of the meeting here!"));
  // Two remembered lines that arrive joined as one are recognized as well.
  EXPECT_TRUE(history.is_recent_repeat("first line of the meeting here second line of the meeting here"));
  EXPECT_FALSE(history.is_recent_repeat("third line of the meeting here"));
  // Forty further lines push the oldest ones out, so the opening line may be said again.
  for (int i = 0; i < 40; ++i) history.remember_final_text("line number " + std::to_string(i) + " of the talk");
  EXPECT_EQ(history.entries().size(), kTranscriptHistoryLimit);
  EXPECT_FALSE(history.is_recent_repeat("first line of the meeting here"));
}

class GuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    arm_transcript_guard(state, "m1");
    state.close_warning_window = [this] { ++closed; };
  }
  TranscriptGuardState state;
  int closed = 0;
};

TEST_F(GuardTest, UnwatchedMeetingPassesUntouchedAndActiveIsAlwaysWatched) {
  // The state is armed for m1, so a line of another meeting passes and leaves no trace in the
  // history.
  EXPECT_TRUE(guard_transcript_line(state, "other", 1, kLong, true));
  EXPECT_TRUE(state.history.entries().empty());
  EXPECT_TRUE(guard_transcript_line(state, "active", 1, kLong, true));
  EXPECT_EQ(state.history.entries().size(), 1u);
}

TEST_F(GuardTest, RepeatedFinalIsDroppedAndRememberedOnce) {
  EXPECT_TRUE(guard_transcript_line(state, "m1", 1, kLong, true));
  EXPECT_TRUE(guard_transcript_line(state, "m1", 1, kLong, true));  // same line again: no repeat test
  EXPECT_EQ(state.history.entries().size(), 1u);
  // A new number with the same key is a repeat; the case and the missing full stop make no
  // difference.
  EXPECT_FALSE(guard_transcript_line(state, "m1", 2, "we should SHIP the release on friday", true));
  // The same word twice still passes, as the text is too short to be judged.
  EXPECT_TRUE(guard_transcript_line(state, "m1", 3, "ok ok", true));
}

TEST_F(GuardTest, ActivityAndWarning) {
  state.open_warning = true;
  const auto before = *state.last_activity;
  EXPECT_TRUE(guard_transcript_line(state, "m1", 1, "um, uh... hmm", true));
  EXPECT_EQ(state.last_activity, before);
  EXPECT_EQ(closed, 0);
  // Taking the filler "hmm" off leaves one "m", and that remainder makes it activity: the time
  // moves, the window is closed once and the flag is cleared.
  EXPECT_TRUE(guard_transcript_line(state, "m1", 2, "hmmm", true));
  EXPECT_NE(state.last_activity, before);
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(state.open_warning);
}

// Fillers are stripped from the key's front as prefixes, so a word that begins with one keeps
// the rest of its letters.
TEST_F(GuardTest, FillersAloneAreNoActivity) {
  struct Case {
    const char* text;
    bool activity;
  };
  // "hm" is shorter than the filler "hmm" and so is not stripped, and "umbrella" leaves "brella"
  // behind.
  const Case cases[] = {
      {"um, uh... hmm", false}, {"Erm, ah!", false},  {"嗯啊，嗯。", false}, {"嗯, um 哼", false},
      {"hmmm", true},           {"hm", true},         {"umbrella", true},   {"嗯，好的", true},
  };
  std::uint64_t seq = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // An hour back, so that a fresh time differs from it even if the clock has barely moved
    // between two cases.
    const auto long_ago = std::chrono::steady_clock::now() - std::chrono::hours(1);
    state.last_activity = long_ago;
    EXPECT_TRUE(guard_transcript_line(state, "m1", ++seq, c.text, true));
    EXPECT_EQ(state.last_activity != long_ago, c.activity);
  }
}

TEST_F(GuardTest, PartialPrefixOfRememberedLineIsNoActivity) {
  guard_transcript_line(state, "m1", 1, kLong, true);
  const auto before = *state.last_activity;
  // A partial line that only begins like a remembered one is shown, but it does not prove that
  // anybody is still speaking.
  EXPECT_TRUE(guard_transcript_line(state, "m1", 2, "We should ship the release", false));
  EXPECT_EQ(*state.last_activity, before);
}

TEST_F(GuardTest, DisarmedGuardRecordsNoActivity) {
  // Disarming clears the activity time and stops its updates, yet lines are still remembered and
  // the repeat with number 2 is dropped.
  disarm_transcript_guard(state);
  EXPECT_TRUE(guard_transcript_line(state, "m1", 1, kLong, true));
  EXPECT_FALSE(state.last_activity);
  EXPECT_FALSE(guard_transcript_line(state, "m1", 2, kLong, true));
}

}  // namespace
}  // namespace quorvil::live_transcription
