#include "app/window_event_routing.h"

#include "desktop/window_event_reactions.h"
#include "selfcheck/native_drop_observation.h"

namespace quorvil::app {

void route_window_event(const host::AppHandle& app, std::string_view label, shell::WindowEvent event,
                        std::span<const std::string> dropped) {
  if (event == shell::WindowEvent::FilesDropped) {
    selfcheck::observe_native_drop(label, dropped);
    return;
  }
  desktop::handle_window_event(app, label, event);
}

}  // namespace quorvil::app
