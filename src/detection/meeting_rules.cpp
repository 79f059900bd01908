/*
 * Turns samples of audio processes into at most one microphone prompt at a time. An evaluation
 * runs in a fixed order: a stall or a missing sample is dealt with first, then `follow` updates
 * the activities from the records, calls unseen for too long end, the standing prompt is checked,
 * and only then may `offer` set a new one. An activity's `handled` flag keeps its call from being
 * offered twice, and `prompt_key` ties the prompt to its activity. After an evaluation that
 * settled, `meeting_rules_repeat` can stand in for the next one by moving the moments seen.
 */
#include "detection/meeting_rules.h"

#include <algorithm>
#include <utility>

#include "core/ids.h"
#include "core/log.h"
#include "detection/meeting_apps.h"
#include "detection/meeting_titles.h"

namespace quorvil::detection {
namespace {

constexpr std::string_view kRulesTarget = "quorvil::detection";

using Duration = std::chrono::steady_clock::duration;

// A `now` before `since` counts as no time passed.
Duration elapsed(Instant since, Instant now) { return now > since ? now - since : Duration::zero(); }

bool app_disabled(const MeetingDetectionPreferences& preferences, std::string_view app_id) {
  return std::ranges::find(preferences.disabled_apps, app_id) != preferences.disabled_apps.end();
}

// Only the evidence for an offer goes; `last_seen` stays, so the hold that ends the call runs on.
void clear_clocks(AppActivity& activity) {
  activity.input_since.reset();
  activity.duplex_since.reset();
}

// The prompt's call may be offered again; the prompt goes.
void rearm_prompt(MeetingRulesState& rules) {
  if (!rules.prompt) return;
  if (rules.prompt_key) {
    auto found = rules.activities.find(*rules.prompt_key);
    if (found != rules.activities.end()) {
      found->second.handled = false;
      // Without this the old evidence could bring the prompt back at once; the call has to confirm
      // itself afresh.
      clear_clocks(found->second);
    }
  }
  clear_microphone_prompt(rules);
}

// Ticks stalled (the machine slept, or the loop could not run): nothing measured across the
// gap counts.
void restart_after_gap(MeetingRulesState& rules, Instant now) {
  // Moving the moments to `now` keeps the stall out of the hold: after 60 s asleep, a native call
  // missing from the first sample would otherwise end there and then.
  for (auto& [key, activity] : rules.activities) {
    clear_clocks(activity);
    activity.last_seen = now;
    activity.last_input_seen = now;
  }
  rearm_prompt(rules);
}

// Nothing observed: calls neither end nor gather evidence.
void hold_without_sample(MeetingRulesState& rules, Instant now, bool suppressed) {
  if (!rules.observation_missing_since) rules.observation_missing_since = now;
  for (auto& [key, activity] : rules.activities) {
    if (suppressed) activity.handled = true;
    clear_clocks(activity);
    activity.last_seen = now;
    activity.last_input_seen = now;
  }
  // The first tick without a sample only starts this clock: the prompt still stands after 1.5 s
  // and goes at 2 s, leaving its call free to be offered again.
  if (elapsed(*rules.observation_missing_since, now) >= kObservationLoss) rearm_prompt(rules);
}

enum class Mode { Normal, OutputOnly };

struct Evidence {
  bool duplex = false;
  bool microphone_only = false;
};

// With microphone and sound both in use, a meeting app gives duplex evidence (250 ms to confirm).
// A browser on a meeting page gets neither flag: it waits the full second of the microphone clock,
// yet its prompt is of the Meeting kind. Other apps, and a microphone without sound, count as
// microphone only.
Evidence evidence_of(Mode mode, const MeetingAppProcess& process, const MeetingAppDefinition& app,
                     bool meeting_title) {
  const bool browser_meeting = app.kind == MeetingAppKind::Browser && meeting_title;
  if (mode == Mode::OutputOnly) return {false, !browser_meeting};
  if (!process.running_output) return {false, true};
  if (app.kind == MeetingAppKind::Meeting) return {true, false};
  return {false, !browser_meeting};
}

// The first window title of a meeting page, in list order.
std::optional<std::string_view> meeting_title_app(const MeetingAppProcess& process) {
  for (const auto& title : process.window_titles) {
    if (auto app = meeting_app_for_window_title(title)) return app;
  }
  return std::nullopt;
}

// One record of the sample; answers the activity it updated, or null when it was skipped.
const AppActivity* follow(MeetingRulesState& rules, Instant now, const MeetingAppProcess& process, bool suppressed,
                          const MeetingDetectionPreferences& preferences) {
  const auto* app = meeting_app_for_process(process.bundle_id);
  if (app == nullptr) return nullptr;
  const bool browser = app->kind == MeetingAppKind::Browser;
  const auto title_app = browser ? meeting_title_app(process) : std::nullopt;
  auto existing = rules.activities.find(process.key);
  const bool exists = existing != rules.activities.end();
  const bool handled = exists && existing->second.handled;
  // A handled call keeps the id it was handled under, whatever its window shows later. Otherwise
  // the page wins over the browser: a browser showing "Weekly sync - Google Meet" is followed, and
  // can be disabled, as "google-meet".
  const std::string app_id = handled ? existing->second.app_id : std::string(title_app.value_or(app->id));
  const bool disabled = suppressed || app_disabled(preferences, app_id);

  Mode mode = Mode::Normal;
  if (!process.running_input) {
    // A muted call is kept only if it was already handled and still plays sound, for less than 30
    // s since its microphone was last seen in use. `handled` implies that the entry exists, so
    // testing it first is what makes reading `existing` valid.
    if (!process.running_output || !handled || elapsed(existing->second.last_input_seen, now) >= kMutedCallGrace) {
      return nullptr;
    }
    mode = Mode::OutputOnly;
  }
  const Evidence evidence = evidence_of(mode, process, *app, title_app.has_value());

  if (!exists) {
    AppActivity fresh;
    fresh.app_id = app_id;
    fresh.hold = browser ? Duration(kBrowserHold) : Duration(kNativeHold);
    fresh.last_seen = now;
    fresh.last_input_seen = now;
    fresh.native_app = !browser;
    fresh.microphone_only = evidence.microphone_only;
    // A call that begins while suppressed or disabled is passed over for good: lifting the
    // suppression halfway does not offer it.
    fresh.handled = disabled;
    existing = rules.activities.emplace(process.key, std::move(fresh)).first;
  }
  auto& activity = existing->second;
  if (activity.handled) {
    activity.last_seen = now;
    // Must not move while muted, or the 30 s grace would never run out.
    if (mode == Mode::Normal) activity.last_input_seen = now;
    return &activity;
  }
  // Has to be read before `last_seen` moves below. Ticks 2 s apart are no stall by `kTickGap`, but
  // they still break the evidence.
  if (elapsed(activity.last_seen, now) > kActivityGap) clear_clocks(activity);
  if (mode == Mode::Normal) {
    if (!activity.input_since) activity.input_since = now;
  } else {
    activity.input_since.reset();
  }
  // One sample without duplex evidence restarts that clock, while the microphone clock keeps
  // running.
  if (!evidence.duplex) {
    activity.duplex_since.reset();
  } else if (!activity.duplex_since) {
    activity.duplex_since = now;
  }
  activity.microphone_only = evidence.microphone_only;
  activity.app_id = app_id;
  activity.last_seen = now;
  if (mode == Mode::Normal) activity.last_input_seen = now;
  if (disabled) activity.handled = true;
  return &activity;
}

// Erasing the entry is what rearms the call, since the same key then starts as a new activity. A
// native call last seen at 10 s is kept at 11.9 s and goes at 12 s; a browser's goes at 30 s.
void end_calls(MeetingRulesState& rules, Instant now) {
  std::erase_if(rules.activities, [&](const auto& entry) {
    const auto& activity = entry.second;
    if (elapsed(activity.last_seen, now) < activity.hold) return false;
    core::log::info(kRulesTarget, "Meeting call ended; reminder rearmed", {{"app_id", activity.app_id}});
    return true;
  });
}

// Compares addresses, not contents. This works because map entries stay in place when `follow`
// adds others.
bool was_seen(const std::vector<const AppActivity*>& seen, const AppActivity& activity) {
  return std::ranges::find(seen, &activity) != seen.end();
}

// Offers the first confirmed call in key order and stops; the others stay unhandled and wait for
// the prompt to go. With both clocks started at 10 s, a duplex call qualifies at 10.25 s and one
// with the microphone alone at 11 s.
void offer(MeetingRulesState& rules, Instant now, const std::vector<const AppActivity*>& seen) {
  for (auto& [key, activity] : rules.activities) {
    if (activity.handled || !was_seen(seen, activity)) continue;
    const bool duplex = activity.duplex_since && elapsed(*activity.duplex_since, now) >= kDuplexConfirmation;
    const bool microphone = activity.input_since && elapsed(*activity.input_since, now) >= kMicrophoneConfirmation;
    if (!duplex && !microphone) continue;
    activity.handled = true;
    const Instant since = duplex ? *activity.duplex_since : *activity.input_since;
    const auto confirmation_ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed(since, now)).count();
    core::log::info(kRulesTarget, "Meeting reminder offered",
                    {{"app_id", activity.app_id},
                     {"evidence", duplex ? "duplex" : "microphone"},
                     {"confirmation_ms", static_cast<std::int64_t>(confirmation_ms)}});
    rules.prompt = MicrophonePrompt{core::new_uuid(), activity.app_id, prompt_app_name(activity.app_id),
                                    activity.microphone_only ? PromptKind::Microphone : PromptKind::Meeting};
    rules.prompt_key = key;
    return;
  }
}

// The prompt goes when its call is gone, was not seen now, or its app is now disabled.
void check_prompt(MeetingRulesState& rules, Instant now, const MeetingDetectionPreferences& preferences) {
  if (!rules.prompt) return;
  auto found = rules.prompt_key ? rules.activities.find(*rules.prompt_key) : rules.activities.end();
  // `follow` stamps the very same `now`, so equality means "in this sample". A single sample
  // without the call drops the prompt, but the call stays handled and is not offered again if it
  // returns within its hold.
  if (found == rules.activities.end() || found->second.last_seen != now ||
      app_disabled(preferences, rules.prompt->app_id)) {
    clear_microphone_prompt(rules);
  }
}

// Each call followed was seen now with its microphone in use, and was offered or passed
// over, or waits while a prompt is shown: no clock of the rules can come due.
bool settled(const MeetingRulesState& rules, Instant now) {
  return std::ranges::all_of(rules.activities, [&](const auto& entry) {
    const auto& activity = entry.second;
    // A muted call keeps the rules unsettled, because its grace still has to run out. With no
    // calls at all the answer is true.
    return (activity.handled || rules.prompt) && activity.last_seen == now && activity.last_input_seen == now;
  });
}

}  // namespace

void meeting_rules_evaluate(MeetingRulesState& rules, Instant now, const std::vector<MeetingAppProcess>* sample,
                            bool suppressed, const MeetingDetectionPreferences& preferences) {
  const auto previous = std::exchange(rules.last_evaluated_at, now);
  // Set first, so that the early returns below leave `meeting_rules_repeat` refusing.
  rules.settled = false;
  if (!preferences.enabled) {
    // Forgets handled calls too: once detection is enabled again, a call still under way counts as
    // new and can be offered.
    rules.activities.clear();
    clear_microphone_prompt(rules);
    return;
  }
  // Has to come before the gap and missing-sample steps: they rearm the call of a standing prompt,
  // and a suppressed call must stay handled.
  if (suppressed) clear_microphone_prompt(rules);
  if (previous && elapsed(*previous, now) > kTickGap) restart_after_gap(rules, now);
  if (sample == nullptr) {
    hold_without_sample(rules, now, suppressed);
    return;
  }
  rules.observation_missing_since.reset();
  std::vector<const AppActivity*> seen;
  seen.reserve(sample->size());
  for (const auto& process : *sample) {
    if (const auto* activity = follow(rules, now, process, suppressed, preferences)) seen.push_back(activity);
  }
  for (auto& [key, activity] : rules.activities) {
    // Confirmation needs the call in every sample; missing one starts it over.
    if (!activity.handled && !was_seen(seen, activity)) clear_clocks(activity);
  }
  // A call seen now is never ended now, and ending others moves no entry: `seen` stays good.
  end_calls(rules, now);
  if (suppressed) {
    clear_microphone_prompt(rules);
  } else {
    // Checked after calls have ended and before offering, so a prompt dropped here makes room for
    // a waiting call in the same evaluation.
    check_prompt(rules, now, preferences);
    if (!rules.prompt) offer(rules, now, seen);
  }
  rules.settled = settled(rules, now);
}

bool meeting_rules_repeat(MeetingRulesState& rules, Instant now) {
  // The gap is tested here as well, because moving `last_evaluated_at` across a stall would hide
  // it from the next evaluation.
  if (!rules.settled || !rules.last_evaluated_at || elapsed(*rules.last_evaluated_at, now) > kTickGap) return false;
  // A call that waited while a prompt was shown is offered once the prompt has gone.
  if (!rules.prompt && std::ranges::any_of(rules.activities, [](const auto& entry) { return !entry.second.handled; })) {
    return false;
  }
  rules.last_evaluated_at = now;
  for (auto& [key, activity] : rules.activities) activity.last_seen = activity.last_input_seen = now;
  return true;
}

bool prompt_activity_recent(const MeetingRulesState& rules, Instant now) {
  if (!rules.prompt || !rules.prompt_key) return false;
  auto found = rules.activities.find(*rules.prompt_key);
  return found != rules.activities.end() && elapsed(found->second.last_seen, now) < kPromptRecency;
}

DetectedApp detected_native_app(const MeetingRulesState& rules, Instant now) {
  if (!rules.prompt || rules.prompt->kind == PromptKind::Microphone || !prompt_activity_recent(rules, now)) {
    return {};
  }
  // The entry is known to exist: `prompt_activity_recent` has just found it under this key.
  if (rules.activities.find(*rules.prompt_key)->second.native_app) {
    return {DetectedAppKind::Native, rules.prompt->app_id};
  }
  return {DetectedAppKind::Browser, {}};
}

std::string prompt_app_name(std::string_view app_id) {
  if (app_id == "google-meet") return "Google Meet";
  if (app_id == safari_meeting_app().id) return safari_meeting_app().display_name;
  const auto* row = meeting_app_by_id(app_id);
  return row != nullptr ? row->display_name : "Meeting app";
}

void clear_microphone_prompt(MeetingRulesState& rules) {
  rules.prompt.reset();
  rules.prompt_key.reset();
}

bool adopt_account_scope(MeetingRulesState& rules, std::optional<AccountScope> scope) {
  if (rules.account_scope == scope) return false;
  rules = MeetingRulesState{};
  // Set after the reset, which wipes the scope along with the rest.
  rules.account_scope = scope;
  return true;
}

void mark_prompt_offered(MeetingRulesState& rules) {
  if (!rules.prompt_key) return;
  auto found = rules.activities.find(*rules.prompt_key);
  // Outlives the prompt: the calendar reminder reads this flag to stay away while the call goes
  // on.
  if (found != rules.activities.end()) found->second.offered = true;
}

}  // namespace quorvil::detection
