#include "live_transcription/transcript_autosave_state.h"

namespace quorvil::live_transcription {

void TranscriptAutosaveState::start_transcript_autosave(AutosaveSources sources) {
  std::lock_guard lock(m_mutex);
  if (m_task) m_task.abort();
  m_task = core::JoinHandle<void>::spawn(run_transcript_autosave(std::move(sources)));
}

core::Task<void> TranscriptAutosaveState::stop_transcript_autosave() {
  core::JoinHandle<void> task;
  {
    std::lock_guard lock(m_mutex);
    task = std::move(m_task);
    m_task = {};
  }
  if (!task) co_return;
  task.abort();
  const bool ended = co_await task.wait_for(std::chrono::seconds(2));
  (void)ended;  // an abort that has not landed yet ends the task at its next wait
}

bool TranscriptAutosaveState::running() const {
  std::lock_guard lock(m_mutex);
  return m_task && !m_task.is_finished();
}

}  // namespace quorvil::live_transcription
