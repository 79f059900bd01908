// The "<citations>" block a model appends to a summary answer, a JSON payload of
// {"items":[{"bullet":..., "utterances":[...]}]}, and the utterance tokens ("[U012]") it
// writes inline in the summary text: reading the block, and removing both from the text
// that is kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json_tree.h"

namespace quorvil::summary {

struct RawCitationItem {
  std::string bullet;
  std::vector<std::string> utterances;  // an absent key reads as an empty list
  friend bool operator==(const RawCitationItem&, const RawCitationItem&) = default;
};

struct CitationsPayload {
  std::vector<RawCitationItem> items;
  friend bool operator==(const CitationsPayload&, const CitationsPayload&) = default;
};

// Objects, or arrays holding the fields in order; a key given twice, a missing required key
// or a value of the wrong type fails the whole payload; other keys are skipped.
core::Result<CitationsPayload> read_citations_payload(const core::JsonNode& node);

// The first "<citations>" ... "</citations>" (tags in any ASCII letter case): its trimmed
// content as one payload, else its first complete JSON object as one; none otherwise.
std::optional<CitationsPayload> parse_citations_block(std::string_view answer);

// The text without that block, runs of three or more line breaks folded to two; unchanged
// when the tags are missing or out of order.
std::string strip_citations_block(std::string_view text);

// The text without "[U<digits>]" tokens and the white space after each.
std::string strip_utterance_tokens(std::string_view text);

}  // namespace quorvil::summary
