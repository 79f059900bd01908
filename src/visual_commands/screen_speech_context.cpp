/*
 * Gives live transcription a handle for logging events, queueing final lines and setting off their
 * dispatch. open_for checks that the running context belongs to the meeting and accepts speech,
 * then moves the state lock it took into the handle, so the lock stays held until the handle is
 * destroyed. The visual session has a lock of its own, taken here only while the state's lock is
 * held.
 */
#include "visual_commands/screen_speech_context.h"

#include "diagnostics/diagnostics_log.h"
#include "visual_commands/speech_dispatch.h"

namespace quorvil::visual_commands {
namespace {

class OpenSession final : public live_transcription::ScreenSpeechSession {
 public:
  OpenSession(host::AppHandle app, std::shared_ptr<VisualContextState> state,
              std::unique_ptr<core::PoisonableMutex::Guard> slot)
      : m_app(app), m_state(std::move(state)), m_slot(std::move(slot)) {}

  void record_gated(std::string_view event, const core::Json& details) override {
    core::PoisonableMutex::Guard guard(runtime().session->lock);
    if (!guard.poisoned()) visual::log_visual_session_event(runtime().session->session, event, details);
  }
  void append_event(std::string_view event, const core::Json& details) override {
    diagnostics::append_diagnostics_event(runtime().visual_dir, event, details);
  }
  void push_speech(const live_transcription::SpeechSegment& chunk) override {
    visual::enqueue_speech_item(runtime().speech_queue, {chunk.id, chunk.text, chunk.end_ms});
  }
  void dispatch_speech() override { dispatch_speech_to_visual_context(m_app, runtime()); }

 private:
  ScreenContextRuntime& runtime() { return *m_state->runtime; }

  host::AppHandle m_app;
  std::shared_ptr<VisualContextState> m_state;
  // Declared after m_state so that it is destroyed first: the guard must unlock a mutex inside the
  // state while m_state still keeps that state alive.
  std::unique_ptr<core::PoisonableMutex::Guard> m_slot;
};

bool takes_speech(visual::LockedVisualSession& locked) {
  core::PoisonableMutex::Guard guard(locked.lock);
  return !guard.poisoned() && locked.session.accepting;
}

}  // namespace

std::unique_ptr<live_transcription::ScreenSpeechSession> ScreenSpeechContextOf::open_for(std::string_view session_id) {
  auto slot = std::make_unique<core::PoisonableMutex::Guard>(m_state->lock);
  // The runtime may be looked at only with the lock held; a poisoned lock, no running context or
  // another meeting's id all give null.
  if (slot->poisoned() || !m_state->runtime || m_state->runtime->session_id != session_id) return nullptr;
  if (!takes_speech(*m_state->runtime->session)) return nullptr;
  return std::make_unique<OpenSession>(m_app, m_state, std::move(slot));
}

}  // namespace quorvil::visual_commands
