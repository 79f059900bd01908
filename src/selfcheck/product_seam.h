// What the self-checks answer at the product's seam (host/check_seam.h). Each hook's answer is
// defined beside the check it serves (product_seam_*.cpp).
#pragma once

#include <memory>

#include "host/check_seam.h"

namespace quorvil::selfcheck {

class ProductSeam final : public host::CheckSeam {
 public:
};

std::unique_ptr<host::CheckSeam> make_product_seam();

}  // namespace quorvil::selfcheck
