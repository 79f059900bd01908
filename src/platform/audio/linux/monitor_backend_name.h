// The name of the Linux system-audio backend, as the backend choice and its streams' faults log it.
#pragma once

#include <string_view>

namespace quorvil::platform::audio::linux_pulse {

// The name the system-audio backend choice logs.
inline constexpr std::string_view kMonitorBackend = "pulseaudio_monitor";

}  // namespace quorvil::platform::audio::linux_pulse
