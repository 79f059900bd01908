/*
 * Sets malloc thresholds before startup dispatch, which receives the GTK shell's factory.
 */
#include "app/malloc_arenas.h"
#include "app/startup_mode.h"
#include "shell/gtk/gtk_shell.h"

int main(int argc, char** argv) {
  quorvil::app::set_malloc_thresholds();
  quorvil::app::dispatch_startup_mode(argc, argv, &quorvil::shell::make_gtk_shell);
}
