// The calendar reminder on scripted UTC and monotonic clocks over slots filled directly: which
// meetings are offered and when, what keeps them away for good or for a tick, the suggestion's
// life, the meetings a connected calendar holds in progress, and the taking of a suggestion.
#include "detection_commands/reminder_loop.h"

#include <gtest/gtest.h>

namespace quorvil::detection_commands {
namespace calendar_reminders_test {

using namespace std::chrono_literals;
using detection::CalendarProvider;
using detection::CalendarReminderCandidate;
using detection::DetectionBusy;

// Twenty thousand whole days plus ten hours after the system clock's epoch, which is 10:00 UTC.
// Cases are written as offsets from it, so kTen + 5min is 10:05.
const core::SystemTime kTen = core::SystemTime{} + std::chrono::hours(24 * 20000 + 10);

CalendarReminderCandidate meeting(std::string id, core::SystemTime start, core::SystemTime end,
                                  CalendarProvider provider = CalendarProvider::Outlook) {
  return {std::move(id), "Weekly sync", provider, start, end};
}

// Ticks once a second of both clocks, the UTC one starting at `utc`.
class Reminder {
 public:
  explicit Reminder(core::SystemTime utc) : utc(utc) {}
  // Both clocks move on only after the tick has run, so once it returns, the moment that tick saw
  // is `now - 1s`. The scope passed is a constant 7, which the tests repeat wherever a record has
  // to belong to the same account. The result says whether the tick changed the suggestion, either
  // by offering one or by removing it.
  bool tick(std::vector<CalendarReminderCandidate> in_progress) {
    detection::CalendarReminderTick tick{7, std::move(in_progress), busy, transition_taken, now, utc};
    const bool changed = detection::run_calendar_reminder_tick(detection, std::move(tick));
    now += 1s;
    utc += 1s;
    return changed;
  }
  // Returns a copy made under the calendar mutex, so the caller can keep it after later ticks
  // replace or clear the slot.
  std::optional<detection::CalendarPrompt> prompt() {
    std::lock_guard lock(detection.calendar_mutex);
    return detection.calendar_prompt;
  }

  detection::MeetingDetection detection;
  // Starting an hour past the clock's epoch leaves room for the tests to place events before the
  // first tick, such as `now - 60s`.
  detection::Instant now = detection::Instant{} + 1h;
  core::SystemTime utc;
  DetectionBusy busy = DetectionBusy::Idle;
  bool transition_taken = true;
};

// The flag turns at 30 s after the start: a first tick at 10:00:29 still counts as the meeting
// beginning, one at 10:00:30 as joining it midway. Each case builds its own Reminder, because the
// record of an offer in a shared one would keep "e1" from being offered a second time.
TEST(CalendarReminder, OffersAMeetingInProgressOnceAndSaysWhetherItHadBegunBeforehand) {
  const struct {
    const char* name;
    core::SystemTime first_tick;
    bool in_progress;
  } cases[] = {
      {"at its start", kTen, false},
      {"29 s in", kTen + 29s, false},
      {"30 s in", kTen + 30s, true},
      {"switched on at 10:05", kTen + 5min, true},
  };
  for (const auto& c : cases) {
    Reminder reminder(c.first_tick);
    const auto sync = meeting("e1", kTen, kTen + 30min);
    EXPECT_TRUE(reminder.tick({sync})) << c.name;
    auto prompt = reminder.prompt();
    ASSERT_TRUE(prompt) << c.name;
    EXPECT_EQ(prompt->in_progress, c.in_progress) << c.name;
    EXPECT_EQ(prompt->title, "Weekly sync");
    EXPECT_EQ(prompt->event_id, "e1");
    EXPECT_EQ(prompt->account_scope, 7u);
    EXPECT_EQ(prompt->id.size(), 36u);
    // The tick ran at `now - 1s`, and the suggestion lasts 30 s from that moment on the monotonic
    // clock, not the UTC one.
    EXPECT_EQ(prompt->expires_at, reminder.now - 1s + 30s);
  }
}

TEST(CalendarReminder, TheSuggestionGoesAfter30SecondsAndItsMeetingIsNeverOfferedAgain) {
  Reminder reminder(kTen);
  const auto sync = meeting("e1", kTen, kTen + 30min);
  ASSERT_TRUE(reminder.tick({sync}));
  // With the offer at T, these ticks run at T+1 s to T+29 s and change nothing. The next one runs
  // at T+30 s, exactly the expiry, and already removes the suggestion.
  for (int i = 1; i < 30; ++i) ASSERT_FALSE(reminder.tick({sync})) << i;
  EXPECT_TRUE(reminder.tick({sync}));
  EXPECT_FALSE(reminder.prompt());
  for (int i = 0; i < 60; ++i) ASSERT_FALSE(reminder.tick({sync}));
  // Its end passed: the record of the offer goes.
  reminder.utc = kTen + 30min;
  // Dropping the record is not reported as a change, since the suggestion itself had gone long
  // before.
  EXPECT_FALSE(reminder.tick({}));
  EXPECT_TRUE(reminder.detection.offered_calendar_events.empty());
}

// In each block the condition holds for the first tick only and has ended by the second. A meeting
// still refused on that second tick was therefore written off by the first, not merely held back
// again.
TEST(CalendarReminder, ARecordingADetectedCallOrARecentMicrophonePromptPassTheMeetingOverForGood) {
  const auto sync = meeting("e1", kTen, kTen + 30min);
  {
    Reminder reminder(kTen);
    reminder.busy = DetectionBusy::Recording;
    EXPECT_FALSE(reminder.tick({sync}));
    reminder.busy = DetectionBusy::Idle;
    // Only the UTC clock jumps. At 10:20 the meeting still has ten minutes to run, so its end
    // cannot be what keeps it away.
    reminder.utc = kTen + 20min;
    EXPECT_FALSE(reminder.tick({sync}));
    EXPECT_FALSE(reminder.prompt());
  }
  {
    Reminder reminder(kTen);
    // The rules carry an account scope of their own; it is set to the 7 that the ticks pass, so
    // the activity belongs to the same account.
    reminder.detection.rules.account_scope = 7;
    reminder.detection.rules.activities["zoom:1"] = detection::AppActivity{"zoom", {}, reminder.now - 3s, {}, {}, {}, true,
                                                                             false, true, true};
    EXPECT_FALSE(reminder.tick({sync}));
    reminder.detection.rules.activities.clear();
    EXPECT_FALSE(reminder.tick({sync}));
  }
  {
    // A microphone prompt offered at 09:59:00.
    Reminder reminder(kTen);
    reminder.detection.last_microphone_offer = detection::ScopedOffer{7, reminder.now - 60s};
    EXPECT_FALSE(reminder.tick({sync}));
    // This tick comes 181 s after the microphone prompt: 60 s before the first tick, 1 s added by
    // that tick and 120 s here.
    reminder.now += 120s;
    EXPECT_FALSE(reminder.tick({sync}));
    EXPECT_FALSE(reminder.prompt());
  }
}

// Unlike DetectionBusy::Recording, neither a transition that was not taken nor DetectionBusy::Busy
// uses the meeting up. No record of an offer is left behind, so the first tick free of both still
// offers it.
TEST(CalendarReminder, AStartingRecordingOrABusyMeetingHoldsTheMeetingForTheNextTick) {
  const auto sync = meeting("e1", kTen, kTen + 30min);
  Reminder reminder(kTen);
  reminder.transition_taken = false;
  EXPECT_FALSE(reminder.tick({sync}));
  EXPECT_TRUE(reminder.detection.offered_calendar_events.empty());
  reminder.transition_taken = true;
  reminder.busy = DetectionBusy::Busy;
  EXPECT_FALSE(reminder.tick({sync}));
  reminder.busy = DetectionBusy::Idle;
  EXPECT_TRUE(reminder.tick({sync}));
  ASSERT_TRUE(reminder.prompt());
  EXPECT_EQ(reminder.prompt()->event_id, "e1");
}

TEST(CalendarReminder, OfTwoMeetingsAtOnceTheEarlierIsOfferedAndTheOtherNever) {
  Reminder reminder(kTen + 10min);
  const auto later = meeting("later", kTen + 5min, kTen + 30min, CalendarProvider::Google);
  const auto earlier = meeting("earlier", kTen, kTen + 30min);
  // The later meeting is listed first, so the choice follows the start time and not the position
  // in the list. Both ids are recorded by this one tick, which is what keeps "later" away once
  // "earlier" has gone.
  ASSERT_TRUE(reminder.tick({later, earlier}));
  EXPECT_EQ(reminder.prompt()->event_id, "earlier");
  EXPECT_EQ(reminder.detection.offered_calendar_events.size(), 2u);
  // The offered meeting no longer in progress: its suggestion goes, and the other stays passed over.
  EXPECT_TRUE(reminder.tick({later}));
  EXPECT_FALSE(reminder.prompt());
  EXPECT_FALSE(reminder.tick({later}));
}

// The refusals run first and against the same slot, because a successful take empties it. After
// each one the suggestion must still be there unchanged, so a wrong request cannot cost the user
// the right one.
TEST(CalendarReminder, ASuggestionIsTakenOnlyForItsAccountItsIdWhileItLastsAndItsMeetingGoesOn) {
  Reminder reminder(kTen);
  const auto sync = meeting("e1", kTen, kTen + 30min);
  ASSERT_TRUE(reminder.tick({sync}));
  const auto shown = *reminder.prompt();
  // The monotonic time of the tick that made the offer, from which the 30 s lifetime counts: 31 s
  // later is refused, 29 s later still succeeds.
  const auto offered = reminder.now - 1s;
  const struct {
    const char* name;
    detection::AccountScope scope;
    std::string id;
    detection::Instant at;
    std::vector<CalendarReminderCandidate> current;
  } refused[] = {
      {"another account", 8, shown.id, offered, {sync}},
      {"another id", 7, "other", offered, {sync}},
      {"31 s later", 7, shown.id, offered + 31s, {sync}},
      {"its meeting over", 7, shown.id, offered, {}},
      {"its meeting moved", 7, shown.id, offered, {meeting("e1", kTen + 1min, kTen + 30min)}},
  };
  // A matching event id is not enough: "its meeting moved" keeps "e1" but starts at 10:01 and is
  // refused, so the current candidate must also agree on its times.
  for (const auto& c : refused) {
    EXPECT_FALSE(detection::take_calendar_prompt(reminder.detection.calendar_prompt, c.scope, c.id, c.at, c.current))
        << c.name;
    EXPECT_EQ(reminder.prompt(), shown) << c.name;
  }
  EXPECT_EQ(detection::take_calendar_prompt(reminder.detection.calendar_prompt, 7, shown.id, offered + 29s, {sync}), shown);
  EXPECT_FALSE(reminder.prompt());
}

// A meeting counts from its start up to but not including its end: "ended" stops at exactly 10:00
// and is left out, while "blank" starts at exactly 10:00 and is in. "soon" begins one second too
// late.
TEST(CalendarReminder, TheConnectedCalendarsTimedMeetingsInProgressAreTheCandidates) {
  calendars::CalendarIntegrations integrations(calendars::NotConfigured{}, calendars::NotConfigured{}, nullptr);
  const auto timed = [](std::string id, std::optional<std::string> title, core::SystemTime start, core::SystemTime end) {
    return calendars::CalendarEvent{std::move(id), std::move(title), calendars::TimedSpan{{start}, {end}}, {}, {}};
  };
  const std::chrono::year_month_day day{std::chrono::year(2024), std::chrono::month(10), std::chrono::day(1)};
  auto outlook = calendars::new_calendar_connection("r", integrations.now());
  outlook.events = {timed("ended", "Done", kTen - 1h, kTen),
                    timed("sync", "  Weekly sync \n", kTen - 5min, kTen + 25min),
                    calendars::CalendarEvent{"all-day", "Offsite", calendars::AllDaySpan{day, day}, {}, {}},
                    timed("soon", "Later", kTen + 1s, kTen + 1h),
                    timed("blank", "   ", kTen, kTen + 1h)};
  auto google = calendars::new_calendar_connection("r", integrations.now());
  google.events = {timed("g1", std::nullopt, kTen - 1min, kTen + 1min)};
  integrations.slot(calendars::CalendarProvider::Outlook).state = outlook;
  integrations.slot(calendars::CalendarProvider::Google).state = google;

  // Google's events come before Outlook's, each in stored order, rather than all by start: "g1"
  // from 09:59 precedes "sync" from 09:55. Titles are trimmed at both ends, and one made only of
  // spaces becomes no title, like Google's missing one.
  EXPECT_EQ(calendar_reminder_candidates(integrations, kTen),
            (std::vector<CalendarReminderCandidate>{
                {"g1", std::nullopt, CalendarProvider::Google, kTen - 1min, kTen + 1min},
                {"sync", "Weekly sync", CalendarProvider::Outlook, kTen - 5min, kTen + 25min},
                {"blank", std::nullopt, CalendarProvider::Outlook, kTen, kTen + 1h}}));
  integrations.slot(calendars::CalendarProvider::Google).state = calendars::Disconnected{};
  EXPECT_EQ(calendar_reminder_candidates(integrations, kTen).size(), 2u);
}

}  // namespace calendar_reminders_test
}  // namespace quorvil::detection_commands
