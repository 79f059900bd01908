/*
 * Decides each tick whether the calendar prompt stays, goes or is newly set. The tick first reads
 * the call and start state to choose a mode, then `offer_candidates` applies it to the shared
 * calendar state. The map of offered events remembers meetings by account, provider, event and
 * start until they end, which keeps one from being offered twice. `take_calendar_prompt` later
 * removes the prompt from its slot.
 */
#include "detection/reminder_tick.h"

#include <algorithm>
#include <utility>

#include "core/ids.h"
#include "core/log.h"

namespace quorvil::detection {
namespace {

constexpr std::string_view kRemindersTarget = "quorvil::detection";

// Clear removes the prompt and lets current meetings count as passed over. Hold keeps a valid
// prompt and offers nothing new. Free may offer.
enum class ReminderMode { Clear, Hold, Free };

bool same_meeting(const CalendarPrompt& prompt, const CalendarReminderCandidate& candidate) {
  return prompt.provider == candidate.provider && prompt.event_id == candidate.event_id &&
         prompt.start == candidate.start;
}

bool among(const CalendarPrompt& prompt, const std::vector<CalendarReminderCandidate>& candidates) {
  return std::ranges::any_of(candidates, [&](const auto& candidate) { return same_meeting(prompt, candidate); });
}

// A detected call of this account: a microphone prompt, or an offered call seen within 4 s (one
// seen after `now` counts as recent).
bool call_going_on(const MeetingRulesState& rules, AccountScope scope, Instant now) {
  if (rules.account_scope != scope) return false;
  if (rules.prompt) return true;
  return std::ranges::any_of(rules.activities, [&](const auto& entry) {
    const auto& activity = entry.second;
    return activity.offered && (activity.last_seen > now || now - activity.last_seen < kPromptRecency);
  });
}

bool offer_candidates(MeetingDetection& detection, CalendarReminderTick& tick, ReminderMode mode) {
  std::lock_guard lock(detection.calendar_mutex);
  std::erase_if(detection.offered_calendar_events, [&](const auto& entry) { return entry.second <= tick.utc_now; });
  const auto& microphone = detection.last_microphone_offer;
  const bool blocked = mode == ReminderMode::Clear ||
                       (microphone && microphone->account_scope == tick.account_scope &&
                        tick.now - microphone->at < kMicrophoneOfferShield);
  auto& prompt = detection.calendar_prompt;
  bool changed = false;
  if (prompt && (prompt->account_scope != tick.account_scope || blocked || tick.now >= prompt->expires_at ||
                 !among(*prompt, tick.candidates))) {
    prompt.reset();
    changed = true;
  }
  // Returns before any meeting is recorded, so those held back can still be offered later. When
  // blocked, the loop below runs and records them as passed over.
  if (mode == ReminderMode::Hold && !blocked) return changed;

  std::ranges::stable_sort(tick.candidates, {}, &CalendarReminderCandidate::start);
  for (auto& candidate : tick.candidates) {
    const CalendarEventKey key{tick.account_scope, candidate.provider, candidate.event_id, candidate.start};
    // Also refreshes the end of a known meeting, so one that was extended is not forgotten early
    // and offered again.
    const bool fresh = detection.offered_calendar_events.insert_or_assign(key, candidate.end).second;
    // Only the earliest new meeting gets the prompt; others in the same tick are already recorded
    // and will not follow it.
    if (!fresh || blocked || prompt) continue;
    // Whole seconds are compared: 29.9 s counts as 29 and is not yet in progress.
    const bool in_progress =
        std::chrono::duration_cast<std::chrono::seconds>(tick.utc_now - candidate.start) >= kCalendarInProgressAfter;
    prompt = CalendarPrompt{candidate.event_id,   candidate.start, candidate.provider, core::new_uuid(),
                            std::move(candidate.title), in_progress, tick.now + kCalendarPromptLifetime,
                            tick.account_scope};
    detection.last_calendar_offer = ScopedOffer{tick.account_scope, tick.now};
    changed = true;
    core::log::info(kRemindersTarget, "Calendar meeting reminder offered", {{"in_progress", in_progress}});
  }
  return changed;
}

}  // namespace

bool run_calendar_reminder_tick(MeetingDetection& detection, CalendarReminderTick tick) {
  // Held to the end, so the answer about a detected call still holds when the prompt is set.
  std::lock_guard rules(detection.rules_mutex);
  const bool call = call_going_on(detection.rules, tick.account_scope, tick.now);
  bool starting = false;
  {
    std::lock_guard start(detection.start_mutex);
    starting = detection.starting_prompt.has_value();
  }
  ReminderMode mode = ReminderMode::Free;
  if (tick.busy == DetectionBusy::Recording || call) {
    mode = ReminderMode::Clear;
  } else if (!tick.candidates.empty() && (tick.busy == DetectionBusy::Busy || starting || !tick.transition_taken)) {
    mode = ReminderMode::Hold;
  }
  return offer_candidates(detection, tick, mode);
}

std::optional<CalendarPrompt> take_calendar_prompt(std::optional<CalendarPrompt>& slot, AccountScope scope,
                                                   const std::string& id, Instant now,
                                                   const std::vector<CalendarReminderCandidate>& current) {
  if (!slot || slot->account_scope != scope || slot->id != id || now >= slot->expires_at || !among(*slot, current)) {
    return std::nullopt;
  }
  // Emptying the slot means a second take of the same id gets nothing.
  return std::exchange(slot, std::nullopt);
}

}  // namespace quorvil::detection
