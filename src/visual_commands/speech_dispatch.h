// One step of pairing the queued spoken lines with the screen: the words of dropped lines go
// to the dialogue, and the next due line gets the frame on screen when it was spoken (or
// lookbackSeconds earlier), is put back while its image or the decision capacity is taken,
// or is prepared and handed to a decision task. Lines without a retained frame still reach
// the dialogue.
#pragma once

#include "host/app_handle.h"
#include "visual_commands/screen_context_runtime.h"

namespace quorvil::visual_commands {

// At most one line per call, and one per 1.5 s whoever calls. The caller owns the runtime
// (holds the state's lock, or drains it).
void dispatch_speech_to_visual_context(const host::AppHandle& app, ScreenContextRuntime& runtime);

}  // namespace quorvil::visual_commands
