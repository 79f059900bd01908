#include "support/sanitizer_options.h"

// The desktop libraries keep caches and singletons for the life of the process that the
// leak checker would otherwise report at exit; our own code is still checked.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libwebkit2gtk-4.1.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libfontconfig.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libcairo.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libsoup-3.0.so\n"
         "leak:libatk-1.0.so\n"
         "leak:libatk-bridge-2.0.so\n"
         "leak:libatspi.so\n"
         "leak:libX11.so\n"
         // Now and then two 36-byte packets of libxcb's reader, events or errors with their
         // sequence, are reported at the exit of a process whose X servers have gone; the
         // reader's stack carries no frame of ours to tell whose they were.
         "leak:libxcb.so\n"
         "leak:libdbus-1.so\n"
         "leak:libepoxy.so\n";
}

extern "C" const char* __ubsan_default_options() { return QUORVIL_UBSAN_OPTIONS; }

// Each allocation and release keeps the ten innermost frames of its stack for the address
// checker's reports, where it keeps thirty by default: recording those stacks cost the tests a
// tenth of their processor time. A report still gives the whole stack of the faulty access, and
// ASAN_OPTIONS set by hand still decides.
extern "C" const char* __asan_default_options() { return "malloc_context_size=10"; }
