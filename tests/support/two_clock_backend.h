// The PulseAudio backend without its one-clock mix, as on a server that loads no module: a
// "mix" capture records its two inputs apart, in two streams on two clocks.
#pragma once

#include "platform/audio/linux/pulse_backend.h"

namespace quorvil::testing {

class TwoClockPulseBackend : public platform::audio::linux_pulse::PulseAudioBackend {
 public:
  core::Result<std::unique_ptr<platform::audio::OneClockMix>> open_one_clock_mix() override {
    return core::fail("PulseAudio refused to load module-null-sink: Access denied");
  }
};

}  // namespace quorvil::testing
