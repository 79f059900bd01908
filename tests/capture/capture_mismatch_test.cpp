/*
 * Feeds one MismatchWatch a sequence of turns, each a list of playing streams plus the output
 * being recorded, and compares a short text form of each answer. The order of the table matters,
 * because the watch remembers what it last reported from turn to turn.
 */
#include "capture/capture_mismatch.h"

#include <gtest/gtest.h>

namespace quorvil::capture {
namespace {

namespace pa = platform::audio;

const pa::DeviceInfo kRecorded{5, "Speakers"};
const pa::PlayingStream kOnRecorded{"Browser", kRecorded};
const pa::PlayingStream kOnHeadset{"Call", {9, "Headset"}};
const pa::PlayingStream kOnUnknown{"Player", {0, ""}};

// What one turn reports: "" for nothing, "cleared", or "app@device".
std::string said(const std::optional<CaptureEvent>& event) {
  if (!event) return "";
  if (std::holds_alternative<CaptureMismatchCleared>(*event)) return "cleared";
  const auto& mismatch = std::get<CaptureMismatch>(*event);
  return mismatch.app_name + "@" + mismatch.device_name;
}

TEST(MismatchWatchTest, ReportsAStartOnceAChangeAndTheEnd) {
  struct Turn {
    std::vector<pa::PlayingStream> playing;
    pa::DeviceInfo recorded;
    std::string expected;
  };
  // Turn 6 moves the recorded output to device 9, where the stream plays, so the mismatch ends
  // although the app is still on the headset. Turn 7 then stays silent.
  const std::vector<Turn> turns = {
      {{}, kRecorded, ""},
      {{kOnRecorded, kOnUnknown}, kRecorded, ""},
      {{kOnRecorded, kOnHeadset}, kRecorded, "Call@Headset"},
      {{kOnHeadset}, kRecorded, ""},  // still the same
      {{kOnHeadset}, {0, ""}, ""},    // no recorded output known: nothing said
      {{{"Music", {9, "Headset"}}}, kRecorded, "Music@Headset"},
      {{kOnHeadset}, {9, "Headset"}, "cleared"},  // the default output moved to the headset
      {{kOnRecorded}, kRecorded, ""},
  };
  MismatchWatch watch;
  for (std::size_t i = 0; i < turns.size(); ++i) {
    EXPECT_EQ(said(watch.next(turns[i].playing, turns[i].recorded)), turns[i].expected) << "turn " << i;
  }
}

}  // namespace
}  // namespace quorvil::capture
