/*
 * Holds the process's one transition lock, free at first use.
 */
#include "host/transition_lock.h"

namespace quorvil::host {

TransitionLock& recording_transition_lock() {
  static TransitionLock lock;
  return lock;
}

}  // namespace quorvil::host
