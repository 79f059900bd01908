#include "app/malloc_arenas.h"

#include <malloc.h>

#include "core/environment.h"

namespace quorvil::app {

void cap_malloc_arenas() {
  if (core::environment_variable("MALLOC_ARENA_MAX")) return;
  (void)::mallopt(M_ARENA_MAX, kMallocArenas);
}

void set_malloc_thresholds() {
  (void)::mallopt(M_MMAP_THRESHOLD, kMallocMmapThreshold);
  (void)::mallopt(M_TRIM_THRESHOLD, kMallocTrimThreshold);
}

void return_free_heap() { (void)::malloc_trim(0); }

}  // namespace quorvil::app
