// The one autosave task of the application: started by the recording start and resume,
// stopped by pause, finish, cancel and capture failures.
#pragma once

#include <mutex>

#include "core/join_handle.h"
#include "live_transcription/transcript_autosave.h"

namespace quorvil::live_transcription {

class TranscriptAutosaveState {
 public:
  TranscriptAutosaveState() = default;
  TranscriptAutosaveState(const TranscriptAutosaveState&) = delete;
  TranscriptAutosaveState& operator=(const TranscriptAutosaveState&) = delete;
  // Aborts a task still running: it holds the capture's state (and with it the capture) and
  // the meeting store, and would go on saving after the application that started it ended.
  ~TranscriptAutosaveState();

  // Replaces (aborts) a running task; it looks at the lines once every `period`.
  void start_transcript_autosave(AutosaveSources sources,
                                 std::chrono::steady_clock::duration period = kAutosavePeriod);
  // Aborts the task and waits at most 2 seconds (`set_stop_wait`) for it to end; false when
  // it had not ended by then (it is given up either way).
  core::Task<bool> stop_transcript_autosave();
  void set_stop_wait(std::chrono::milliseconds wait);
  bool running() const;

 private:
  mutable std::mutex m_mutex;
  core::JoinHandle<void> m_task;
  std::chrono::milliseconds m_stop_wait{std::chrono::seconds(2)};
};

}  // namespace quorvil::live_transcription
