#include "app/startup_mode.h"

int main(int argc, char** argv) { quorvil::app::dispatch_startup_mode(argc, argv); }
