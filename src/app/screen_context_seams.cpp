#include "app/screen_context_seams.h"

#include "account_switch/switch_seams.h"
#include "visual_commands/finish_drain.h"
#include "visual_commands/screen_speech_context.h"

namespace quorvil::app {
namespace {

class ScreenContextStopOf final : public account_switch::ScreenContextStop {
 public:
  explicit ScreenContextStopOf(host::AppHandle app) : m_app(app) {}
  void stop_active_screen_context() override { visual_commands::stop_active_screen_context(m_app); }

 private:
  host::AppHandle m_app;
};

}  // namespace

void register_screen_context(host::AppHandle app) {
  auto state = std::make_shared<visual_commands::VisualContextState>();
  app.states->manage(state);
  app.states->manage<live_transcription::ScreenSpeechContext>(
      std::make_shared<visual_commands::ScreenSpeechContextOf>(app, state));
  app.states->manage<account_switch::ScreenContextStop>(std::make_shared<ScreenContextStopOf>(app));
}

}  // namespace quorvil::app
