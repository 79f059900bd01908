// One native whitelist run: a whole-monitor screenshot that the desktop's own machinery
// restricts to the fixture's two windows and the cursor reference. The run builds the allowed
// list from a fresh snapshot of the shareable content, proves each allowed window is the
// expected one, lines the monitor, filter and cursor up on whole pixels, takes one screenshot
// under stream control, proves from a second snapshot that nothing changed meanwhile and
// checks the pixels. With the cursor reference visible the screenshot shows the pointer and
// its scene is not judged here.
#pragma once

#include "selfcheck/whole_monitor/overlay_query.h"
#include "selfcheck/whole_monitor/stream_control.h"
#include "selfcheck/whole_monitor/whitelist_desktop.h"
#include "selfcheck/whole_monitor/whitelist_records.h"

namespace quorvil::selfcheck {

// Blocks its thread, never one of the run time's, until the run ends or its deadline passes.
// Writes the run's fields of `stats`; a failure carries them as they stood then.
OverlayResult<WhitelistCapture> run_whitelist_check(const WhitelistDesktop& desktop, const WhitelistInputs& inputs,
                                                    OverlayQueryStats& stats,
                                                    StreamControlRegistry& registry = StreamControlRegistry::process());

}  // namespace quorvil::selfcheck
