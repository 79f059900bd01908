#include "host/check_seam.h"

#include <atomic>

namespace quorvil::host {
namespace {

CheckSeam g_product_answers;
std::atomic<CheckSeam*> g_installed{nullptr};

}  // namespace

// The sealed cases' guard of the meeting commands
core::Result<std::optional<ActionTicket>> CheckSeam::guard_meeting_action(MeetingAction,
                                                                          std::optional<std::string_view>) {
  return std::nullopt;
}

void CheckSeam::record_meeting_action(const std::optional<ActionTicket>&, std::optional<std::string_view>, bool) {}

CheckSeam& check_seam() {
  CheckSeam* installed = g_installed.load(std::memory_order_acquire);
  return installed ? *installed : g_product_answers;
}

void install_check_seam(std::unique_ptr<CheckSeam> seam) {
  CheckSeam* expected = nullptr;
  if (g_installed.compare_exchange_strong(expected, seam.get(), std::memory_order_acq_rel)) (void)seam.release();
}

}  // namespace quorvil::host
