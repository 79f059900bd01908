#include <malloc.h>

#include "app/startup_mode.h"
#include "shell/gtk/gtk_shell.h"

int main(int argc, char** argv) {
  // A recording's screen captures are frames of several megabytes, kept for a minute and a half
  // and then freed: above 4 MiB every block gets a mapping of its own that goes back to the
  // system when freed, where glibc's moving threshold would soon keep such blocks in its heap.
  (void)mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
  quorvil::app::dispatch_startup_mode(argc, argv, &quorvil::shell::make_gtk_shell);
}
