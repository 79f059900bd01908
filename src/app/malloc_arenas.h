// The process's malloc arenas. glibc gives a thread that allocates while others hold the
// arenas there are an arena of its own, up to eight per core, and keeps the free memory of
// each; a recording's many threads so spread its small allocations over a dozen arenas whose
// free memory is rarely given back, and the process grows for as long as the meeting lasts.
// This program's busy threads are few: two arenas serve them.
#pragma once

namespace quorvil::app {

inline constexpr int kMallocArenas = 2;

// Caps the arenas at `kMallocArenas`, unless MALLOC_ARENA_MAX says otherwise. Called first
// thing, before the process starts its threads.
void cap_malloc_arenas();

}  // namespace quorvil::app
