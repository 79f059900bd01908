// The one-clock mix of the PulseAudio backend: its modules (PulseMix) on the defaults of the
// moment the recording starts, the stream on their monitor, and the move of the loopbacks to
// new defaults while the stream goes on.
#pragma once

#include <memory>

#include "platform/audio/audio_backend.h"
#include "platform/audio/linux/pulse_connection.h"
#include "platform/audio/linux/pulse_mix.h"

namespace quorvil::platform::audio::linux_pulse {

// Unloads what earlier runs of this user's program left behind, then loads a mix on the
// current defaults. One mix at a time in the process: a start waits (a few seconds at most)
// for the mix of a recording that just stopped to be unloaded, since both would have its name.
core::Result<std::unique_ptr<OneClockMix>> open_pulse_one_clock_mix(std::shared_ptr<PulseConnection> connection);

}  // namespace quorvil::platform::audio::linux_pulse
