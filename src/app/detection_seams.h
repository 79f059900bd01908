// Meeting detection as the rest of the program reaches it: its managed state, the hooks of
// the preferences command (whether the sound server tells streams apart, the reset after a
// change) and the account switch's reset of every suggestion.
#pragma once

#include "host/app_handle.h"

namespace quorvil::app {

void register_meeting_detection(host::AppHandle app);

}  // namespace quorvil::app
