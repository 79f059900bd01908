// The reminder rules on an injected clock: when a call is offered and on what evidence, how
// long a call lives, when an offer is re-armed, and which app the person is in.
#include "detection/meeting_rules.h"

#include <gtest/gtest.h>

#include "core/ids.h"
#include "support/log_capture.h"

namespace quorvil::detection {
namespace meeting_rules_test {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

// The key is the bundle id and the pid, for example "zoom:10", and it is what links the samples of
// one process to a single activity. Two processes of the same app therefore count as two calls.
MeetingAppProcess process(std::string bundle_id, int pid, bool input, bool output,
                          std::vector<std::string> titles = {}) {
  return {bundle_id + ":" + std::to_string(pid), bundle_id, std::move(titles), input, output};
}
// The fixed pids make the keys "zoom:10" and "chrome:20", which the tests use to look up the
// activities.
MeetingAppProcess zoom(bool input = true, bool output = true) { return process("zoom", 10, input, output); }
MeetingAppProcess chrome(std::vector<std::string> titles, bool input = true, bool output = true) {
  return process("chrome", 20, input, output, std::move(titles));
}

// The rules at instants counted in milliseconds from an origin.
class Rules {
 public:
  Rules() { preferences.enabled = true; }
  // The sample goes in by address because null has a meaning of its own: an empty vector says that
  // no meeting app was running, which can end a call, while null says that nothing could be
  // observed.
  void at(std::int64_t ms, const std::vector<MeetingAppProcess>& sample, bool suppressed = false) {
    meeting_rules_evaluate(state, instant(ms), &sample, suppressed, preferences);
  }
  void unobserved(std::int64_t ms, bool suppressed = false) {
    meeting_rules_evaluate(state, instant(ms), nullptr, suppressed, preferences);
  }
  // The same sample every 100 ms from `from` to `to`, both included.
  void every_tick(std::int64_t from, std::int64_t to, const std::vector<MeetingAppProcess>& sample,
                  bool suppressed = false) {
    // With steps of 100 ms, evidence that needs 250 ms is first seen complete at the tick 300 ms
    // after its start.
    for (auto ms = from; ms <= to; ms += 100) at(ms, sample, suppressed);
  }
  // The added hour keeps the instants of these tests apart from a default-constructed Instant.
  static Instant instant(std::int64_t ms) { return Instant{} + 1h + Ms(ms); }
  // Null when the rules do not follow the call. The pointer leads into the state's own container,
  // so look it up again after an evaluation, which may have removed the entry.
  const AppActivity* activity(const std::string& key) const {
    auto found = state.activities.find(key);
    return found == state.activities.end() ? nullptr : &found->second;
  }
  // A missing prompt becomes the text "none", so an expectation can fail with a readable message
  // instead of dereferencing an empty optional.
  std::string prompt_app() const { return state.prompt ? state.prompt->app_id : "none"; }

  MeetingRulesState state;
  MeetingDetectionPreferences preferences;
};

// The evidence clocks start with the first sample at 0 and the limits are inclusive: microphone
// and output together are enough at 250 ms but not at 249, the microphone alone at 1000 ms but not
// at 999. The kind of evidence also sets the kind of prompt.
TEST(MeetingRulesTest, ANativeAppIsOfferedOnDuplexOrMicrophoneEvidence) {
  const struct {
    bool output;
    std::int64_t quiet_until;  // still no prompt here
    std::int64_t offered_at;
    const char* evidence;
    PromptKind kind;
  } cases[] = {
      {true, 249, 250, "evidence=duplex confirmation_ms=250", PromptKind::Meeting},
      {false, 999, 1000, "evidence=microphone confirmation_ms=1000", PromptKind::Microphone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.evidence);
    testing::LogCapture logs;
    Rules rules;
    rules.at(0, {zoom(true, c.output)});
    rules.at(c.quiet_until, {zoom(true, c.output)});
    EXPECT_FALSE(rules.state.prompt);
    rules.at(c.offered_at, {zoom(true, c.output)});
    ASSERT_TRUE(rules.state.prompt);
    EXPECT_TRUE(core::canonical_uuid(rules.state.prompt->id) == rules.state.prompt->id);
    // A prompt's id is new each time, so the expected value borrows it and the comparison rests on
    // the other three fields.
    EXPECT_EQ(*rules.state.prompt, (MicrophonePrompt{rules.state.prompt->id, "zoom", "Zoom", c.kind}));
    EXPECT_EQ(rules.state.prompt_key, "zoom:10");
    EXPECT_TRUE(rules.activity("zoom:10")->handled);
    EXPECT_TRUE(logs.contains(std::string("Meeting reminder offered app_id=zoom ") + c.evidence));
  }
}

// The browser plays and records at once, yet nothing is offered up to 900 ms; were that taken as
// duplex evidence, the prompt would come at 300 ms. "Inbox" names no meeting, so the Meet title
// gives the prompt its app. Without a meeting page the prompt falls back to the browser's own id
// and to the microphone kind.
TEST(MeetingRulesTest, ABrowserIsNamedByItsMeetingPageAndNeverGivesDuplexEvidence) {
  const struct {
    std::vector<std::string> titles;
    const char* app_id;
    const char* app_name;
    PromptKind kind;
  } cases[] = {
      {{"Inbox", "Weekly sync - Google Meet", "Standup | Microsoft Teams"}, "google-meet", "Google Meet",
       PromptKind::Meeting},
      {{"Inbox"}, "browser-chrome", "Chrome", PromptKind::Microphone},
      {{}, "browser-chrome", "Chrome", PromptKind::Microphone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.app_id);
    Rules rules;
    rules.every_tick(0, 900, {chrome(c.titles)});
    EXPECT_FALSE(rules.state.prompt);
    rules.at(1000, {chrome(c.titles)});
    ASSERT_TRUE(rules.state.prompt);
    EXPECT_EQ(*rules.state.prompt, (MicrophonePrompt{rules.state.prompt->id, c.app_id, c.app_name, c.kind}));
    EXPECT_FALSE(rules.activity("chrome:20")->native_app);
  }
}

TEST(MeetingRulesTest, AProcessMissingLongerThanTheActivityGapRestartsItsClocks) {
  const std::vector<MeetingAppProcess> microphone = {zoom(true, false)};
  // The process is away for 1400 ms, which is within the gap, so its microphone clock still counts
  // from 0 and passes the 1000 ms it needs.
  Rules kept;
  kept.at(0, microphone);
  kept.at(1400, microphone);
  EXPECT_EQ(kept.prompt_app(), "zoom");

  Rules restarted;
  restarted.at(0, microphone);
  restarted.at(1600, microphone);
  EXPECT_EQ(restarted.prompt_app(), "none");
  // After 1600 ms the old start is given up and the clock begins at the new sample, which moves
  // the offer to 2600.
  EXPECT_EQ(restarted.activity("zoom:10")->input_since, Rules::instant(1600));
  restarted.at(2600, microphone);
  EXPECT_EQ(restarted.prompt_app(), "zoom");

  // A sample without it in between takes its clocks at once.
  Rules unseen;
  unseen.at(0, microphone);
  unseen.at(700, {});
  unseen.at(1400, microphone);
  EXPECT_EQ(unseen.prompt_app(), "none");
}

// The microphone is last seen at 1000. Output keeps the call fresh at 30500, which is 29500 ms
// later, but no longer at 31000, which is exactly 30 s later, so the last sighting stays at 30500.
// The hold runs from there: 2000 ms for the native app, which ends at 32500, and 20000 ms for the
// browser meeting, which ends at 50500.
TEST(MeetingRulesTest, AMutedCallLivesThirtySecondsAfterTheMicrophoneThenEndsAfterItsHold) {
  const struct {
    MeetingAppProcess call;
    std::int64_t hold_ms;
    const char* app_id;
  } cases[] = {{zoom(), 2000, "zoom"}, {chrome({"Daily - Google Meet"}), 20000, "google-meet"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call.key);
    testing::LogCapture logs;
    Rules rules;
    rules.every_tick(0, 1000, {c.call});
    ASSERT_TRUE(rules.state.prompt);
    clear_microphone_prompt(rules.state);  // dismissed
    auto muted = c.call;
    muted.running_input = false;
    // Output alone refreshes the call until 30 s after its microphone was last seen.
    for (std::int64_t ms = 1500; ms < 31000; ms += 500) rules.at(ms, {muted});
    EXPECT_EQ(rules.activity(c.call.key)->last_seen, Rules::instant(30500));
    rules.at(31000, {muted});
    EXPECT_EQ(rules.activity(c.call.key)->last_seen, Rules::instant(30500));
    // The last step falls 500 ms short of the hold, where the call must still be followed; the
    // evaluation after the loop lands exactly on the limit and removes it.
    for (std::int64_t ms = 31500; ms < 30500 + c.hold_ms; ms += 500) rules.at(ms, {muted});
    ASSERT_NE(rules.activity(c.call.key), nullptr);
    EXPECT_FALSE(logs.contains("Meeting call ended"));
    rules.at(30500 + c.hold_ms, {muted});
    EXPECT_EQ(rules.activity(c.call.key), nullptr);
    EXPECT_TRUE(logs.contains(std::string("Meeting call ended; reminder rearmed app_id=") + c.app_id));
  }
}

TEST(MeetingRulesTest, ACallPassedOverWhileBusyIsNotOfferedUntilItEnds) {
  Rules rules;
  // Suppressed evaluations still follow the call and mark it as handled, and that mark is what
  // keeps it quiet once the suppression ends.
  rules.every_tick(0, 2000, {zoom()}, /*suppressed=*/true);
  EXPECT_TRUE(rules.activity("zoom:10")->handled);
  rules.every_tick(2100, 5000, {zoom()});
  EXPECT_EQ(rules.prompt_app(), "none");
  // The call ends after its hold; the next one is a new call.
  rules.every_tick(5100, 7000, {});
  EXPECT_EQ(rules.activity("zoom:10"), nullptr);
  rules.every_tick(7100, 7400, {zoom()});
  EXPECT_EQ(rules.prompt_app(), "zoom");
}

TEST(MeetingRulesTest, DisablingAnAppClearsItsPromptAndKeepsTheCallHandled) {
  Rules rules;
  rules.every_tick(0, 300, {zoom()});
  ASSERT_EQ(rules.prompt_app(), "zoom");
  // Preferences are read at each evaluation, so the prompt goes at the next one. Enabling the app
  // again brings nothing back, because the call remains handled.
  rules.preferences.disabled_apps = {"zoom"};
  rules.at(400, {zoom()});
  EXPECT_EQ(rules.prompt_app(), "none");
  EXPECT_EQ(rules.state.prompt_key, std::nullopt);
  rules.preferences.disabled_apps = {};
  rules.every_tick(500, 2000, {zoom()});
  EXPECT_EQ(rules.prompt_app(), "none");
  EXPECT_TRUE(rules.activity("zoom:10")->handled);
  // A disabled app's new call is passed over from its start; the ids compare exactly.
  Rules disabled;
  // "Zoom" does not equal the id "zoom", so that call is still offered. "google-meet" is the id of
  // the page and not of the browser, and it is enough to pass over the call in Chrome.
  disabled.preferences.disabled_apps = {"Zoom", "google-meet"};
  disabled.every_tick(0, 1500, {zoom(), chrome({"Daily - Google Meet"})});
  EXPECT_EQ(disabled.prompt_app(), "zoom");
  EXPECT_TRUE(disabled.activity("chrome:20")->handled);
}

// There is one prompt at a time. The call that waits is not marked as handled and its evidence
// goes on counting, so it is offered at the first evaluation after the prompt is cleared. By 500
// both calls are handled and nothing is left to offer.
TEST(MeetingRulesTest, OfTwoCallsTheFirstByKeyIsOfferedAndTheOtherAfterItsPromptGoes) {
  Rules rules;
  const std::vector<MeetingAppProcess> both = {process("zoom", 30, true, true), process("zoom", 4, true, true)};
  rules.every_tick(0, 300, both);
  EXPECT_EQ(rules.state.prompt_key, "zoom:30");  // "zoom:30" < "zoom:4" byte by byte
  // Copied, because clearing the prompt destroys the id it holds.
  const auto first = rules.state.prompt->id;
  clear_microphone_prompt(rules.state);
  rules.at(400, both);
  EXPECT_EQ(rules.state.prompt_key, "zoom:4");
  EXPECT_NE(rules.state.prompt->id, first);
  clear_microphone_prompt(rules.state);
  rules.at(500, both);
  EXPECT_EQ(rules.prompt_app(), "none");
}

// The loss is measured from the first evaluation without a sample, at 400, and not from the last
// good sample at 300. A loss up to 2300 therefore keeps the prompt and one up to 2400 clears it.
TEST(MeetingRulesTest, LosingTheSampleForTwoSecondsClearsThePromptAndReArmsItsCall) {
  const struct {
    std::int64_t lost_ms;
    bool kept;
  } cases[] = {{1900, true}, {2000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lost_ms);
    Rules rules;
    rules.every_tick(0, 300, {zoom()});
    ASSERT_TRUE(rules.state.prompt);
    for (std::int64_t ms = 400; ms <= 400 + c.lost_ms; ms += 100) rules.unobserved(ms);
    EXPECT_EQ(rules.state.prompt.has_value(), c.kept);
    // Nothing observed: the call neither ends nor gathers evidence.
    ASSERT_NE(rules.activity("zoom:10"), nullptr);
    EXPECT_EQ(rules.activity("zoom:10")->handled, c.kept);
    // The evidence clock is dropped even when the prompt survives the loss, so time without a
    // sample never counts towards an offer.
    EXPECT_EQ(rules.activity("zoom:10")->duplex_since, std::nullopt);
  }
  // A re-armed call is offered again once its evidence holds anew.
  Rules rules;
  rules.every_tick(0, 300, {zoom()});
  const auto first = rules.state.prompt->id;
  for (std::int64_t ms = 400; ms <= 2400; ms += 100) rules.unobserved(ms);
  // The evidence starts again at 2500: at 2700 it is only 200 ms old, and at 2800 it has passed
  // the 250 ms it needs.
  rules.every_tick(2500, 2700, {zoom()});
  EXPECT_FALSE(rules.state.prompt);
  rules.at(2800, {zoom()});
  ASSERT_TRUE(rules.state.prompt);
  EXPECT_NE(rules.state.prompt->id, first);
}

// Four seconds exactly are still tolerated, and one millisecond more is a stall. The 4000 ms pause
// is longer than the 2000 ms hold of a native call, yet the call survives it because the sample
// that ends the pause contains it.
TEST(MeetingRulesTest, EvaluationsStalledOverFourSecondsReArmThePrompt) {
  const struct {
    std::int64_t stall_ms;
    bool kept;
  } cases[] = {{4000, true}, {4001, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stall_ms);
    Rules rules;
    rules.every_tick(0, 300, {zoom()});
    const auto first = rules.state.prompt->id;
    rules.at(300 + c.stall_ms, {zoom()});
    if (c.kept) {
      ASSERT_TRUE(rules.state.prompt);
      EXPECT_EQ(rules.state.prompt->id, first);
      continue;
    }
    // Nothing measured across the stall counts: the call is judged afresh.
    EXPECT_FALSE(rules.state.prompt);
    EXPECT_FALSE(rules.activity("zoom:10")->handled);
    // The clocks restarted at 4301, so the full 250 ms must pass again before the new prompt,
    // which has an id of its own.
    rules.at(300 + c.stall_ms + 250, {zoom()});
    ASSERT_TRUE(rules.state.prompt);
    EXPECT_NE(rules.state.prompt->id, first);
  }
}

TEST(MeetingRulesTest, SwitchingDetectionOffDropsEveryCall) {
  Rules rules;
  rules.every_tick(0, 300, {zoom(), chrome({})});
  rules.preferences.enabled = false;
  // Both calls are still in the sample, and the evaluation drops them all the same. No handled
  // mark outlives the switch.
  rules.at(400, {zoom(), chrome({})});
  EXPECT_FALSE(rules.state.prompt);
  EXPECT_EQ(rules.state.prompt_key, std::nullopt);
  EXPECT_TRUE(rules.state.activities.empty());
}

// At 5000 the call is missing and was last seen at 10000, an age of -5000 ms, which must not be
// taken for a hold that has run out. The samples at 4000 and 3000 also measure backwards, so the
// 1000 ms of microphone evidence is never reached.
TEST(MeetingRulesTest, AClockThatGoesBackRemovesNothingAndCountsNoTime) {
  Rules rules;
  rules.at(10000, {zoom(true, false)});
  rules.at(5000, {});
  ASSERT_NE(rules.activity("zoom:10"), nullptr);
  rules.at(4000, {zoom(true, false)});
  rules.at(3000, {zoom(true, false)});
  EXPECT_FALSE(rules.state.prompt);
}

// The call was last seen at 300 and counts as recent for less than 4000 ms: 3999 ms later it does,
// 4000 ms later it does not. An instant before the last sighting, such as 0, counts as recent too.
TEST(MeetingRulesTest, TheDetectedAppIsThePromptsNativeAppOrABrowserMeetingWhileItsCallIsRecent) {
  Rules native;
  native.every_tick(0, 300, {zoom()});
  EXPECT_EQ(detected_native_app(native.state, Rules::instant(300 + 3999)), (DetectedApp{DetectedAppKind::Native, "zoom"}));
  EXPECT_EQ(detected_native_app(native.state, Rules::instant(300 + 4000)), DetectedApp{});
  EXPECT_EQ(detected_native_app(native.state, Rules::instant(0)), (DetectedApp{DetectedAppKind::Native, "zoom"}));
  EXPECT_TRUE(prompt_activity_recent(native.state, Rules::instant(300 + 3999)));
  EXPECT_FALSE(prompt_activity_recent(native.state, Rules::instant(300 + 4000)));

  Rules browser;
  browser.every_tick(0, 1000, {chrome({"Weekly sync - Google Meet"})});
  // For a browser only the kind is told, and the app id stays empty.
  EXPECT_EQ(detected_native_app(browser.state, Rules::instant(1000)), (DetectedApp{DetectedAppKind::Browser, ""}));

  // A microphone prompt tells no meeting app.
  Rules microphone;
  microphone.every_tick(0, 1000, {zoom(true, false)});
  ASSERT_TRUE(microphone.state.prompt);
  EXPECT_EQ(detected_native_app(microphone.state, Rules::instant(1000)), DetectedApp{});
  EXPECT_EQ(detected_native_app(MeetingRulesState{}, Rules::instant(1000)), DetectedApp{});
}

// Everything the rules keep, for comparing two states.
auto kept(const MeetingRulesState& state) {
  std::vector<std::tuple<std::string, std::string, Instant, Instant, std::optional<Instant>, std::optional<Instant>,
                         bool, bool, bool, bool>>
      activities;
  for (const auto& [key, a] : state.activities) {
    activities.emplace_back(key, a.app_id, a.last_seen, a.last_input_seen, a.input_since, a.duplex_since, a.native_app,
                            a.microphone_only, a.handled, a.offered);
  }
  return std::tuple(state.account_scope, state.prompt, state.prompt_key, state.observation_missing_since,
                    state.last_evaluated_at, state.settled, activities);
}

// A repeat is a short cut for evaluating an unchanged sample. It takes neither sample, suppression
// nor preferences, so it can stand in only for an evaluation in which all three are as before.
// Each case starts both ways from copies of the same state and compares the results.
TEST(MeetingRulesTest, ARepeatOfASettledEvaluationLeavesWhatEvaluatingItAgainWould) {
  const std::vector<MeetingAppProcess> none;
  const std::vector<MeetingAppProcess> call = {zoom()};
  const std::vector<MeetingAppProcess> muted = {zoom(true, false)};
  const std::vector<MeetingAppProcess> output_only = {zoom(false, true)};
  const std::vector<MeetingAppProcess> meet = {chrome({"Weekly sync - Google Meet"})};
  const std::vector<MeetingAppProcess> two = {zoom(), process("zoom", 30, true, true)};
  const struct {
    const char* name;
    // Evaluated every 100 ms up to 3 s.
    const std::vector<MeetingAppProcess>* before;
    // Then once at 3 s, and again, or repeated, `after_ms` later.
    const std::vector<MeetingAppProcess>* last;
    bool suppressed;
    // The prompt is dismissed after the evaluation at 3 s.
    bool dismissed;
    std::int64_t after_ms;
    // The evaluation at 3 s settled; the one after is repeated.
    bool settled;
    // This can be false for a settled state. With the other call's prompt dismissed, a full
    // evaluation would offer the waiting call, and after 4001 ms it would re-arm the prompt, so in
    // both cases the repeat has to refuse.
    bool repeated;
  } cases[] = {
      {"a call offered", &call, &call, false, false, 100, true, true},
      {"a call offered and dismissed", &call, &call, false, true, 100, true, true},
      {"a call's microphone alone offered", &muted, &muted, false, false, 100, true, true},
      {"a browser meeting offered", &meet, &meet, false, false, 100, true, true},
      {"a call waiting while another is offered", &two, &two, false, false, 100, true, true},
      {"a call waiting, the other's prompt dismissed", &two, &two, false, true, 100, true, false},
      {"a call passed over while busy", &call, &call, true, false, 100, true, true},
      {"nothing followed", &none, &none, false, false, 100, true, true},
      {"a call new at the last sample", &none, &call, false, false, 100, false, false},
      {"a call's output alone", &call, &output_only, false, false, 100, false, false},
      {"a call gone from the sample", &call, &none, false, false, 100, false, false},
      {"a settled call after a 4 s pause", &call, &call, false, false, 4000, true, true},
      {"a settled call after ticks stalled", &call, &call, false, false, 4001, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rules rules;
    rules.every_tick(0, 2900, *c.before, c.suppressed);
    rules.at(3000, *c.last, c.suppressed);
    EXPECT_EQ(rules.state.settled, c.settled);
    // The dismissal comes after the evaluation has settled, so the settled flag knows nothing of
    // it and the repeat must notice the missing prompt itself.
    if (c.dismissed) clear_microphone_prompt(rules.state);
    auto evaluated = rules.state;
    meeting_rules_evaluate(evaluated, Rules::instant(3000 + c.after_ms), c.last, c.suppressed, rules.preferences);
    auto repeated = rules.state;
    EXPECT_EQ(meeting_rules_repeat(repeated, Rules::instant(3000 + c.after_ms)), c.repeated);
    // Refused, it changed nothing; done, it left what evaluating the sample again leaves.
    EXPECT_EQ(kept(repeated), kept(c.repeated ? evaluated : rules.state));
  }
  // Unobserved, no clock stands still.
  Rules unobserved;
  unobserved.every_tick(0, 300, call);
  unobserved.unobserved(400);
  EXPECT_FALSE(unobserved.state.settled);
  EXPECT_FALSE(meeting_rules_repeat(unobserved.state, Rules::instant(500)));
}

// Names come from the meeting pages, from Safari's separate record and from the table. Ids compare
// exactly, so "Zoom" is unknown and gets the general name.
TEST(MeetingRulesTest, PromptsNameTheirApp) {
  EXPECT_EQ(prompt_app_name("google-meet"), "Google Meet");
  EXPECT_EQ(prompt_app_name("browser-safari"), "Safari");
  EXPECT_EQ(prompt_app_name("browser-edge"), "Microsoft Edge");
  EXPECT_EQ(prompt_app_name("Zoom"), "Meeting app");
}

// The result tells whether the scope changed. A new state has no account, so adopting none changes
// nothing, and adopting 7 a second time leaves the prompt standing. Going from an account to none
// is a change as well.
TEST(MeetingRulesTest, AnotherAccountStartsTheRulesAfresh) {
  Rules rules;
  EXPECT_FALSE(adopt_account_scope(rules.state, std::nullopt));
  EXPECT_TRUE(adopt_account_scope(rules.state, 7));
  rules.every_tick(0, 300, {zoom()});
  mark_prompt_offered(rules.state);
  EXPECT_TRUE(rules.activity("zoom:10")->offered);
  EXPECT_FALSE(adopt_account_scope(rules.state, 7));
  EXPECT_TRUE(rules.state.prompt);
  EXPECT_TRUE(adopt_account_scope(rules.state, 8));
  EXPECT_FALSE(rules.state.prompt);
  EXPECT_TRUE(rules.state.activities.empty());
  // With the last evaluation forgotten, the new account's first one has no earlier instant from
  // which to measure a stall.
  EXPECT_EQ(rules.state.last_evaluated_at, std::nullopt);
  EXPECT_EQ(rules.state.account_scope, 8);
  EXPECT_TRUE(adopt_account_scope(rules.state, std::nullopt));
}

}  // namespace meeting_rules_test
}  // namespace quorvil::detection
