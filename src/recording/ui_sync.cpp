#include "recording/ui_sync.h"

namespace quorvil::recording {

bool set_ui_recording(const app::AppHandle& app, bool recording, const std::function<bool()>& still_current) {
  (void)app;
  if (recording && still_current && !still_current()) return false;
  return true;
}

void sync_recording_ui(const app::AppHandle& app) { (void)app; }

}  // namespace quorvil::recording
