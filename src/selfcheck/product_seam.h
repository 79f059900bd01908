// What the self-checks answer at the product's seam (host/check_seam.h).
#pragma once

#include <memory>

#include "host/check_seam.h"

namespace quorvil::selfcheck {

std::unique_ptr<host::CheckSeam> make_product_seam();

}  // namespace quorvil::selfcheck
