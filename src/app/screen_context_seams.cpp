/*
 * Connects the screen-context code to the parts of the program that use it through interfaces.
 * register_screen_context puts the shared state, the screen source and three adapters into the
 * managed states; the two adapters defined here keep an app handle and forward each call to
 * visual_commands.
 */
#include "app/screen_context_seams.h"

#include "account_switch/switch_seams.h"
#include "host/check_seam.h"
#include "platform/screen/linux/x11_screen_source.h"
#include "visual_commands/finish_drain.h"
#include "visual_commands/screen_speech_context.h"
#include "visual_commands/screenshot_review.h"
#include "visual_commands/screenshot_source.h"
#include "workstream/screenshot_review_seam.h"

namespace quorvil::app {
namespace {

class ScreenContextStopOf final : public account_switch::ScreenContextStop {
 public:
  explicit ScreenContextStopOf(host::AppHandle app) : m_app(app) {}
  void stop_active_screen_context() override { visual_commands::stop_active_screen_context(m_app); }

 private:
  host::AppHandle m_app;
};

class MeetingScreenshotReviewOf final : public workstream::MeetingScreenshotReview {
 public:
  explicit MeetingScreenshotReviewOf(host::AppHandle app) : m_app(app) {}
  // Both arguments are taken by value and moved on, so the caller's originals need not outlive the
  // awaited review.
  core::Task<void> review_meeting_screenshots(std::string session_id, visual_commands::ReviewLines lines) override {
    co_await visual_commands::review_session_screenshots(m_app, std::move(session_id), std::move(lines));
  }

 private:
  host::AppHandle m_app;
};

}  // namespace

void register_screen_context(host::AppHandle app) {
  // One state object serves both the managed entry and ScreenSpeechContextOf, so final lines and
  // commands work on the same context.
  auto state = std::make_shared<visual_commands::VisualContextState>();
  app.states->manage(state);
  // Connects at the first capture, not here.
  app.states->manage(std::make_shared<visual_commands::ManagedScreen>(
      visual_commands::ManagedScreen{std::shared_ptr<platform::ScreenSource>(platform::make_x11_screen_source())}));
  // The interface is named as the template argument here and in the next two calls, so that each
  // adapter is managed under the type its users know, not under its own class.
  app.states->manage<live_transcription::ScreenSpeechContext>(
      std::make_shared<visual_commands::ScreenSpeechContextOf>(app, state));
  app.states->manage<account_switch::ScreenContextStop>(std::make_shared<ScreenContextStopOf>(app));
  app.states->manage<workstream::MeetingScreenshotReview>(std::make_shared<MeetingScreenshotReviewOf>(app));
  // From here a meeting's stored screenshots can be read; a watcher may want them.
  host::check_seam().observe_screen_context_registered();
}

}  // namespace quorvil::app
