// The summary's participants line: the "{{participants}}" line of the template replaced by the
// participants heading and the participant-list tag of the meeting's speakers, as cleaned by
// the model's participant clean-up.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/transcript_line.h"
#include "summary/languages.h"
#include "summary/participant_list.h"
#include "workstream/participant_cleanup.h"

namespace quorvil::workstream {

// The speakers of the lines that have text and a speaker identity, by their display name (the
// line's `speaker`) mapped through the clean-up (a name the clean-up marks as no person is
// left out), longest total speaking time first (the union of their lines' spans; a line
// without end counts nothing), equal times in byte order; then the cleaned names that never
// spoke, in byte order of their lower-case form; each name once, letter case ignored. None
// when nobody is left.
std::optional<summary::ParticipantList> build_participant_list(const std::vector<storage::TranscriptLine>& lines,
                                                               const ParticipantCleanup& cleanup);

// Without structure text, without a clean-up or without a list, every "{{participants}}" is
// dropped; otherwise each line that is "{{participants}}" becomes the heading, an empty line
// and the tag.
std::string insert_participants_line(std::string_view summary, const summary::Language& language,
                                     const std::vector<storage::TranscriptLine>& lines,
                                     const std::optional<ParticipantCleanup>& cleanup, bool template_has_text);

}  // namespace quorvil::workstream
