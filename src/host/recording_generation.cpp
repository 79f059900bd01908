/*
 * Holds the process's one capture epoch, which starts at 0.
 */
#include "host/recording_generation.h"

namespace quorvil::host {

std::atomic<std::uint64_t>& recording_generation() {
  static std::atomic<std::uint64_t> generation{0};
  return generation;
}

}  // namespace quorvil::host
