/*
 * Builds the JSON answer the chat driver works from, purely from the check's state and the
 * caller's ready flag, changing neither.
 */
#include "selfcheck/chat/ui_plan.h"

#include <nlohmann/json.hpp>

#include "sealed_case/chat_observers.h"
#include "selfcheck/fixed_prompts.h"
#include "selfcheck/ui_check_words.h"

namespace quorvil::selfcheck::chat {

core::Json build_ui_plan(const sealed_case::UiCheckState& state, bool ready) {
  core::Json prompts = core::Json::object();
  // The names and the state's prompts are matched by position alone, so both lists must keep the
  // same order.
  for (std::size_t i = 0; i < kFixedPromptNames.size(); ++i) {
    prompts[std::string(kFixedPromptNames[i])] = state.fixed_prompts[i];
  }
  // The fresh readback wins over a recorded reload: with both flags set, resume is "readback".
  // With only resume_reload set, resume is "reload" while mode stays "check".
  const char* resume = state.fresh_readback ? "readback" : state.resume_reload ? "reload" : "start";
  return core::Json{{"ready", ready},
                    {"phase", state.report.phase},
                    {"mode", state.fresh_readback ? "readback" : "check"},
                    {"sessionId", state.session_id ? core::Json(*state.session_id) : core::Json(nullptr)},
                    {"prompts", std::move(prompts)},
                    {"fileName", kUiAttachmentName},
                    {"expected",
                     {{"ready", sealed_case::ui_ready_markers()},
                      {"recovery", kUiRecoveredContent},
                      {"read", kUiOriginalContent},
                      {"edited", kUiEditedContent},
                      {"todoDescription", ui_edit_instruction()},
                      {"cancelPrefix", kUiCancelWord}}},
                    {"resume", resume}};
}

}  // namespace quorvil::selfcheck::chat
