// State a capture run shares between the processing loop, the encoder, live transcription
// and whoever holds the pipeline handle, each behind its own lock or atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "capture/capture_chunk.h"
#include "capture/kept_pcm.h"

namespace quorvil::capture {

template <class T>
class Locked {
 public:
  explicit Locked(T value = {}) : m_value(std::move(value)) {}
  void set(T value) {
    std::lock_guard lock(m_mutex);
    m_value = std::move(value);
  }
  T get() const {
    std::lock_guard lock(m_mutex);
    return m_value;
  }

 private:
  mutable std::mutex m_mutex;
  T m_value;
};

using SharedInstant = Locked<MonoInstant>;
using SharedOptionalInstant = Locked<std::optional<MonoInstant>>;

// The one-clock mix's side of the orderly stop, in MonoClock ticks: its stream hands over what
// the inputs heard `held` later (0 while no mix records), and `delivered` is the instant of its
// latest block (0 before the first), so that the stop can wait until what was heard at the
// stop command has come through.
struct MixTail {
  std::atomic<MonoClock::rep> held{0};
  std::atomic<MonoClock::rep> delivered{0};
};

}  // namespace quorvil::capture
