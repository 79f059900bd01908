// The test programs reach the self-checks through the product's seam as the program does:
// installed once, before any test runs.
#include "host/check_seam.h"
#include "selfcheck/product_seam.h"

namespace {

[[maybe_unused]] const bool g_product_seam_installed = [] {
  quorvil::host::install_check_seam(quorvil::selfcheck::make_product_seam());
  return true;
}();

}  // namespace
