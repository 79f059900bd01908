/*
 * Holds the process's one recording-control lock, built on first use.
 */
#include "host/control_lock.h"

namespace quorvil::host {

core::AsyncMutex& recording_control_lock() {
  static core::AsyncMutex lock;
  return lock;
}

}  // namespace quorvil::host
