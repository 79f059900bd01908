// The guard every transcript line of the recorded meeting passes before delivery: a line that
// repeats recently finalised text is dropped, and a line with new speech refreshes the
// inactivity watchdog's activity time and dismisses its warning.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "live_transcription/transcript_text.h"

namespace quorvil::live_transcription {

// The watchdog's state as far as the guard reads and writes it, under the watchdog's one
// mutex. The watchdog owns the warning's details; the guard only takes it away.
struct TranscriptGuardState {
  using Instant = std::chrono::steady_clock::time_point;

  std::mutex mutex;
  std::optional<std::string> watched_session_id;
  std::optional<Instant> last_activity;
  bool open_warning = false;
  TranscriptHistory history;
  std::optional<std::string> last_key;
  std::uint64_t last_key_seq = 0;
  std::optional<std::string> activity_key;
  std::uint64_t activity_seq = 0;
  std::optional<std::uint64_t> last_remembered_seq;
  // Closes the inactivity warning window (the watchdog sets it when it is armed); called after
  // the mutex is released.
  std::function<void()> close_warning_window;
};

// Arming at the start or resumption of a recording; the history survives a pause of the same
// meeting.
void arm_transcript_guard(TranscriptGuardState& state, const std::string& session_id);
void disarm_transcript_guard(TranscriptGuardState& state);

// True when the line is to be delivered.
bool guard_transcript_line(TranscriptGuardState& state, std::string_view session_id, std::uint64_t seq,
                           std::string_view text, bool is_final);

}  // namespace quorvil::live_transcription
