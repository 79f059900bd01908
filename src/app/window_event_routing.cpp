#include "app/window_event_routing.h"

#include "desktop/window_event_reactions.h"
#include "host/check_seam.h"

namespace quorvil::app {

void route_window_event(const host::AppHandle& app, std::string_view label, shell::WindowEvent event,
                        std::span<const std::string> dropped) {
  if (event == shell::WindowEvent::FilesDropped) {
    // A drop on a window opens nothing; it may be watched.
    host::check_seam().observe_files_dropped(label, dropped);
    return;
  }
  desktop::handle_window_event(app, label, event);
}

}  // namespace quorvil::app
