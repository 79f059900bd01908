#include "commands/argument_values.h"

#include "core/json_read.h"

namespace quorvil::commands {
namespace {

core::Result<std::uint32_t> read_bounded(const core::Json& value, std::uint32_t most, std::string_view message) {
  auto number = core::read_json<std::uint32_t>(value);
  if (!number) return std::unexpected(number.error());
  if (*number < 1 || *number > most) return core::fail(std::string(message));
  return *number;
}

}  // namespace

core::Result<DecisionProvider> read_decision_provider(const core::Json& value) {
  return core::read_json<DecisionProvider>(value);
}

core::Result<std::uint32_t> read_review_group_size(const core::Json& value) {
  return read_bounded(value, 8, kReviewGroupSizeRange);
}

core::Result<std::uint32_t> read_review_concurrency(const core::Json& value) {
  return read_bounded(value, 4, kReviewConcurrencyRange);
}

}  // namespace quorvil::commands
