// The five compiled-in prompts the UI self-check's chat stage sends to the model (ready, cancel,
// recovery, read, plan), each the body of its template's fenced block with the fixed values
// filled in.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvil::selfcheck {

inline constexpr std::array<std::string_view, 5> kFixedPromptNames = {"ready", "cancel", "recovery", "read", "plan"};
inline constexpr std::string_view kUiRecoveredContent = "QUORVILUIRECOVERED42";
inline constexpr std::string_view kUiAttachmentName = "UI attachment 预算.txt";

// One prompt; "fixed_prompt_unavailable" for another name or a template without a closed fence.
core::Result<std::string> render_fixed_prompt(std::string_view name, std::string_view ready,
                                              std::string_view cancel_text, std::string_view plan_block);

// The five in the order of kFixedPromptNames, with the ready markers, the cancel text and the
// planned edit's block; the first failure's code.
core::Result<std::array<std::string, 5>> render_fixed_prompts();

}  // namespace quorvil::selfcheck
