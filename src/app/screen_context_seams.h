// The screen context as the rest of the program reaches it: its managed state and screen, the
// live transcription's way in for final lines, the account switch's stop and the
// re-correction's screenshot review, and the recording UI case's screenshots at a resume.
#pragma once

#include "host/app_handle.h"

namespace quorvil::app {

void register_screen_context(host::AppHandle app);

}  // namespace quorvil::app
