// The user actions a sealed self-check case admits one at a time, in a fixed order, and the
// ticket an admitted action carries until its command records the outcome.
#pragma once

#include <cstdint>
#include <optional>

#include "host/check_seam.h"

namespace quorvil::sealed_case {

// The product's guarded meeting actions, as its commands name them at the seam.
using SealedAction = host::MeetingAction;

// The step the whole-monitor case admits the action at; none for an action it always refuses.
constexpr std::optional<std::uint64_t> whole_monitor_step(SealedAction action) {
  switch (action) {
    case SealedAction::StartRecording:
      return 1;
    case SealedAction::EnableAiScreenshots:
      return 2;
    case SealedAction::ManualScreenshot:
      return 3;
    case SealedAction::FinishRecording:
      return 8;
    case SealedAction::LoadSession:
      return 9;
    case SealedAction::PauseRecording:
    case SealedAction::ResumeRecording:
    case SealedAction::DisableAiScreenshots:
      break;
  }
  return std::nullopt;
}

// The step the recording UI case admits the action at; none for an action it always refuses.
constexpr std::optional<std::uint64_t> recording_ui_step(SealedAction action) {
  switch (action) {
    case SealedAction::StartRecording:
      return 1;
    case SealedAction::EnableAiScreenshots:
      return 2;
    case SealedAction::ManualScreenshot:
      return 3;
    case SealedAction::PauseRecording:
      return 5;
    case SealedAction::ResumeRecording:
      return 7;
    case SealedAction::FinishRecording:
      return 9;
    case SealedAction::LoadSession:
      return 10;
    case SealedAction::DisableAiScreenshots:
      break;
  }
  return std::nullopt;
}

enum class SealedCase : std::uint8_t { WholeMonitor, RecordingUi };

struct SealedTicket {
  SealedCase which = SealedCase::WholeMonitor;
  std::uint64_t sequence = 0;
  SealedAction action = SealedAction::StartRecording;

  bool operator==(const SealedTicket&) const = default;
};

}  // namespace quorvil::sealed_case
