/*
 * Feeds judge_capture_settle with made-up snapshots of the capture state and checks the verdict
 * after each look: act, wait or fail. No capture runs here; seen builds a snapshot that fits the
 * expected meeting, account and generation, and changed spoils one field of it. The expectation is
 * carried from look to look, so a verdict can depend on what an earlier look saw.
 */
#include <gtest/gtest.h>

#include "selfcheck/recording/settle_check_capture.h"

namespace quorvil::selfcheck::recording {
namespace {

using Kind = CaptureSettleSnapshot::Kind;

// Only the addresses count: they stand for two different captures.
const int kOne = 1, kTwo = 2;

// The defaults match the expectation in the loop below, meeting "m", account 7 and generation 3.
// The capture's account is set only when there is a capture.
CaptureSettleSnapshot seen(Kind kind, const void* handle = nullptr, bool stop = false, bool handled = false) {
  CaptureSettleSnapshot s;
  s.account = 7;
  s.recording_generation = 3;
  s.meeting = "m";
  s.kind = kind;
  if (kind == Kind::Capture) s.capture_account = 7;
  s.capture_handle = handle;
  s.stop_requested = stop;
  s.failure_handled = handled;
  return s;
}

// Takes the snapshot by value, so the change touches a copy that the table then holds.
template <class Change>
CaptureSettleSnapshot changed(CaptureSettleSnapshot s, Change change) {
  change(s);
  return s;
}

TEST(CaptureSettleJudgeTest, EachLookIsJudgedAgainstWhatTheSettleExpectsAndSawBefore) {
  struct Case {
    std::string name;
    std::vector<CaptureSettleSnapshot> looks;
    std::vector<SettleVerdict> verdicts;
    bool stopping_seen;
  };
  using V = SettleVerdict;
  // An empty pipeline is judged by its history: seen at the first look it gives Act, but after a
  // look that saw the owner's stop it gives Fail. A handled failure gives Act even with a stop
  // requested. A different handle at the second look fails, though each capture alone would pass.
  const Case cases[] = {
      {"stopped and removed before the first look", {seen(Kind::Empty)}, {V::Act}, false},
      {"still running", {seen(Kind::Capture, &kOne)}, {V::Act}, false},
      {"its owner stops it, then removes it",
       {seen(Kind::Capture, &kOne, true), seen(Kind::Empty)},
       {V::Wait, V::Fail},
       true},
      {"a stop after a handled failure", {seen(Kind::Capture, &kOne, true, true)}, {V::Act}, true},
      {"a handled failure without a stop", {seen(Kind::Capture, &kOne, false, true)}, {V::Act}, true},
      {"busy", {seen(Kind::Busy), seen(Kind::Capture, &kOne)}, {V::Wait, V::Act}, true},
      {"replaced by another capture",
       {seen(Kind::Capture, &kOne), seen(Kind::Capture, &kTwo)},
       {V::Act, V::Fail},
       false},
      {"another account's capture",
       {changed(seen(Kind::Capture, &kOne), [](auto& s) { s.capture_account = 8; })},
       {V::Fail},
       false},
      {"the account switched", {changed(seen(Kind::Capture, &kOne), [](auto& s) { s.account = 8; })}, {V::Fail}, false},
      {"signed out", {changed(seen(Kind::Empty), [](auto& s) { s.account.reset(); })}, {V::Fail}, false},
      {"stopped through another command",
       {changed(seen(Kind::Empty), [](auto& s) { s.recording_generation = 4; })},
       {V::Fail},
       false},
      {"another meeting", {changed(seen(Kind::Capture, &kOne), [](auto& s) { s.meeting = "n"; })}, {V::Fail}, false},
      {"no meeting", {changed(seen(Kind::Empty), [](auto& s) { s.meeting.reset(); })}, {V::Fail}, false},
  };
  for (const auto& c : cases) {
    // Made anew for each case, with no handle and no stop seen, and shared by all looks of that
    // case, because the judge records in it what it saw.
    CaptureSettleExpectation expected{"m", 7, 3, nullptr, false};
    std::vector<SettleVerdict> verdicts;
    for (const auto& look : c.looks) verdicts.push_back(judge_capture_settle(expected, look));
    EXPECT_EQ(verdicts, c.verdicts) << c.name;
    EXPECT_EQ(expected.stopping_seen, c.stopping_seen) << c.name;
  }
}

}  // namespace
}  // namespace quorvil::selfcheck::recording
