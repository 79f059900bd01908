#include "host/check_seam.h"

#include <atomic>

namespace quorvil::host {
namespace {

CheckSeam g_product_answers;
std::atomic<CheckSeam*> g_installed{nullptr};

}  // namespace

CheckSeam& check_seam() {
  CheckSeam* installed = g_installed.load(std::memory_order_acquire);
  return installed ? *installed : g_product_answers;
}

void install_check_seam(std::unique_ptr<CheckSeam> seam) {
  CheckSeam* expected = nullptr;
  if (g_installed.compare_exchange_strong(expected, seam.get(), std::memory_order_acq_rel)) (void)seam.release();
}

}  // namespace quorvil::host
