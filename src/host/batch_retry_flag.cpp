/*
 * Holds one flag for the whole process, false at first.
 */
#include "host/batch_retry_flag.h"

namespace quorvil::host {

std::atomic<bool>& batch_retry_in_progress() {
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace quorvil::host
