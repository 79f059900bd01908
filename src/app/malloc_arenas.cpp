#include "app/malloc_arenas.h"

#include <malloc.h>

#include <cstdlib>

namespace quorvil::app {

void cap_malloc_arenas() {
  if (std::getenv("MALLOC_ARENA_MAX")) return;
  (void)::mallopt(M_ARENA_MAX, kMallocArenas);
}

}  // namespace quorvil::app
