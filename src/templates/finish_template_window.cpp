/*
 * Keeps one process-wide window record behind a mutex. Opening, locking and clearing each go
 * through the guard, so the meeting id and its flag change together.
 */
#include "templates/finish_template_window.h"

#include "core/json.h"

namespace quorvil::templates {
namespace {

std::mutex g_window_mutex;
FinishTemplateWindow g_window;

}  // namespace

FinishTemplateWindowGuard::FinishTemplateWindowGuard() : m_lock(g_window_mutex), m_window(&g_window) {}

void open_finish_template_window(std::string_view session_id) {
  FinishTemplateWindowGuard window;
  window->meeting_id = std::string(session_id);
  window->selectable = true;
}

void lock_finish_template_window(const host::AppHandle& app) {
  FinishTemplateWindowGuard window;
  if (!window->meeting_id) return;
  window->selectable = false;
  // Sent with the mutex still held, so a choice being saved under the guard is finished before the
  // front end hears of the lock.
  if (app.shell) (void)app.shell->emit_all(kSummaryTemplateLockedEvent, core::Json(*window->meeting_id));
}

void clear_finish_template_window() {
  FinishTemplateWindowGuard window;
  window->meeting_id.reset();
  window->selectable = false;
}

}  // namespace quorvil::templates
