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

// A recording's screen captures are frames of several megabytes, kept for a minute and a half
// and then freed: above 4 MiB every block gets a mapping of its own that goes back to the
// system when freed, where glibc's moving threshold would soon keep such blocks in its heap.
// Fixing that threshold also fixes the one above which free memory at the heap's top is given
// back, at its default of 128 KiB; it is set to twice the mapping threshold, as glibc's moving
// thresholds keep it, so that a command that works through a few megabytes (a to-do's file and
// the agent's record of it) does not give them back and fault them in again at every step.
inline constexpr int kMallocMmapThreshold = 4 * 1024 * 1024;
inline constexpr int kMallocTrimThreshold = 2 * kMallocMmapThreshold;
void set_malloc_thresholds();

// Gives the heap's free memory back to the system. A page's load passes the front end's files
// through the heap (its script alone is near a megabyte, and each window loads it); with the
// thresholds above they would stay there, free, for the life of the process. Called when a
// page has loaded.
void return_free_heap();

}  // namespace quorvil::app
