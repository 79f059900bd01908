// Speaker identities as summaries refer to them, and the participant list of a summary: the
// attendee labels, the transcript speakers whose names join the list, and label clean-ups.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/json_write.h"
#include "core/record.h"
#include "storage/transcript_line.h"

namespace quorvil::summary {

using storage::SpeakerIdentity;

// By attempt id, then provider speaker id, comparing bytes.
struct IdentityOrder {
  bool operator()(const SpeakerIdentity& a, const SpeakerIdentity& b) const {
    if (a.attempt_id != b.attempt_id) return a.attempt_id < b.attempt_id;
    return a.provider_speaker_id < b.provider_speaker_id;
  }
};

struct ParticipantList {
  std::vector<std::string> attendees;
  std::set<SpeakerIdentity, IdentityOrder> identities;
  // A label and what to show instead; none drops the label.
  std::map<std::string, std::optional<std::string>> cleaned_labels;

  friend bool operator==(const ParticipantList&, const ParticipantList&) = default;
  static constexpr auto fields() {
    return core::record<ParticipantList>(
        "ParticipantList", core::field("attendees", &ParticipantList::attendees),
        core::field("identities", &ParticipantList::identities),
        core::field("cleanedLabels", &ParticipantList::cleaned_labels).omit_when_empty());
  }
};

}  // namespace quorvil::summary
