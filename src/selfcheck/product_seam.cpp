#include "selfcheck/product_seam.h"

namespace quorvil::selfcheck {
namespace {

class ProductSeam final : public host::CheckSeam {};

}  // namespace

std::unique_ptr<host::CheckSeam> make_product_seam() { return std::make_unique<ProductSeam>(); }

}  // namespace quorvil::selfcheck
