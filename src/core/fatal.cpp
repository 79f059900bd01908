#include "core/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace quorvil::core {

void fatal_error(std::string_view message, int status) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace quorvil::core
