// The module the web engine loads into each web process of the program: the pages' process
// slows its engine's memory scavenger as the program's own process does (see
// shell/engine_scavenger.h). It adds nothing to the pages.
#include "shell/engine_scavenger.h"

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize(void*) {
  (void)quorvil::shell::slow_engine_scavenger();
}
