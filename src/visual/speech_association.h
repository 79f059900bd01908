// Ties a later utterance to a screenshot already saved, instead of asking for a new decision:
// one more reference to the saved image in the meeting's "references.json".
#pragma once

#include <cstdint>
#include <string_view>

#include "visual/visual_session.h"

namespace quorvil::visual {

inline constexpr std::size_t kMaxVisualReferences = 2000;

// Appends a reference of the utterance to the first reference of `image_file` (its capture
// times copied), unless the utterance has one already, the image has none or the meeting is
// full. Failures are recorded as "speech_association_failed" only; the caller is not told.
void associate_speech_with_saved_image(VisualContextSession& session, std::string_view image_file,
                                       std::string_view transcript_id, std::uint64_t speech_timestamp_ms,
                                       std::string_view segment);

}  // namespace quorvil::visual
