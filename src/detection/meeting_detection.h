// The state of meeting detection, once for the program: the reminder rules, whether the
// latest sample could be used, the calendar reminder with the offers made, and the
// suggestion whose recording is being started. Four independent locks, each held only for
// a short step that never waits; the rules lock comes before the calendar and start locks,
// the availability lock is taken alone.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <variant>

#include "core/clock.h"
#include "core/record.h"
#include "detection/meeting_rules.h"

namespace quorvil::detection {

enum class CalendarProvider : std::uint8_t { Google, Outlook };
// As a command argument: "google" or "outlook", or a map of that one key to null.
constexpr auto json_variants(CalendarProvider) {
  return core::variants<CalendarProvider>("CalendarProvider",
                                          {{CalendarProvider::Google, "google"}, {CalendarProvider::Outlook, "outlook"}});
}

// A calendar meeting under way, on offer.
struct CalendarPrompt {
  std::string event_id;
  core::SystemTime start;
  CalendarProvider provider = CalendarProvider::Google;
  // A random UUID, hyphenated, lower case.
  std::string id;
  std::optional<std::string> title;
  // The meeting had begun at least 30 s before the offer.
  bool in_progress = false;
  Instant expires_at;
  AccountScope account_scope = 0;
  bool operator==(const CalendarPrompt&) const = default;
};

// When an offer was made, and for which account.
struct ScopedOffer {
  AccountScope account_scope = 0;
  Instant at;
};

// A calendar meeting offered or passed over: account, provider, event id and start.
using CalendarEventKey = std::tuple<AccountScope, CalendarProvider, std::string, core::SystemTime>;

// The suggestion whose recording is being started: a copy of either prompt.
using SuggestionPrompt = std::variant<MicrophonePrompt, CalendarPrompt>;

// The suggestion's id, whichever its kind.
const std::string& suggestion_id(const SuggestionPrompt& prompt);

struct MeetingDetection {
  std::mutex rules_mutex;
  MeetingRulesState rules;

  std::mutex availability_mutex;
  // The latest usable sample carried a process list.
  bool available = false;

  std::mutex calendar_mutex;
  std::optional<CalendarPrompt> calendar_prompt;
  std::optional<ScopedOffer> last_microphone_offer;
  std::optional<ScopedOffer> last_calendar_offer;
  // Each meeting's end; an entry goes once its end has passed.
  std::map<CalendarEventKey, core::SystemTime> offered_calendar_events;

  std::mutex start_mutex;
  std::optional<SuggestionPrompt> starting_prompt;
  bool start_failed = false;
};

}  // namespace quorvil::detection
