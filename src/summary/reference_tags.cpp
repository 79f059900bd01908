#include "summary/reference_tags.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/base64url.h"
#include "core/sha256.h"
#include "core/unicode_case.h"

namespace quorvil::summary {
namespace {

// Where the run of bytes written as they are (from 0x20 up, except the quote and the
// backslash) that begins at `at` ends, eight bytes at a time while there are eight.
std::size_t plain_run_end(std::string_view text, std::size_t at) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  const auto has_zero_byte = [](std::uint64_t word) { return (word - kOnes) & ~word & kHigh; };
  while (text.size() - at >= sizeof(std::uint64_t)) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    // A byte below 0x20, a quote or a backslash: the byte loop finds which.
    const std::uint64_t special = ((word - kOnes * 0x20) & ~word & kHigh) | has_zero_byte(word ^ (kOnes * '"')) |
                                  has_zero_byte(word ^ (kOnes * '\\'));
    if (special) break;
    at += sizeof word;
  }
  return at;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t plain = 0;  // where the bytes not yet written begin
  std::size_t at = plain_run_end(text, 0);
  while (at < text.size()) {
    const char c = text[at];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && c != '"' && c != '\\') {
      ++at;
      continue;
    }
    out.append(text, plain, at - plain);
    plain = at + 1;
    at = plain_run_end(text, plain);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xF]);
    }
  }
  out.append(text, plain);
  out.push_back('"');
}

void serialize_speaker_identity(const SpeakerIdentity& identity, std::string& out) {
  out += "{\"attemptId\":";
  append_json_string(out, identity.attempt_id);
  out += ",\"providerSpeakerId\":";
  append_json_string(out, identity.provider_speaker_id);
  out.push_back('}');
}

void serialize_participant_list(const ParticipantList& list, std::string& out) {
  out += "{\"attendees\":[";
  for (std::size_t i = 0; i < list.attendees.size(); ++i) {
    if (i > 0) out.push_back(',');
    append_json_string(out, list.attendees[i]);
  }
  out += "],\"identities\":[";
  bool first = true;
  for (const auto& identity : list.identities) {
    if (!first) out.push_back(',');
    first = false;
    serialize_speaker_identity(identity, out);
  }
  out.push_back(']');
  if (!list.cleaned_labels.empty()) {
    out += ",\"cleanedLabels\":{";
    first = true;
    for (const auto& [label, replacement] : list.cleaned_labels) {
      if (!first) out.push_back(',');
      first = false;
      append_json_string(out, label);
      out.push_back(':');
      if (replacement) {
        append_json_string(out, *replacement);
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
  static constexpr std::string_view kMarkers[] = {"<@", "@speaker", "@participants:", "&lt;@", "&#60;@", "&#x3c;@"};
  const std::string lowered = core::to_lower_unicode(text);
  return std::any_of(std::begin(kMarkers), std::end(kMarkers),
                     [&](std::string_view marker) { return lowered.find(marker) != std::string::npos; });
}

}  // namespace quorvil::summary
