#include "app/startup_mode.h"
#include "shell/gtk/gtk_shell.h"

int main(int argc, char** argv) { quorvil::app::dispatch_startup_mode(argc, argv, &quorvil::shell::make_gtk_shell); }
