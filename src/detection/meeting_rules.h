// The reminder rules: from the audio samples of the meeting apps' processes they follow each
// call while it uses the microphone, offer to take notes of it once the evidence holds, offer
// each call once and re-arm when it ends. Pure state changes on an injected clock; the
// caller holds the rules lock of `MeetingDetection`.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "detection/audio_session_sample.h"
#include "host/meeting_detection_preferences.h"

namespace quorvil::detection {

// What the person chose for meeting detection (kept in the settings record).
using host::MeetingDetectionPreferences;

// Readings of the monotonic clock, which stands still while the machine sleeps.
using Instant = std::chrono::steady_clock::time_point;
// The signed-in account's user id.
using AccountScope = std::int64_t;

enum class PromptKind : std::uint8_t { Meeting, Microphone };

struct MicrophonePrompt {
  // A random UUID, hyphenated, lower case.
  std::string id;
  std::string app_id;
  std::string app_name;
  PromptKind kind = PromptKind::Meeting;
  bool operator==(const MicrophonePrompt&) const = default;
};

// One audio process being followed.
struct AppActivity {
  std::string app_id;
  std::chrono::steady_clock::duration hold{};
  Instant last_seen;
  Instant last_input_seen;
  std::optional<Instant> input_since;
  std::optional<Instant> duplex_since;
  // A recognised app that is not a browser.
  bool native_app = false;
  // The evidence does not tell a meeting: the prompt's kind is "microphone".
  bool microphone_only = false;
  // Offered, or passed over while busy or disabled: no offer until the call ends.
  bool handled = false;
  // A prompt of this call was let stand.
  bool offered = false;
};

struct MeetingRulesState {
  std::optional<AccountScope> account_scope;
  std::optional<MicrophonePrompt> prompt;
  std::optional<std::string> prompt_key;
  std::optional<Instant> observation_missing_since;
  std::optional<Instant> last_evaluated_at;
  // The last evaluation saw every call followed with its microphone in use, each offered,
  // passed over or waiting while a prompt is shown: the same sample evaluated again changes
  // nothing but the moments seen, as long as a waiting call's prompt stays.
  bool settled = false;
  // By process key, ascending byte order.
  std::map<std::string, AppActivity, std::less<>> activities;
};

inline constexpr std::chrono::seconds kTickGap{4};
inline constexpr std::chrono::seconds kObservationLoss{2};
inline constexpr std::chrono::milliseconds kActivityGap{1500};
inline constexpr std::chrono::milliseconds kDuplexConfirmation{250};
inline constexpr std::chrono::seconds kMicrophoneConfirmation{1};
inline constexpr std::chrono::seconds kMutedCallGrace{30};
inline constexpr std::chrono::seconds kNativeHold{2};
inline constexpr std::chrono::seconds kBrowserHold{20};
// How recently a prompt's call must have been seen to be taken or to name its app.
inline constexpr std::chrono::seconds kPromptRecency{4};

// One evaluation at `now`. `sample` is null when nothing was observed; `suppressed` when the
// person is busy or signed out, or a recording transition runs.
void meeting_rules_evaluate(MeetingRulesState& rules, Instant now, const std::vector<MeetingAppProcess>* sample,
                            bool suppressed, const MeetingDetectionPreferences& preferences);

// Evaluates at `now` again what the last evaluation saw, when it settled (nothing measured
// then can come due): only the moments seen move to `now`. False, with nothing changed, when
// it did not settle, the ticks stalled since, or a call waits and its prompt has gone (it is
// offered now): then the sample has to be evaluated.
bool meeting_rules_repeat(MeetingRulesState& rules, Instant now);

enum class DetectedAppKind : std::uint8_t { None, Native, Browser };

struct DetectedApp {
  DetectedAppKind kind = DetectedAppKind::None;
  // The native app's id; empty otherwise.
  std::string app_id;
  bool operator==(const DetectedApp&) const = default;
};

// Which meeting app the person is in: the prompt's native app, a browser meeting, or none
// when there is no meeting prompt or its call was last seen 4 s or more before `now`.
DetectedApp detected_native_app(const MeetingRulesState& rules, Instant now);

// The prompt's call exists and was seen less than 4 s before `now` (or after it).
bool prompt_activity_recent(const MeetingRulesState& rules, Instant now);

// "Google Meet", "Safari", the table's display name, or "Meeting app".
std::string prompt_app_name(std::string_view app_id);

// Clears the prompt and its key; the call stays handled.
void clear_microphone_prompt(MeetingRulesState& rules);

// Starts afresh when the state belongs to another account (or to one while none is signed
// in, or the other way round): no calls, no prompt, no clocks. True when it was reset.
bool adopt_account_scope(MeetingRulesState& rules, std::optional<AccountScope> scope);

// Marks the prompt's call as offered, once its prompt is let stand.
void mark_prompt_offered(MeetingRulesState& rules);

}  // namespace quorvil::detection
