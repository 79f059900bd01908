// The compact JSON of speaker identities and participant lists, and the tags that summary
// Markdown uses for them: "<@speaker:" + SHA-256 hex of the identity JSON + ">", and
// "<@participants:" + unpadded URL-safe Base64 of the participant-list JSON + ">".
#pragma once

#include <string>
#include <string_view>

#include "summary/participant_list.h"

namespace quorvil::summary {

// {"attemptId":...,"providerSpeakerId":...} without white space: the one compact form of an
// identity, which every compact writer embedding one uses.
void serialize_speaker_identity(const SpeakerIdentity& identity, std::string& out);

// {"attendees":[...],"identities":[...],"cleanedLabels":{...}}; "cleanedLabels" left out when
// there are none.
void serialize_participant_list(const ParticipantList& list, std::string& out);

// Whether the text, lower-cased, holds anything that starts a reference: "<@", "@speaker",
// "@participants:" or "<@" written as "&lt;@", "&#60;@" or "&#x3c;@".
bool contains_reference_markup(std::string_view text);

std::string speaker_reference_tag(const SpeakerIdentity& identity);
std::string participants_reference_tag(const ParticipantList& list);

}  // namespace quorvil::summary
