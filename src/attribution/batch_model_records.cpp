/*
 * Turns group and person numbers into pseudonyms and reads them back under one spelling per
 * number, and looks up the digests that bind a verdict to its assignment rules.
 */
#include "attribution/batch_model_records.h"

#include <charconv>
#include <system_error>

#include "summary/attribution_policies.h"

namespace quorvil::attribution {

std::string pseudonym(char letter, std::uint64_t number) {
  std::string out(1, letter);
  out += std::to_string(number);
  return out;
}

std::optional<std::uint64_t> parse_pseudonym(std::string_view text, char letter, std::uint64_t bound) {
  if (text.size() < 2 || text.front() != letter) return std::nullopt;
  const std::string_view digits = text.substr(1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size() || value >= bound) return std::nullopt;
  // from_chars accepts leading zeros, so the value is printed again and compared: "g07" parses to
  // 7, prints as "7" and is refused.
  if (std::to_string(value) != digits) return std::nullopt;
  return value;
}

std::string batch_model_instruction_digest(bool best_effort) {
  return *summary::batch_model_policy_digest(best_effort ? "teams-batch-model-v2" : "teams-batch-model-v1");
}

std::string zav_policy_digest() { return *summary::batch_model_policy_digest("teams-batch-zav-v1"); }

}  // namespace quorvil::attribution
