// The process-wide capture epoch. Ending a capture (set_recording off, cancel, finish)
// advances it before anything else; a start reads it once and backs out whenever it moved,
// so a stop that overtakes a start always wins.
#pragma once

#include <atomic>
#include <cstdint>

namespace quorvil::host {

std::atomic<std::uint64_t>& recording_generation();

inline std::uint64_t current_recording_generation() {
  return recording_generation().load(std::memory_order_acquire);
}
// Answers the new value.
inline std::uint64_t advance_recording_generation() {
  return recording_generation().fetch_add(1, std::memory_order_acq_rel) + 1;
}

}  // namespace quorvil::host
