/*
 * Holds the handle of the current autosave task under a mutex, which starting, stopping and asking
 * for its state all take. Starting aborts the held task before spawning another; stopping takes
 * the handle out and waits for the task on its own.
 */
#include "live_transcription/transcript_autosave_state.h"

namespace quorvil::live_transcription {

TranscriptAutosaveState::~TranscriptAutosaveState() {
  if (m_task) m_task.abort();
}

void TranscriptAutosaveState::start_transcript_autosave(AutosaveSources sources,
                                                       std::chrono::steady_clock::duration period) {
  std::lock_guard lock(m_mutex);
  if (m_task) m_task.abort();
  m_task = core::JoinHandle<void>::spawn(run_transcript_autosave(std::move(sources), period));
}

core::Task<bool> TranscriptAutosaveState::stop_transcript_autosave() {
  core::JoinHandle<void> task;
  std::chrono::milliseconds wait{};
  {
    // Handle and wait time are taken under the lock, but the wait comes after its release: a slow
    // stop must not block a new start or running().
    std::lock_guard lock(m_mutex);
    task = std::move(m_task);
    m_task = {};
    wait = m_stop_wait;
  }
  // With no task held there is nothing to wait for, which counts as stopped.
  if (!task) co_return true;
  task.abort();
  // An abort that has not landed yet ends the task at its next wait; it is no longer held.
  co_return co_await task.wait_for(wait);
}

void TranscriptAutosaveState::set_stop_wait(std::chrono::milliseconds wait) {
  std::lock_guard lock(m_mutex);
  m_stop_wait = wait;
}

bool TranscriptAutosaveState::running() const {
  std::lock_guard lock(m_mutex);
  return m_task && !m_task.is_finished();
}

}  // namespace quorvil::live_transcription
