// The detection status as the front end reads it, byte for byte, and which suggestion it
// shows; and where the suggestion window goes on a monitor's work area.
#include "detection/detection_status.h"

#include <gtest/gtest.h>

#include "detection/suggestion_placement.h"

namespace quorvil::detection {
namespace detection_status_test {

using namespace std::chrono_literals;

// Checks three functions that depend on their arguments alone, with this fixed moment as the
// present. Serialization is compared as whole strings, so key order, nulls and escaping count. The
// choice of prompt follows a ranking: a suggestion being started, then the microphone prompt if
// the rules belong to the current account, then an unexpired calendar reminder of that account.
// Placement is checked against pixel positions worked out beforehand.
const Instant kNow = Instant{} + 1h;

// The reminder's suggestion id is "c-1", not the event id "ev1". By default it expires one second
// after kNow and is therefore still valid.
CalendarPrompt calendar(AccountScope scope, std::optional<std::string> title, Instant expires_at = kNow + 1s) {
  return {"ev1", core::SystemTime{}, CalendarProvider::Outlook, "c-1", std::move(title), true, expires_at, scope};
}

StatusContext context(std::optional<AccountScope> scope = 7) { return {true, true, scope, kNow}; }

TEST(DetectionStatusTest, TheStatusIsWrittenByteForByteInBothForms) {
  MeetingDetectionStatus none{true, false, std::nullopt, false, false};
  EXPECT_EQ(serialize_meeting_detection_status(none),
            R"({"supported":true,"available":false,"prompt":null,"starting":false,"startFailed":false})");
  MeetingDetectionStatus microphone{true, true, MicrophonePrompt{"m-1", "google-meet", "Google Meet", PromptKind::Meeting},
                                    true, false};
  EXPECT_EQ(serialize_meeting_detection_status(microphone),
            R"({"supported":true,"available":true,"prompt":{"id":"m-1","appId":"google-meet","appName":"Google Meet","kind":"meeting"},"starting":true,"startFailed":false})");
  microphone.prompt = MicrophonePrompt{"m-2", "tencent", "腾讯会议", PromptKind::Microphone};
  EXPECT_EQ(serialize_meeting_detection_status(microphone),
            R"({"supported":true,"available":true,"prompt":{"id":"m-2","appId":"tencent","appName":"腾讯会议","kind":"microphone"},"starting":true,"startFailed":false})");
  // Quotes in a title are escaped. The event id, provider, expiry and account scope stay out of
  // the text.
  MeetingDetectionStatus titled{false, false, calendar(7, "Weekly \"sync\""), false, true};
  EXPECT_EQ(serialize_meeting_detection_status(titled),
            R"({"supported":false,"available":false,"prompt":{"kind":"calendar","id":"c-1","title":"Weekly \"sync\"","inProgress":true},"starting":false,"startFailed":true})");
  // A missing title keeps its key and is written as null.
  MeetingDetectionStatus untitled{true, true, calendar(7, std::nullopt), false, false};
  EXPECT_EQ(serialize_meeting_detection_status(untitled),
            R"({"supported":true,"available":true,"prompt":{"kind":"calendar","id":"c-1","title":null,"inProgress":true},"starting":false,"startFailed":false})");
}

TEST(DetectionStatusTest, TheStatusShowsTheAccountsMicrophonePromptElseItsCalendarReminder) {
  const MicrophonePrompt zoom{"m-1", "zoom", "Zoom", PromptKind::Meeting};
  const struct {
    const char* name;
    // Compared with the scope in the context: 8 against 7 hides the microphone prompt, while two
    // empty scopes count as equal, so it also shows when signed out.
    std::optional<AccountScope> rules_scope;
    bool microphone;
    // A reminder whose expiry equals the present moment has already expired.
    std::optional<CalendarPrompt> calendar;
    StatusContext context;
    const char* shown;  // the prompt's id, or "" for none
  } cases[] = {
      {"the microphone prompt first", 7, true, calendar(7, "Sync"), context(), "m-1"},
      {"the rules of another account", 8, true, calendar(7, "Sync"), context(), "c-1"},
      {"signed out with signed-out rules", std::nullopt, true, std::nullopt, context(std::nullopt), "m-1"},
      {"a calendar reminder of another account", 7, false, calendar(8, "Sync"), context(), ""},
      {"an expired calendar reminder", 7, false, calendar(7, "Sync", kNow), context(), ""},
      {"a calendar reminder while signed out", std::nullopt, false, calendar(7, "Sync"), context(std::nullopt), ""},
      {"a calendar reminder while detection is off", 7, false, calendar(7, "Sync"), {true, false, 7, kNow}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MeetingDetection detection;
    detection.rules.account_scope = c.rules_scope;
    if (c.microphone) detection.rules.prompt = zoom;
    detection.calendar_prompt = c.calendar;
    auto status = meeting_detection_status(detection, c.context);
    EXPECT_EQ(status.prompt ? suggestion_id(*status.prompt) : "", c.shown);
    EXPECT_FALSE(status.starting);
    EXPECT_FALSE(status.start_failed);
  }
}

TEST(DetectionStatusTest, ASuggestionBeingStartedReplacesThePrompt) {
  MeetingDetection detection;
  detection.rules.account_scope = 7;
  detection.rules.prompt = MicrophonePrompt{"m-1", "zoom", "Zoom", PromptKind::Meeting};
  {
    // The availability has a mutex of its own, which is released before the status is asked for.
    std::lock_guard lock(detection.availability_mutex);
    detection.available = true;
  }
  // The microphone prompt set above would win otherwise; a starting prompt goes before it, even
  // though it is a calendar one.
  detection.starting_prompt = calendar(7, "Sync");
  auto status = meeting_detection_status(detection, context());
  EXPECT_EQ(suggestion_id(*status.prompt), "c-1");
  EXPECT_TRUE(status.supported);
  EXPECT_TRUE(status.available);
  EXPECT_TRUE(status.starting);
  EXPECT_FALSE(status.start_failed);
  // The starting prompt is still set, yet a failed start is reported as failed and no longer as
  // starting.
  detection.start_failed = true;
  status = meeting_detection_status(detection, context());
  EXPECT_FALSE(status.starting);
  EXPECT_TRUE(status.start_failed);
}

TEST(SuggestionPlacementTest, TheWindowSitsInTheWorkAreasBottomRightCorner) {
  const struct {
    const char* name;
    // The values are the left, top, right and bottom edges, not a width and height: the second
    // monitor spans 1920 to 3840.
    shell::PixelArea area;
    double scale;
    // When empty, a size of 400 by 104 times the scale is assumed. At scale 2 with a margin of 16
    // * 2 = 32, x is 2880 - 800 - 32 = 2048 and y is 1800 - 208 - 32 = 1560.
    std::optional<shell::PixelSize> outer;
    shell::PixelPoint expected;
  } cases[] = {
      {"scale 2, size unreadable", {0, 0, 2880, 1800}, 2, std::nullopt, {2048, 1560}},
      {"below a 50-pixel bar", {0, 50, 2880, 1750}, 2, std::nullopt, {2048, 1510}},
      {"the outer size read", {0, 0, 1920, 1080}, 1, shell::PixelSize{410, 130}, {1494, 934}},
      {"a second monitor", {1920, 0, 3840, 1080}, 1, std::nullopt, {3424, 960}},
      {"a fractional scale truncates", {0, 0, 2000, 1000}, 1.3, std::nullopt, {1460, 845}},
      {"a work area smaller than the window", {100, 40, 400, 140}, 1, std::nullopt, {100, 40}},
  };
  // At scale 1.3 each product is truncated by itself: the margin 20.8 becomes 20 and the height
  // 135.2 becomes 135, so y is 1000 - 135 - 20 = 845. In the small area x would be 400 - 416 =
  // -16, and the position is held at the left and top edges instead.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(suggestion_window_position(c.area, c.scale, c.outer), c.expected);
  }
}

}  // namespace detection_status_test
}  // namespace quorvil::detection
