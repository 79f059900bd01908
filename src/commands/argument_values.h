// Values of command arguments that are read with rules of their own: the screenshot review
// options' model service and their two review limits.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/record.h"

namespace quorvil::commands {

// The model service that reviews screenshots: the product's own, or OpenAI.
enum class DecisionProvider { Zav, Openai };
constexpr auto json_variants(DecisionProvider) {
  return core::variants<DecisionProvider>("DecisionProvider",
                                          {{DecisionProvider::Zav, "zav"}, {DecisionProvider::Openai, "openai"}});
}

inline constexpr std::string_view kReviewGroupSizeRange = "Review group size must be 1 to 8";
inline constexpr std::string_view kReviewConcurrencyRange = "Review concurrency must be 1 to 4";

// "zav" or "openai", or an object whose only member is one of these names with null.
core::Result<DecisionProvider> read_decision_provider(const core::Json& value);

// A JSON integer from 1 to 8 (fractions, negatives and other types are the reader's errors).
core::Result<std::uint32_t> read_review_group_size(const core::Json& value);
// A JSON integer from 1 to 4.
core::Result<std::uint32_t> read_review_concurrency(const core::Json& value);

}  // namespace quorvil::commands
