// What the interruption case proves of an interrupted meeting's audio: that saved or captured
// PCM still begins with the prefix captured before the fault.
#pragma once

#include <string_view>

#include "selfcheck/reliability/reliability_records.h"

namespace quorvil::selfcheck {

// True when the prefix's samples fit a signed 64-bit count, are at least one and fit `pcm`,
// and the first 2 x samples bytes of `pcm` hash to its digest.
bool pcm_prefix_matches(std::string_view pcm, const RecordingPrefix& prefix);

}  // namespace quorvil::selfcheck
