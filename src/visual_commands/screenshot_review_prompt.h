// The compiled-in copy of "screenshot-review.md", used when the prompts folder lacks it.
#pragma once

#include <string_view>

namespace quorvil::visual_commands {

inline constexpr std::string_view kScreenshotReviewTemplateName = "screenshot-review.md";

std::string_view screenshot_review_document();

}  // namespace quorvil::visual_commands
