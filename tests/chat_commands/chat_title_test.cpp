// The title task of a provisionally named meeting with the real agent server the program
// starts and the fake model behind its relay: a completed answer names the meeting and says
// so; an answer that ended with an error leaves the name as it was and says nothing.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "chat_commands/chat_title.h"
#include "chat_commands/chat_turn_fixture.h"
#include "storage/session_record.h"
#include "support/profile_peer.h"
#include "support/run_task.h"

namespace quorvil::chat_commands {
namespace {

using nlohmann::json;
using turn_testing::ChatTurnTest;
using turn_testing::kTurnLimit;

struct TitleCase {
  std::string name;
  json reply;  // the model's answer to the title prompt
  std::string meeting_name;
  bool renamed;
};

TEST_F(ChatTurnTest, OnlyACompletedTitleAnswerNamesTheMeeting) {
  ASSERT_NO_FATAL_FAILURE(start_model());
  const std::vector<TitleCase> cases = {
      {"the model refused", {{"status", 400}, {"message", "Was there a typo in the url or port"}}, "Budget review", false},
      {"the model answered", {{"text", "Budget approval."}}, "Budget approval", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    meeting("m2", true);
    json reply = c.reply;
    reply["contains"] = "Write a short title";
    testing::script_replies(*m_model, json::array({reply}));
    const auto names = event_names();
    const auto updates_before = std::count(names.begin(), names.end(), "session:metadata_updated");

    ChatTitleRequest request{"m2", "Who approved it?", "Ada approved it.", *service};
    testing::run(generate_chat_title(std::move(request), *m_manager, m_harness.app()), kTurnLimit);

    EXPECT_TRUE(asked("Ada approved it."));
    auto record = storage::load_session_metadata(m_store, "m2");
    ASSERT_TRUE(record) << record.error().message();
    EXPECT_EQ(record->name, c.meeting_name);
    EXPECT_EQ(record->name_is_provisional, !c.renamed);
    const auto after = event_names();
    EXPECT_EQ(std::count(after.begin(), after.end(), "session:metadata_updated") - updates_before, c.renamed ? 1 : 0);
  }
}

}  // namespace
}  // namespace quorvil::chat_commands
