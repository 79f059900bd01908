/*
 * Changing the flag and telling the windows are separate steps here: the flag is written under the
 * UI state's mutex, and the refresh runs only when a caller asks for it.
 */
#include "recording/ui_sync.h"

#include "desktop/ui_state.h"

namespace quorvil::recording {

bool set_ui_recording(const host::AppHandle& app, bool recording, const std::function<bool()>& still_current) {
  auto ui = app.states ? app.states->try_state<desktop::UiStateWrapper>() : nullptr;
  // Without a UI state nothing is stored, yet a start still answers by `still_current`, and an
  // empty function counts as current.
  if (!ui) return !recording || !still_current || still_current();
  std::lock_guard lock(ui->mutex);
  if (recording && still_current && !still_current()) return false;
  ui->record.is_recording = recording;
  return true;
}

void sync_recording_ui(const host::AppHandle& app) { desktop::sync_ui_state(app, desktop::WindowSync::StateOnly); }

}  // namespace quorvil::recording
