/*
 * Makes the self-checks' seam and hands the caller its ownership.
 */
#include "selfcheck/product_seam.h"

namespace quorvil::selfcheck {

std::unique_ptr<host::CheckSeam> make_product_seam() { return std::make_unique<ProductSeam>(); }

}  // namespace quorvil::selfcheck
