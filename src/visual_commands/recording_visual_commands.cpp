#include "visual_commands/recording_visual_commands.h"

#include "host/control_lock.h"
#include "visual_commands/recording_visual_controls.h"

namespace quorvil::visual_commands {

core::Task<core::Result<core::Json>> get_recording_visual_controls(std::string session_id, host::AppHandle app) {
  auto control = co_await host::lock_recording_control();
  auto controls = read_recording_visual_controls(app, session_id);
  if (!controls) co_return std::unexpected(std::move(controls.error()));
  co_return recording_visual_controls_json(*controls);
}

}  // namespace quorvil::visual_commands
