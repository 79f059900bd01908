/*
 * Opens the meeting's summary-template window on construction and undoes the finish's hold in
 * end(), in a fixed order.
 */
#include "recording/finish_exit_guards.h"

#include "recording/screen_context.h"
#include "templates/finish_template_window.h"

namespace quorvil::recording {

FinishExitGuards::FinishExitGuards(host::AppHandle app, const std::optional<std::string>& session_id,
                                   host::TransitionLock::Guard transition)
    : m_app(app), m_transition(std::move(transition)) {
  if (session_id) templates::open_finish_template_window(*session_id);
}

void FinishExitGuards::end() {
  // The held guard also marks that end() has not run yet, so resetting it makes later calls return
  // here.
  if (!m_transition) return;
  templates::clear_finish_template_window();
  // The drain runs on, detached.
  (void)start_finish_drain(m_app);
  m_transition.reset();
}

}  // namespace quorvil::recording
