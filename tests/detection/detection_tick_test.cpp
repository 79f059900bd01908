// The detection poll's ticks on a scripted sample and clock: which samples count, who is
// busy, the account's own rules, the shield of a calendar reminder, and that a tick which
// changes nothing sends no status.
#include "detection/detection_tick.h"

#include <gtest/gtest.h>

namespace quorvil::detection {
namespace detection_tick_test {

using namespace std::chrono_literals;
using storage::SessionState;

const std::vector<MeetingAppProcess> kZoomCall = {{"zoom:10", "zoom", {}, true, true}};
const std::vector<MeetingAppProcess> kNoCall;

// Ticks every 100 ms of a scripted clock, each with a sample taken at the tick unless told.
class Poll {
 public:
  Poll() { preferences.enabled = true; }
  // Answers whether the status would be sent.
  bool tick(std::optional<std::vector<MeetingAppProcess>> processes = kZoomCall,
            std::chrono::milliseconds sample_age = 0ms) {
    now += 100ms;
    UsableTick tick{now, AudioSessionSnapshot{processes, now - sample_age, now - sample_age}, busy, transition_held,
                    preferences, account};
    return run_usable_tick(detection, tick);
  }
  bool unusable() {
    now += 100ms;
    return run_unusable_tick(detection, now, preferences);
  }
  // Ticks until the call is offered; the number of ticks that sent a status.
  int until_offered() {
    int sent = 0;
    for (int i = 0; i < 20 && !detection.rules.prompt; ++i) sent += tick();
    return sent;
  }
  bool available() {
    std::lock_guard lock(detection.availability_mutex);
    return detection.available;
  }

  MeetingDetection detection;
  Instant now = Instant{} + 1h;
  MeetingDetectionPreferences preferences;
  std::optional<AccountScope> account = 7;
  DetectionBusy busy = DetectionBusy::Idle;
  bool transition_held = false;
};

TEST(DetectionTickTest, AnUnchangedTickSendsNoStatus) {
  Poll poll;
  EXPECT_TRUE(poll.tick(kNoCall));  // available now
  EXPECT_FALSE(poll.tick(kNoCall));
  EXPECT_EQ(poll.until_offered(), 1);
  EXPECT_FALSE(poll.tick());
  EXPECT_TRUE(poll.tick(std::nullopt));  // the sample failed: not available
  EXPECT_FALSE(poll.tick(std::nullopt));
}

TEST(DetectionTickTest, SwitchingDetectionOffClearsThePromptWithinOneTick) {
  Poll poll;
  poll.until_offered();
  ASSERT_TRUE(poll.detection.rules.prompt);
  poll.preferences.enabled = false;
  EXPECT_TRUE(poll.unusable());
  EXPECT_FALSE(poll.detection.rules.prompt);
  EXPECT_FALSE(poll.available());
  EXPECT_FALSE(poll.unusable());
}

TEST(DetectionTickTest, ASampleTwoSecondsOldIsNoObservation) {
  const struct {
    std::chrono::milliseconds age;
    bool used;
  } cases[] = {{1900ms, true}, {1999ms, true}, {2000ms, false}, {-500ms, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.age.count());
    Poll poll;
    poll.tick(kNoCall, c.age);
    EXPECT_EQ(poll.available(), c.used);
  }
}

TEST(DetectionTickTest, NothingIsOfferedWhileThePersonIsBusyOrATransitionRuns) {
  const struct {
    const char* name;
    DetectionBusy busy;
    bool transition_held;
  } cases[] = {
      {"recording", DetectionBusy::Recording, false},
      {"busy", DetectionBusy::Busy, false},
      {"transition", DetectionBusy::Idle, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Poll poll;
    poll.until_offered();
    ASSERT_TRUE(poll.detection.rules.prompt);
    poll.busy = c.busy;
    poll.transition_held = c.transition_held;
    EXPECT_TRUE(poll.tick());
    EXPECT_FALSE(poll.detection.rules.prompt);
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(poll.tick());
    // The call was passed over: it is not offered once the person is free again.
    poll.busy = DetectionBusy::Idle;
    poll.transition_held = false;
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(poll.tick());
  }
}

TEST(DetectionTickTest, SignedOutNothingIsOfferedAndAnotherAccountJudgesTheCallAfresh) {
  Poll poll;
  poll.until_offered();
  poll.account = std::nullopt;
  EXPECT_TRUE(poll.tick());
  EXPECT_FALSE(poll.detection.rules.prompt);
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(poll.tick());
  poll.account = 8;
  EXPECT_EQ(poll.until_offered(), 1);
  ASSERT_TRUE(poll.detection.rules.prompt);
  EXPECT_EQ(poll.detection.rules.account_scope, 8);
}

TEST(DetectionTickTest, AMicrophonePromptWithinThirtySecondsOfACalendarReminderIsWithdrawn) {
  const struct {
    std::chrono::milliseconds since_calendar;
    AccountScope calendar_account;
    bool stands;
  } cases[] = {{29000ms, 7, false}, {30000ms, 7, true}, {1000ms, 9, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.since_calendar.count());
    Poll poll;
    // The offer comes at the fourth tick (300 ms of duplex evidence).
    poll.detection.last_calendar_offer = ScopedOffer{c.calendar_account, poll.now + 400ms - c.since_calendar};
    int sent = 0;
    for (int i = 0; i < 4; ++i) sent += poll.tick();
    EXPECT_EQ(poll.detection.rules.prompt.has_value(), c.stands);
    EXPECT_EQ(sent, c.stands ? 2 : 1);  // availability, then the prompt if it stands
    const auto& activity = poll.detection.rules.activities.at("zoom:10");
    EXPECT_TRUE(activity.handled);
    EXPECT_EQ(activity.offered, c.stands);
    EXPECT_EQ(poll.detection.last_microphone_offer.has_value(), c.stands);
    if (c.stands) {
      EXPECT_EQ(poll.detection.last_microphone_offer->at, poll.now);
    }
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(poll.tick());
  }
}

TEST(DetectionTickTest, TheBusyStateFollowsTheMeetingTheTranscriptionRetryAndTheChat) {
  const struct {
    SessionState state;
    bool batch;
    bool chat;
    DetectionBusy busy;
  } cases[] = {
      {SessionState::Recording, false, false, DetectionBusy::Recording},
      {SessionState::Paused, true, true, DetectionBusy::Recording},
      {SessionState::Processing, false, false, DetectionBusy::Busy},
      {SessionState::Executing, false, false, DetectionBusy::Busy},
      {SessionState::Idle, true, false, DetectionBusy::Busy},
      {SessionState::Ready, false, true, DetectionBusy::Busy},
      {SessionState::Idle, false, false, DetectionBusy::Idle},
      {SessionState::Ready, false, false, DetectionBusy::Idle},
      {SessionState::Completed, false, false, DetectionBusy::Idle},
      {SessionState::Error, false, false, DetectionBusy::Idle},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detection_busy_from(c.state, c.batch, c.chat), c.busy)
        << static_cast<int>(c.state) << " " << c.batch << " " << c.chat;
  }
}

}  // namespace detection_tick_test
}  // namespace quorvil::detection
