/*
 * Checks the audit that counts a turn's file edits from its message history, or refuses the whole
 * history when something in it does not fit. A small history is built from JSON helpers, and each
 * case changes its own copy in one respect before the audit runs. The result is either a pair of
 * counts or one fixed error text. A second test pads the same history to check the limit on its
 * length.
 */
#include "agent/task_file_audit.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quorvil::agent {
namespace {

using core::Json;

Json audit_tool_part(const std::string& message, const std::string& tool, const std::string& call, const std::string& status) {
  return Json{{"type", "tool"},       {"sessionID", "ses_1"}, {"messageID", message},
              {"tool", tool},         {"callID", call},       {"state", Json{{"status", status}}}};
}

// Replies belong to the turn through parentID, so the default makes a reply part of the audited
// turn. An empty vector becomes an empty JSON array and not null, which keeps "parts" a list.
Json audit_reply(const std::string& id, std::vector<Json> parts, const std::string& parent = "msg_user") {
  return Json{{"info", Json{{"id", id}, {"sessionID", "ses_1"}, {"role", "assistant"}, {"parentID", parent}}},
              {"parts", Json(std::move(parts))}};
}

// An earlier turn, the prompt of this one, a reply that reads and edits, and the final reply
// that writes.
Json audit_history() {
  // The changes below rely on these positions: 2 is the prompt, 3 is msg_a with its text, read and
  // edit parts, and 4 is msg_b. The old reply's edit has neither call id nor state, so an audit
  // that strayed into the earlier turn would meet a part it must refuse.
  return Json::array({
      Json{{"info", Json{{"id", "msg_old"}, {"sessionID", "ses_1"}, {"role", "user"}}}, {"parts", Json::array()}},
      audit_reply("msg_old_reply", {Json{{"type", "tool"}, {"tool", "edit"}}}, "msg_old"),
      Json{{"info", Json{{"id", "msg_user"}, {"sessionID", "ses_1"}, {"role", "user"}}}, {"parts", Json::array()}},
      audit_reply("msg_a", {Json{{"type", "text"}, {"text", "working"}}, audit_tool_part("msg_a", "read", "c1", "completed"),
                            audit_tool_part("msg_a", "edit", "c2", "completed")}),
      audit_reply("msg_b", {audit_tool_part("msg_b", "write", "c3", "error")}),
  });
}

TEST(TaskFileAudit, CountsOnlyThisTurnsEditsAndRefusesAnythingUnexpected) {
  struct Case {
    std::string label;
    std::function<void(Json&)> change;
    std::optional<TaskFileEdits> expected;  // none: unverified
  };
  // Unchanged, the completed edit c2 and the failed write c3 give {1, 1}; the read c1 adds
  // nothing.
  const std::vector<Case> cases = {
      {"as made", [](Json&) {}, TaskFileEdits{1, 1}},
      {"only reads",
       [](Json& h) {
         // Part 2 of msg_a is its edit, so the text and the read remain; with msg_b emptied as
         // well, both counts drop to 0.
         h[3]["parts"].erase(2);
         h[4]["parts"] = Json::array();
       },
       TaskFileEdits{0, 0}},
      {"read reuses an edit's call id", [](Json& h) { h[3]["parts"][1]["callID"] = "c3"; }, TaskFileEdits{1, 1}},
      {"apply_patch counts", [](Json& h) { h[4]["parts"][0]["tool"] = "apply_patch"; }, TaskFileEdits{1, 1}},
      {"two prompts with one id", [](Json& h) { h.push_back(h[2]); }, std::nullopt},
      {"no prompt", [](Json& h) { h[2]["info"]["role"] = "system"; }, std::nullopt},
      {"running edit", [](Json& h) { h[3]["parts"][2]["state"]["status"] = "running"; }, std::nullopt},
      {"edit without state", [](Json& h) { h[3]["parts"][2].erase("state"); }, std::nullopt},
      {"edit call id twice", [](Json& h) { h[4]["parts"][0]["callID"] = "c2"; }, std::nullopt},
      {"empty call id", [](Json& h) { h[4]["parts"][0]["callID"] = ""; }, std::nullopt},
      {"reply of another session", [](Json& h) { h[4]["info"]["sessionID"] = "ses_2"; }, std::nullopt},
      {"reply id twice", [](Json& h) { h[4]["info"]["id"] = "msg_a"; }, std::nullopt},
      {"parts not a list", [](Json& h) { h[4]["parts"] = Json::object(); }, std::nullopt},
      {"tool part of another message", [](Json& h) { h[3]["parts"][1]["messageID"] = "msg_b"; }, std::nullopt},
      {"id given as a number", [](Json& h) { h[4]["parts"][0]["messageID"] = 7; }, std::nullopt},
      {"final reply missing", [](Json& h) { h.erase(4); }, std::nullopt},
      {"no reply at all",
       [](Json& h) {
         // The later reply goes first: erasing 3 before 4 would move msg_b down to 3 and leave 4
         // out of range.
         h.erase(4);
         h.erase(3);
       },
       std::nullopt},
      {"not a list", [](Json& h) { h = Json::object(); }, std::nullopt},
      {"empty", [](Json& h) { h = Json::array(); }, std::nullopt},
  };
  for (const auto& c : cases) {
    // Built anew for each case, because the change edits the history in place.
    auto history = audit_history();
    c.change(history);
    auto verdict = audit_task_file_operations(history, "ses_1", "msg_user", "msg_b");
    if (c.expected) {
      ASSERT_TRUE(verdict) << c.label;
      EXPECT_EQ(*verdict, *c.expected) << c.label;
    } else {
      // All refusals share one text, so the label is what tells a failing case apart.
      ASSERT_FALSE(verdict) << c.label;
      EXPECT_EQ(verdict.error().message, "Could not verify this task's file operations; review the task before retrying.") << c.label;
    }
  }
}

TEST(TaskFileAudit, HoldsAtMost4096Messages) {
  for (std::size_t size : {std::size_t{4096}, std::size_t{4097}}) {
    // Starts with 5 messages, so reaching 4096 takes 4091 fillers, x5 to x4095. Their ids are
    // distinct and their parent is another message, which leaves the length as the only reason for
    // a refusal.
    auto history = audit_history();
    while (history.size() < size) history.push_back(audit_reply("x" + std::to_string(history.size()), {}, "msg_other"));
    EXPECT_EQ(audit_task_file_operations(history, "ses_1", "msg_user", "msg_b").has_value(), size == 4096) << size;
  }
}

}  // namespace
}  // namespace quorvil::agent
