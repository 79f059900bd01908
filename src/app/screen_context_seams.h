// The screen context as the rest of the program reaches it: its managed state, the live
// transcription's way in for final lines, and the account switch's stop.
#pragma once

#include "host/app_handle.h"

namespace quorvil::app {

void register_screen_context(host::AppHandle app);

}  // namespace quorvil::app
