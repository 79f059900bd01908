// The native import case's steps as its fixture command judges them: the step names the driver
// sends, the observation it sends with each, the phase of each case step, and the rule that
// moves the case one step forward when what the page shows agrees with what the native side
// recorded.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/record.h"
#include "sealed_case/ui_check_state.h"

namespace quorvil::selfcheck::native_import {

enum class NativeImportStep : std::uint8_t {
  Ready,
  Picker,
  Cancelled,
  ChatDrop,
  WidgetDrop,
  Multiselect,
  Sent,
  Reloaded,
  Finish,
  Fail,
};

inline constexpr std::array<std::string_view, 10> kNativeImportStepNames = {
    "ready", "picker", "cancelled", "chat_drop", "widget_drop", "multiselect", "sent", "reloaded", "finish", "fail"};

constexpr auto json_variants(NativeImportStep) {
  core::EnumSpec<NativeImportStep, kNativeImportStepNames.size()> wire{"NativeImportStep", {}};
  for (std::size_t i = 0; i < kNativeImportStepNames.size(); ++i)
    wire.variants[i] = {static_cast<NativeImportStep>(i), kNativeImportStepNames[i]};
  return wire;
}

// What the driver sees in the chat window when it reports a step.
struct NativeImportSnapshot {
  bool pending_matches = false;
  std::uint64_t pending_count = 0;
  bool sent_matches = false;
  std::uint64_t sent_count = 0;
  bool assistant_ack = false;
  bool composer_ready = false;
  bool error_visible = false;

  bool operator==(const NativeImportSnapshot&) const = default;
  static constexpr auto fields() {
    using R = NativeImportSnapshot;
    return core::record<R>("NativeImportSnapshot", core::field("pendingMatches", &R::pending_matches),
                           core::field("pendingCount", &R::pending_count), core::field("sentMatches", &R::sent_matches),
                           core::field("sentCount", &R::sent_count), core::field("assistantAck", &R::assistant_ack),
                           core::field("composerReady", &R::composer_ready),
                           core::field("errorVisible", &R::error_visible));
  }
};

// The step a readback takes the case up at: the reload of the first process's meeting.
inline constexpr std::uint64_t kReadbackStep = 7;

// Above it a card count is refused.
inline constexpr std::uint64_t kDomCountLimit = 20;

// "native_preparing" (0) to "native_ready_to_finish" (8 and above).
std::string_view native_phase_name(std::uint64_t step);

// What the native side proved for `sent` and `reloaded` before the step is judged.
struct ObservationProofs {
  bool chat_turn_ok = false;     // the chat turn's record of the request
  bool chat_history_ok = false;  // the meeting's stored chat
  bool inputs_unchanged = false; // the inputs against their snapshot
  std::uint32_t process_id = 0;  // this process
  std::optional<std::uint32_t> recorded_process_id;  // the first process's, in a readback
};

// One of the observation steps (`picker` to `reloaded`): accepted (the case one step further,
// its phase set) when the case waits for it and the page and the record agree; a step the case
// does not wait for is not accepted and changes nothing. The caller writes the report. Code:
// "native_import_observation_failed" (an error shown, or an unexpected event recorded).
core::Result<bool> accept_observation(sealed_case::UiCheckState& state, NativeImportStep step,
                                      const NativeImportSnapshot& observed, const ObservationProofs& proofs);

}  // namespace quorvil::selfcheck::native_import
