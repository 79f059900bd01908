// The live transcription's way into the running screen context: a meeting's final lines are
// queued there and dispatched while the state's lock is held.
#pragma once

#include <memory>

#include "host/app_handle.h"
#include "live_transcription/screen_speech.h"
#include "visual_commands/screen_context_runtime.h"

namespace quorvil::visual_commands {

class ScreenSpeechContextOf final : public live_transcription::ScreenSpeechContext {
 public:
  ScreenSpeechContextOf(host::AppHandle app, std::shared_ptr<VisualContextState> state)
      : m_app(app), m_state(std::move(state)) {}
  std::unique_ptr<live_transcription::ScreenSpeechSession> open_for(std::string_view session_id) override;

 private:
  host::AppHandle m_app;
  std::shared_ptr<VisualContextState> m_state;
};

}  // namespace quorvil::visual_commands
