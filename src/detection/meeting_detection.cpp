/*
 * Reads the id from whichever prompt the variant holds, without copying it.
 */
#include "detection/meeting_detection.h"

namespace quorvil::detection {

const std::string& suggestion_id(const SuggestionPrompt& prompt) {
  return std::visit([](const auto& shown) -> const std::string& { return shown.id; }, prompt);
}

}  // namespace quorvil::detection
