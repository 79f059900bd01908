// State a capture run shares between the processing loop, the encoder, live transcription
// and whoever holds the pipeline handle, each behind its own lock or atomic.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "capture/capture_chunk.h"

namespace quorvil::capture {

// The whole meeting's audio: 16-bit little-endian mono PCM at the working rate.
struct KeptPcm {
  std::mutex mutex;
  std::vector<std::uint8_t> bytes;
  // Set when a holder failed in the middle of an update; the buffer is then not trusted.
  bool poisoned = false;
};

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

}  // namespace quorvil::capture
