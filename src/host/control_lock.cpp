#include "host/control_lock.h"

namespace quorvil::recording {

core::AsyncMutex& recording_control_lock() {
  static core::AsyncMutex lock;
  return lock;
}

}  // namespace quorvil::recording
