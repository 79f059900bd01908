/*
 * Checks the JSON object that build_ui_plan makes from a UiCheckState and a flag. check_state()
 * gives a state with prompts, a session id and a phase, and each test changes only the fields that
 * decide the mode and the resume point. The state is passed in directly, so the tests share
 * nothing.
 */
#include "selfcheck/chat/ui_plan.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include "sealed_case/chat_observers.h"

namespace quorvil::selfcheck::chat {
namespace {

using Json = core::Json;

sealed_case::UiCheckState check_state() {
  sealed_case::UiCheckState state;
  // The order matters: the plan names these by position as ready, cancel, recovery, read and plan.
  state.fixed_prompts = {"p-ready", "p-cancel", "p-recovery", "p-read", "p-plan"};
  state.session_id = "meeting-1";
  state.report.phase = "ui_ready";
  return state;
}

TEST(UiPlanTest, CarriesThePromptsTheExpectedTextsAndWhereToResume) {
  const Json plan = build_ui_plan(check_state(), true);
  std::vector<std::string> keys;
  for (const auto& [key, value] : plan.items()) keys.push_back(key);
  // Compared as a sequence, so key order counts; sorted keys would start with expected.
  EXPECT_EQ(keys, (std::vector<std::string>{"ready", "phase", "mode", "sessionId", "prompts", "fileName", "expected",
                                            "resume"}));
  EXPECT_EQ(plan["prompts"].dump(),
            R"({"ready":"p-ready","cancel":"p-cancel","recovery":"p-recovery","read":"p-read","plan":"p-plan"})");
  EXPECT_EQ(plan["fileName"], "UI attachment 预算.txt");
  EXPECT_EQ(plan["expected"]["ready"], sealed_case::ui_ready_markers());
  EXPECT_EQ(plan["expected"]["recovery"], "QUORVILUIRECOVERED42");
  EXPECT_EQ(plan["expected"]["todoDescription"].get<std::string>().size(), 309u);
  EXPECT_EQ(plan["expected"]["cancelPrefix"], "QUORVILUICANCEL");
  EXPECT_EQ(plan["mode"], "check");
  EXPECT_EQ(plan["resume"], "start");
}

TEST(UiPlanTest, ResumesAfterTheUndoByReloadingAndInTheReadbackAsTheReadback) {
  sealed_case::UiCheckState state = check_state();
  state.resume_reload = true;
  EXPECT_EQ(build_ui_plan(state, true)["resume"], "reload");
  // resume_reload is still set, so this also shows that fresh_readback wins over it.
  state.fresh_readback = true;
  const Json readback = build_ui_plan(state, false);
  EXPECT_EQ(readback["resume"], "readback");
  EXPECT_EQ(readback["mode"], "readback");
  EXPECT_EQ(readback["ready"], false);
  state.session_id.reset();
  EXPECT_TRUE(build_ui_plan(state, false)["sessionId"].is_null());
}

}  // namespace
}  // namespace quorvil::selfcheck::chat
