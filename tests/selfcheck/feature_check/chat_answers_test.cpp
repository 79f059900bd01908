/*
 * Checks three predicates over JSON answers: whether one session is busy, whether all sessions are
 * idle, and whether a message list is free of tool parts. Each takes parsed JSON and returns a
 * bool, and a malformed shape yields false instead of an error.
 */
#include "selfcheck/feature_check/chat_answers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvil::selfcheck::feature {
namespace {

using Json = core::Json;

TEST(ChatAnswersTest, OnlyTheSessionsOwnBusyEntryIsBusy) {
  EXPECT_TRUE(session_is_busy(Json{{"ses_a", {{"type", "busy"}}}}, "ses_a"));
  // An absent session, another session's entry, a retry, a bare string and an array all count as
  // not busy.
  for (const Json& map : {Json::object(), Json{{"ses_b", {{"type", "busy"}}}}, Json{{"ses_a", {{"type", "idle"}}}},
                          Json{{"ses_a", {{"type", "retry"}}}}, Json{{"ses_a", "busy"}}, Json::array()}) {
    EXPECT_FALSE(session_is_busy(map, "ses_a")) << map.dump();
  }
}

TEST(ChatAnswersTest, AnEmptyMapIsIdleAndAnyOtherEntryIsNot) {
  EXPECT_TRUE(all_sessions_idle(Json::object()));
  EXPECT_TRUE(all_sessions_idle(Json{{"ses_a", {{"type", "idle"}}}, {"ses_b", {{"type", "idle"}}}}));
  EXPECT_FALSE(all_sessions_idle(Json{{"ses_a", {{"type", "idle"}}}, {"ses_b", {{"type", "busy"}}}}));
  // A null entry has no type to read, so it cannot count as idle.
  EXPECT_FALSE(all_sessions_idle(Json{{"ses_a", nullptr}}));
}

TEST(ChatAnswersTest, ASingleToolPartInAnyMessageIsATool) {
  const Json text = {{"parts", Json::array({{{"type", "text"}, {"text", "x"}}})}};
  const Json tool = {{"parts", Json::array({{{"type", "text"}}, {{"type", "tool"}, {"tool", "read"}}})}};
  EXPECT_TRUE(messages_without_tools(Json::array({text, text})));
  EXPECT_FALSE(messages_without_tools(Json::array({text, tool})));
  // A message without a parts array also fails, so false does not prove that a tool was used.
  EXPECT_FALSE(messages_without_tools(Json::array({text, Json::object()})));
  EXPECT_FALSE(messages_without_tools(Json::array({{{"parts", "none"}}})));
  EXPECT_FALSE(messages_without_tools(Json::object()));
}

}  // namespace
}  // namespace quorvil::selfcheck::feature
