/*
 * Builds JSON answers in which a missing value is written as an explicit null, so its key stays
 * present for the reader.
 */
#include "selfcheck/recording_ui/fixture_plan.h"

#include <nlohmann/json.hpp>

#include "sealed_case/ui_check_case.h"
#include "selfcheck/ui_check_words.h"

namespace quorvil::selfcheck {

core::Json or_null(const std::optional<std::string>& text) { return text ? core::Json(*text) : core::Json(nullptr); }

core::Json unarmed_plan() {
  // A case number that maps to no case leaves this empty, which gives the null mode.
  const auto which = ui_check_case_of(sealed_case::ui_check_case_number());
  return {{"ready", false},
          {"mode", which ? core::Json(std::string(ui_check_case_name(*which))) : core::Json(nullptr)}};
}

}  // namespace quorvil::selfcheck
