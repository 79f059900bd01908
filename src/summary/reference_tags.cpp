/*
 * Writes speaker identities and participant lists as compact JSON and turns that JSON into the
 * tags used in summary Markdown. A speaker tag carries only a digest, so an identity is matched to
 * it by hashing again, while a participants tag carries the whole list and can be decoded. Both
 * depend on the exact bytes written here: changing key order, spacing or escaping gives different
 * tags for the same data.
 */
#include "summary/reference_tags.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "core/base64url.h"
#include "core/json_string_bytes.h"
#include "core/sha256.h"
#include "core/unicode_case.h"

namespace quorvil::summary {

void serialize_speaker_identity(const SpeakerIdentity& identity, std::string& out) {
  out += "{\"attemptId\":";
  core::append_json_string(out, identity.attempt_id);
  out += ",\"providerSpeakerId\":";
  core::append_json_string(out, identity.provider_speaker_id);
  out.push_back('}');
}

void serialize_participant_list(const ParticipantList& list, std::string& out) {
  out += "{\"attendees\":[";
  for (std::size_t i = 0; i < list.attendees.size(); ++i) {
    if (i > 0) out.push_back(',');
    core::append_json_string(out, list.attendees[i]);
  }
  out += "],\"identities\":[";
  bool first = true;
  for (const auto& identity : list.identities) {
    if (!first) out.push_back(',');
    first = false;
    serialize_speaker_identity(identity, out);
  }
  out.push_back(']');
  // The key is dropped instead of written as an empty object, so adding one here would change the
  // tag of a list without cleaned labels.
  if (!list.cleaned_labels.empty()) {
    out += ",\"cleanedLabels\":{";
    first = true;
    for (const auto& [label, replacement] : list.cleaned_labels) {
      if (!first) out.push_back(',');
      first = false;
      core::append_json_string(out, label);
      out.push_back(':');
      // A label without a replacement stays in the object as null, which keeps it distinct from a
      // label that is not listed.
      if (replacement) {
        core::append_json_string(out, *replacement);
      } else {
        out += "null";
      }
    }
    out.push_back('}');
  }
  out.push_back('}');
}

std::string speaker_reference_tag(const SpeakerIdentity& identity) {
  std::string json;
  json.reserve(128);
  serialize_speaker_identity(identity, json);
  return "<@speaker:" + core::sha256_hex(json) + ">";
}

std::string participants_reference_tag(const ParticipantList& list) {
  std::string json;
  json.reserve(128);
  serialize_participant_list(list, json);
  return "<@participants:" + core::base64url_encode_unpadded(json) + ">";
}

bool contains_reference_markup(std::string_view text) {
  // Markers must be lower case because they are searched in lowered text; that is how "&#X3C;@" is
  // found too.
  static constexpr std::string_view kMarkers[] = {"<@", "@speaker", "@participants:", "&lt;@", "&#60;@", "&#x3c;@"};
  const std::string lowered = core::to_lower_unicode(text);
  return std::any_of(std::begin(kMarkers), std::end(kMarkers),
                     [&](std::string_view marker) { return lowered.find(marker) != std::string::npos; });
}

}  // namespace quorvil::summary
