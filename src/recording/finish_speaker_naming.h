// The automatic speaker naming a whole-meeting transcription hands to its commit: the
// committed attempt's speakers named through the product server with the app's sign-in token.
#pragma once

#include "host/app_handle.h"
#include "speaker_evidence/batch_speaker_namer.h"

namespace quorvil::recording {

// Names with the token store of the app's sign-in state; without sign-in state the namer
// never names and the commit keeps the engine's names.
speaker_evidence::BatchSpeakerNamer app_batch_speaker_namer(const host::AppHandle& app);

}  // namespace quorvil::recording
