// The detection poll on a scripted observation and clock: when it registers with the
// observer and prepares the window, what each kind of tick sends, when a tick needs to read
// the sample, and the tick schedule.
#include "detection/detection_loop.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/run_task.h"
#include "support/scripted_observation.h"

namespace quorvil::detection {
namespace detection_loop_test {

using namespace std::chrono_literals;

using testing::ScriptedObservation;

// Drives a DetectionPoll by hand, with no real clock or audio source. Desk keeps the poll's inputs
// as plain fields that its callbacks read when asked, so a test changes a field and the next tick
// sees it; the counters record what the poll did in return. tick() puts a fresh snapshot in place,
// while tick_current() only moves the times of the existing one and so needs an earlier tick().
// The tests build on the fact that a steady call is offered by the fourth tick, and the last one
// checks the tick schedule by itself.
class Desk {
 public:
  Desk() {
    preferences.enabled = true;
    // The poll is given the address of the observation and callbacks that capture this, so a Desk
    // must stay where it was built and not be copied or moved.
    poll.emplace(detection,
                 DetectionPollSources{&observation,
                                      [this] { return preferences; },
                                      [this] { return supported; },
                                      [this]() -> core::Task<DetectionBusy> { co_return busy; },
                                      [this] { return account; },
                                      [this] { return transition_held; },
                                      [this] { return now; },
                                      [this] { ++prepared; },
                                      [this] { ++sent; }});
  }
  // A tick 100 ms on, seeing `processes` sampled at that instant (none: nothing sampled yet).
  std::chrono::milliseconds tick(std::optional<std::vector<MeetingAppProcess>> processes) {
    now += 100ms;
    // The revision is left alone: a test that wants the poll to notice a new sample by revision
    // has to change it itself.
    observation.snapshot = AudioSessionSnapshot{std::move(processes), now, now};
    return testing::run(poll->tick());
  }
  // A tick 100 ms on whose sample, kept current, still stands for the present moment.
  void tick_current() {
    now += 100ms;
    observation.snapshot->sampled_at = observation.snapshot->observed_at = now;
    testing::run(poll->tick());
  }

  MeetingDetection detection;
  ScriptedObservation observation;
  MeetingDetectionPreferences preferences;
  bool supported = true;
  DetectionBusy busy = DetectionBusy::Idle;
  std::optional<AccountScope> account = 7;
  bool transition_held = false;
  Instant now = Instant{} + 1h;
  int prepared = 0;
  int sent = 0;
  // Declared last, so it is destroyed before the fields it refers to.
  std::optional<DetectionPoll> poll;
};

// The second value, "zoom", is the app id that the disabled_apps case below names.
const std::vector<MeetingAppProcess> kZoomCall = {{"zoom:10", "zoom", {}, true, true}};

TEST(DetectionLoopTest, TheObservationIsHeldOnlyWhileDetectionIsUsable) {
  Desk desk;
  desk.preferences.enabled = false;
  // tick() returns the extra wait the poll asks for: 900 ms while detection cannot be used, and
  // none while it can.
  EXPECT_EQ(desk.tick(kZoomCall), 900ms);
  EXPECT_EQ(desk.observation.registrations, 0);
  EXPECT_EQ(desk.sent, 0);

  desk.preferences.enabled = true;
  EXPECT_EQ(desk.tick(kZoomCall), 0ms);
  EXPECT_EQ(desk.observation.registrations, 1);
  EXPECT_EQ(desk.prepared, 1);
  EXPECT_EQ(desk.sent, 1);  // available
  // With the tick above this makes four samples over 300 ms, enough for the prompt; its appearance
  // is the second send.
  for (int i = 0; i < 3; ++i) desk.tick(kZoomCall);
  ASSERT_TRUE(desk.detection.rules.prompt);
  EXPECT_EQ(desk.sent, 2);
  // An unchanged prompt is not sent again, however many ticks go by.
  for (int i = 0; i < 5; ++i) desk.tick(kZoomCall);
  EXPECT_EQ(desk.sent, 2);
  EXPECT_EQ(desk.prepared, 1);

  // Switched off: the prompt goes within the tick, once.
  desk.preferences.enabled = false;
  EXPECT_EQ(desk.tick(kZoomCall), 900ms);
  // Registrations counts those held at present, so it falls back to 0 here and is 1 again at the
  // end, whereas prepared keeps adding up.
  EXPECT_EQ(desk.observation.registrations, 0);
  EXPECT_FALSE(desk.detection.rules.prompt);
  // One send covers both the lost availability and the withdrawn prompt.
  EXPECT_EQ(desk.sent, 3);
  desk.tick(kZoomCall);
  EXPECT_EQ(desk.sent, 3);

  // Usable again: registered and the window prepared anew.
  desk.preferences.enabled = true;
  desk.tick(kZoomCall);
  EXPECT_EQ(desk.observation.registrations, 1);
  EXPECT_EQ(desk.prepared, 2);
}

TEST(DetectionLoopTest, WithoutStreamOwnersDetectionSeesNothing) {
  Desk desk;
  desk.supported = false;
  // Twenty ticks are far more than the four that would bring a prompt, and not even the
  // availability is sent.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(desk.tick(kZoomCall), 900ms);
  EXPECT_EQ(desk.observation.registrations, 0);
  EXPECT_EQ(desk.prepared, 0);
  EXPECT_EQ(desk.sent, 0);
  EXPECT_FALSE(desk.detection.rules.prompt);
}

TEST(DetectionLoopTest, EachTickReadsWhoIsBusyAndTheTransitionLock) {
  const struct {
    const char* name;
    DetectionBusy busy;
    bool transition_held;
    std::optional<AccountScope> account;
    bool offered;
  } cases[] = {
      {"free", DetectionBusy::Idle, false, 7, true},
      {"recording", DetectionBusy::Recording, false, 7, false},
      {"busy", DetectionBusy::Busy, false, 7, false},
      {"a transition", DetectionBusy::Idle, true, 7, false},
      {"signed out", DetectionBusy::Idle, false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Desk desk;
    desk.busy = c.busy;
    desk.transition_held = c.transition_held;
    desk.account = c.account;
    for (int i = 0; i < 15; ++i) desk.tick(kZoomCall);
    EXPECT_EQ(desk.detection.rules.prompt.has_value(), c.offered);
    // The first send, that detection is available, happens in every case; only an offered prompt
    // adds the second.
    EXPECT_EQ(desk.sent, c.offered ? 2 : 1);
  }
}

TEST(DetectionLoopTest, ATickThatFindsNothingNewReadsNoSample) {
  // The read counts follow a pattern: 0 when nothing differs, 1 when a single look settles the
  // change, 4 when the call has to earn its prompt again, and 10 when every tick has to look.
  const struct {
    const char* name;
    std::function<void(Desk&)> change;
    // Over the tick of the change and the nine after it.
    int reads;
    bool prompt_after;
    bool same_prompt;
    int sent;
  } cases[] = {
      {"nothing", [](Desk&) {}, 0, true, true, 0},
      // Each read: its evidence runs until the call is offered again.
      {"a stall of ticks", [](Desk& d) { d.now += 5s; }, 4, true, false, 2},
      {"a new sample without the call",
       [](Desk& d) {
         // An empty list means sampled and nothing found, which differs from the missing list that
         // stands for not sampled yet.
         d.observation.snapshot->processes->clear();
         // Without a new revision the tick would not read the sample and the call would seem to go
         // on.
         ++d.observation.revision;
       },
       10, false, false, 1},
      {"a new sample of the same call", [](Desk& d) { ++d.observation.revision; }, 1, true, true, 0},
      {"a source that can no longer tell", [](Desk& d) { d.observation.revision = 0; }, 10, true, true, 0},
      {"a recording", [](Desk& d) { d.busy = DetectionBusy::Recording; }, 1, false, false, 1},
      {"a transition", [](Desk& d) { d.transition_held = true; }, 1, false, false, 1},
      {"another account", [](Desk& d) { d.account = 8; }, 4, true, false, 2},
      {"the app disabled", [](Desk& d) { d.preferences.disabled_apps = {"zoom"}; }, 1, false, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Desk desk;
    // Must not be 0, which stands for a source that cannot tell whether its sample changed and
    // makes each tick read.
    desk.observation.revision = 1;
    for (int i = 0; i < 4; ++i) desk.tick(kZoomCall);
    ASSERT_TRUE(desk.detection.rules.prompt);
    const auto offered = *desk.detection.rules.prompt;
    // Settled on the call: fifty ticks read nothing and move the moments the call was seen.
    const int reads = desk.observation.reads;
    const int sent = desk.sent;
    for (int i = 0; i < 50; ++i) desk.tick_current();
    EXPECT_EQ(desk.observation.reads, reads);
    EXPECT_EQ(desk.sent, sent);
    EXPECT_TRUE(prompt_activity_recent(desk.detection.rules, desk.now));
    // The evaluation time moves on although no sample was read, so the prompt does not grow stale.
    EXPECT_EQ(desk.detection.rules.last_evaluated_at, desk.now);

    c.change(desk);
    for (int i = 0; i < 10; ++i) desk.tick_current();
    EXPECT_EQ(desk.observation.reads - reads, c.reads);
    EXPECT_EQ(desk.detection.rules.prompt.has_value(), c.prompt_after);
    // An empty optional never equals a value, so the cases that lose the prompt expect false here
    // too.
    EXPECT_EQ(desk.detection.rules.prompt == offered, c.same_prompt);
    // Losing the prompt is one send and offering the call again is another, hence 2 for the stall
    // and the other account.
    EXPECT_EQ(desk.sent - sent, c.sent);
  }
}

TEST(DetectionLoopTest, ALateTickIsFollowedByTheNextMultipleOfThePeriod) {
  const Instant start = Instant{} + 1h;
  // The result is the first start + k * 100 ms, k from 0 up, that lies strictly after the given
  // moment; a moment exactly on a multiple therefore moves on to the next.
  EXPECT_EQ(next_tick_after(start, 100ms, start), start + 100ms);
  EXPECT_EQ(next_tick_after(start, 100ms, start + 99ms), start + 100ms);
  EXPECT_EQ(next_tick_after(start, 100ms, start + 100ms), start + 200ms);
  // Missed ticks are dropped, not made up: 1250 ms lies past the twelfth multiple, so the
  // thirteenth, 1300 ms, is next.
  EXPECT_EQ(next_tick_after(start, 100ms, start + 1250ms), start + 1300ms);
  // Before the start, k = 0 already lies ahead, so the start itself is returned.
  EXPECT_EQ(next_tick_after(start, 100ms, start - 5ms), start);
}

}  // namespace detection_loop_test
}  // namespace quorvil::detection
