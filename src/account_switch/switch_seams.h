// What the account switch winds down in other parts of the program, each reached through an
// interface registered as managed state by the part that owns it. A part that registers none
// has nothing to wind down: no chat turn runs, no detection prompt or screen-context capture
// is pending, no calendar connection is in progress.
#pragma once

#include "core/runtime.h"

namespace quorvil::account_switch {

// The chat-turn registry (the chat's ChatCancelState) as the busy check asks it: whether at
// least one chat turn runs; it looks and changes nothing.
class ChatTurnRegistry {
 public:
  virtual ~ChatTurnRegistry() = default;
  virtual core::Task<bool> any_turn_running() = 0;
};

// Clears the pending meeting-detection prompts and publishes the new detection snapshot.
class MeetingDetectionReset {
 public:
  virtual ~MeetingDetectionReset() = default;
  virtual void reset_meeting_detection_state() = 0;
};

// Finishes the running screen-context capture session, if any.
class ScreenContextStop {
 public:
  virtual ~ScreenContextStop() = default;
  virtual void stop_active_screen_context() = 0;
};

// The calendar connection flows: cancels and resets both providers' connection attempts.
class CalendarIntegrations {
 public:
  virtual ~CalendarIntegrations() = default;
  virtual void reset_calendar_connection_flows() = 0;
};

}  // namespace quorvil::account_switch
