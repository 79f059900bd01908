#include "host/transition_lock.h"

namespace quorvil::recording {

TransitionLock& recording_transition_lock() {
  static TransitionLock lock;
  return lock;
}

}  // namespace quorvil::recording
