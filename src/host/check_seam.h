// The one way the product reaches its self-checks. The product declares here what a check may
// watch or refuse; the self-check layer implements it and the process entry installs that
// implementation once, before any command runs. Until then every hook gives the product's own
// answer: nothing is watched, nothing refused.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "core/error.h"

namespace quorvil::host {

// The sealed cases' guard of the meeting commands
// The user actions on a meeting that a check may refuse before the command acts and watch the
// outcome of after.
enum class MeetingAction : std::uint8_t {
  StartRecording,
  EnableAiScreenshots,
  ManualScreenshot,
  PauseRecording,
  ResumeRecording,
  FinishRecording,
  DisableAiScreenshots,
  LoadSession,
};

// What a check that admitted an action hands its command; the command only carries it back
// with the outcome.
struct ActionTicket {
  std::uint8_t holder = 0;
  std::uint64_t sequence = 0;
  MeetingAction action = MeetingAction::StartRecording;
};

class CheckSeam {
 public:
  virtual ~CheckSeam() = default;

  // The sealed cases' guard of the meeting commands
  // Asked before the command acts; `meeting` is the meeting it acts on (none for a start). A
  // refusal is the command's error as it is; a ticket is given back to `record_meeting_action`.
  // The product admits every action without a ticket.
  virtual core::Result<std::optional<ActionTicket>> guard_meeting_action(MeetingAction action,
                                                                        std::optional<std::string_view> meeting);
  // Told after the command acted; `meeting` is the meeting it ended with (for a start, the new
  // one). The product does nothing.
  virtual void record_meeting_action(const std::optional<ActionTicket>& ticket, std::optional<std::string_view> meeting,
                                     bool succeeded);
};

// The installed seam, or one whose hooks all give the product's own answer.
CheckSeam& check_seam();
// Once, by the process entry before any task runs; a second call replaces nothing.
void install_check_seam(std::unique_ptr<CheckSeam> seam);

}  // namespace quorvil::host
