// Which waiting blocks the processing loop processes next: the two sources are paired when
// their blocks were captured within 81 ms of each other; a block whose partner is late is
// processed alone once it is 81 ms old.
#pragma once

#include <deque>

#include "capture/capture_chunk.h"

namespace quorvil::capture {

inline constexpr std::chrono::milliseconds kPairingTolerance{81};

struct PairingDecision {
  enum class Step {
    Idle,          // nothing waits
    Pair,          // split `samples` off both fronts and process them together
    MicAlone,      // process the microphone front alone
    SystemAlone,   // process the system-audio front alone
    Wait,          // wait for more input, at most `wait`
  };
  Step step = Step::Idle;
  std::size_t samples = 0;
  MonoClock::duration wait{};
};

struct PairingInputs {
  const std::deque<CaptureChunk>& microphone;
  const std::deque<CaptureChunk>& system;
  bool microphone_enabled = true;
  bool system_enabled = true;
  bool microphone_open = true;
  bool system_open = true;
};

PairingDecision decide_pairing(const PairingInputs& in, MonoInstant now);

}  // namespace quorvil::capture
