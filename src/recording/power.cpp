#include "recording/power.h"

#include "core/log.h"
#include "platform/power/power_assertion.h"

namespace quorvil::recording {

void set_recording_power_assertion(const host::AppHandle& app, bool on) {
  auto power = app.states ? app.states->try_state<platform::power::PowerAssertion>() : nullptr;
  if (!power) {
    core::log::info("quorvil::recording::power", "no power service; the display may sleep", {{"on", on}});
    return;
  }
  if (auto status = power->set(on); !status) {
    core::log::warn("quorvil::recording::power", "power assertion failed",
                    {{"on", on}, {"error", status.error().message}});
  }
}

}  // namespace quorvil::recording
