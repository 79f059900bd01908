#include "detection/detection_tick.h"

#include <utility>

namespace quorvil::detection {
namespace {

using storage::SessionState;

// The sample's processes when it is fresh: whole seconds of its age below 2, one stamped
// after `now` counting as fresh.
const std::vector<MeetingAppProcess>* fresh_processes(const std::optional<AudioSessionSnapshot>& snapshot,
                                                      Instant now) {
  if (!snapshot) return nullptr;
  if (snapshot->sampled_at < now &&
      std::chrono::duration_cast<std::chrono::seconds>(now - snapshot->sampled_at) >= kSampleLifetime) {
    return nullptr;
  }
  return snapshot->processes ? &*snapshot->processes : nullptr;
}

bool exchange_available(MeetingDetection& detection, bool available) {
  std::lock_guard lock(detection.availability_mutex);
  return std::exchange(detection.available, available);
}

// A new prompt stands unless a calendar reminder of this account was offered within 30 s.
void let_prompt_stand_or_withdraw(MeetingDetection& detection, AccountScope scope, Instant now) {
  std::lock_guard lock(detection.calendar_mutex);
  const auto& calendar = detection.last_calendar_offer;
  if (calendar && calendar->account_scope == scope && now - calendar->at < kCalendarOfferShield) {
    clear_microphone_prompt(detection.rules);
    return;
  }
  mark_prompt_offered(detection.rules);
  detection.last_microphone_offer = ScopedOffer{scope, now};
}

}  // namespace

DetectionBusy detection_busy_from(SessionState state, bool batch_retry_running, bool chat_running) {
  if (state == SessionState::Recording || state == SessionState::Paused) return DetectionBusy::Recording;
  if (state == SessionState::Processing || state == SessionState::Executing || batch_retry_running) {
    return DetectionBusy::Busy;
  }
  return chat_running ? DetectionBusy::Busy : DetectionBusy::Idle;
}

bool run_usable_tick(MeetingDetection& detection, const UsableTick& tick) {
  const auto* processes = fresh_processes(tick.snapshot, tick.now);
  const bool was_available = exchange_available(detection, processes != nullptr);
  std::lock_guard lock(detection.rules_mutex);
  auto& rules = detection.rules;
  const auto before = rules.prompt;
  adopt_account_scope(rules, tick.account_scope);
  const Instant rules_now = processes != nullptr ? tick.snapshot->observed_at : tick.now;
  const bool suppressed = tick.busy != DetectionBusy::Idle || !tick.account_scope || tick.transition_held;
  meeting_rules_evaluate(rules, rules_now, processes, suppressed, tick.preferences);
  if (tick.account_scope && rules.prompt && rules.prompt != before) {
    let_prompt_stand_or_withdraw(detection, *tick.account_scope, tick.now);
  }
  return rules.prompt != before || was_available != (processes != nullptr);
}

bool repeat_usable_tick(MeetingDetection& detection, Instant now, std::optional<AccountScope> account_scope) {
  std::lock_guard lock(detection.rules_mutex);
  return detection.rules.account_scope == account_scope && meeting_rules_repeat(detection.rules, now);
}

bool run_unusable_tick(MeetingDetection& detection, Instant now, const MeetingDetectionPreferences& preferences) {
  const bool was_available = exchange_available(detection, false);
  bool had_prompt = false;
  {
    std::lock_guard lock(detection.rules_mutex);
    had_prompt = detection.rules.prompt.has_value();
    meeting_rules_evaluate(detection.rules, now, nullptr, false, preferences);
  }
  return had_prompt || was_available;
}

}  // namespace quorvil::detection
