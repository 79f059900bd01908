/*
 * Matches an error's text, lowered to ASCII lower case, against a fixed list of substrings, once
 * the two outcome kinds that never count have returned false.
 */
#include "chat/network_error.h"

#include <array>
#include <string>

#include "core/text.h"

namespace quorvil::chat {

bool is_network_error(ExchangeOutcomeKind kind, std::string_view text) {
  if (kind == ExchangeOutcomeKind::EventStreamError || kind == ExchangeOutcomeKind::Reply) return false;
  // The size must equal the number of entries: a spare slot would be an empty marker, which find
  // reports in every text.
  constexpr std::array<std::string_view, 10> kMarkers = {
      "certificate", "tls",       "connection reset",        "connection closed", "connection refused",
      "connection aborted", "timed out", "temporarily unavailable", "dns error",  "failed to fetch"};
  auto lower = core::to_lower_ascii(text);
  for (auto marker : kMarkers) {
    if (lower.find(marker) != std::string::npos) return true;
  }
  return false;
}

}  // namespace quorvil::chat
