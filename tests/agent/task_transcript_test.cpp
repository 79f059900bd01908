// The check of a to-do turn in the agent server's transcript, against a scripted server: the
// answer's size limit (8 MiB accepted, one byte more refused), a status that is not 2xx, a
// body that is not JSON and a turn without its message ids all give the one unverifiable text;
// the history is read a page at a time from its end back to the turn's prompt, a page too big
// for the bound asked again with fewer messages.
#include "agent/task_transcript.h"

#include <gtest/gtest.h>

#include "support/profile_peer.h"
#include "support/run_task.h"

namespace quorvil::agent {
namespace {

using core::Json;

// The turn's prompt and its reply, which edited one file.
Json transcript_turn() {
  const Json edit = {{"type", "tool"},   {"sessionID", "ses_1"}, {"messageID", "msg_a"},
                     {"tool", "edit"},   {"callID", "c1"},       {"state", {{"status", "completed"}}}};
  return Json::array(
      {Json{{"info", {{"id", "msg_user"}, {"sessionID", "ses_1"}, {"role", "user"}}}, {"parts", Json::array()}},
       Json{{"info", {{"id", "msg_a"}, {"sessionID", "ses_1"}, {"role", "assistant"}, {"parentID", "msg_user"}}},
            {"parts", Json::array({edit})}}});
}

TEST(TaskTranscriptTest, OnlyABoundedSuccessfulAnswerOfTheTurnVerifies) {
  auto peer = testing::start_profile_peer();
  OpencodeAgentService service;
  service.base_url = peer.url("");
  service.http = core::net::HttpClient::build().value();
  const TaskTurn turn{"ses_1", "/tmp", "msg_user", "msg_a"};
  const std::string path = "/session/ses_1/message";
  struct Case {
    std::string label;
    Json answer;
    bool verified;
  };
  const Case cases[] = {
      {"exactly 8 MiB", {{"json", transcript_turn()}, {"pad_to", kMaxTranscriptBytes}}, true},
      {"one byte more", {{"json", transcript_turn()}, {"pad_to", kMaxTranscriptBytes + 1}}, false},
      {"one byte more, chunked", {{"json", transcript_turn()}, {"pad_to", kMaxTranscriptBytes + 1}, {"chunked", true}}, false},
      {"not found", {{"status", 404}, {"json", transcript_turn()}}, false},
      {"not JSON", {{"size", 10}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::script_peer(peer, {{path, {c.answer}}});
    auto verified = testing::run(verify_task_turn(service, turn), std::chrono::seconds(30));
    if (c.verified) {
      ASSERT_TRUE(verified) << verified.error().message;
      EXPECT_EQ(*verified, (TaskFileEdits{0, 1}));
    } else {
      ASSERT_FALSE(verified);
      EXPECT_EQ(verified.error().message, kTaskFileOperationsUnverified);
    }
  }
  // A turn whose reply named no message ids asks nothing.
  const auto asked = testing::peer_paths(peer).size();
  auto unnamed = testing::run(verify_task_turn(service, TaskTurn{"ses_1", "/tmp", "msg_user", ""}));
  ASSERT_FALSE(unnamed);
  EXPECT_EQ(unnamed.error().message, kTaskFileOperationsUnverified);
  EXPECT_EQ(testing::peer_paths(peer).size(), asked);
}

// A meeting's session holds its earlier turns before this one: only the pages back to the
// page with the turn's prompt are read, older ones never, and the bound holds over the pages.
TEST(TaskTranscriptTest, TheHistoryIsReadFromItsEndBackToTheTurnsPrompt) {
  auto peer = testing::start_profile_peer();
  OpencodeAgentService service;
  service.base_url = peer.url("");
  service.http = core::net::HttpClient::build().value();
  const TaskTurn turn{"ses_1", "/tmp", "msg_user", "msg_a"};
  const std::string path = "/session/ses_1/message";
  const Json whole = transcript_turn();
  const Json prompt_page = {{"json", Json::array({whole[0]})}, {"headers", {{"X-Next-Cursor", "older-turns"}}}};
  const Json reply_page = {{"json", Json::array({whole[1]})}, {"headers", {{"X-Next-Cursor", "cursor 1"}}}};

  testing::script_peer(peer, {{path, {reply_page, prompt_page}}});
  auto verified = testing::run(verify_task_turn(service, turn), std::chrono::seconds(30));
  ASSERT_TRUE(verified) << verified.error().message;
  EXPECT_EQ(*verified, (TaskFileEdits{0, 1}));
  const auto asked = testing::peer_requests(peer);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0]["query"], "directory=%2Ftmp&limit=8");
  EXPECT_EQ(asked[1]["query"], "directory=%2Ftmp&limit=8&before=cursor%201");

  // Two pages that each fit but pass the bound together.
  Json big_reply_page = reply_page;
  big_reply_page["pad_to"] = kMaxTranscriptBytes / 2 + 1;
  Json big_prompt_page = prompt_page;
  big_prompt_page["pad_to"] = kMaxTranscriptBytes / 2;
  testing::script_peer(peer, {{path, {big_reply_page, big_prompt_page}}});
  auto bounded = testing::run(verify_task_turn(service, turn), std::chrono::seconds(30));
  ASSERT_FALSE(bounded);
  EXPECT_EQ(bounded.error().message, kTaskFileOperationsUnverified);

  // A history without the prompt ends with the page that has no cursor.
  const Json last_page = {{"json", Json::array({whole[1]})}};
  testing::script_peer(peer, {{path, {last_page}}});
  auto promptless = testing::run(verify_task_turn(service, turn), std::chrono::seconds(30));
  ASSERT_FALSE(promptless);
}

// The newest page also holds the meeting's earlier turns, which can fill the bound on their own:
// the page is asked again with half as many messages, down to one, and the older pages with as
// many; a single message, or the turn itself, passing the bound still cannot be verified.
TEST(TaskTranscriptTest, APageTooBigForTheBoundIsAskedAgainWithFewerMessages) {
  auto peer = testing::start_profile_peer();
  OpencodeAgentService service;
  service.base_url = peer.url("");
  service.http = core::net::HttpClient::build().value();
  const TaskTurn turn{"ses_1", "/tmp", "msg_user", "msg_a"};
  const std::string path = "/session/ses_1/message";
  const Json whole = transcript_turn();
  const Json too_big = {{"json", whole}, {"pad_to", kMaxTranscriptBytes + 1}};
  const Json reply_page = {{"json", Json::array({whole[1]})}, {"headers", {{"X-Next-Cursor", "cursor 1"}}}};
  const Json prompt_page = {{"json", Json::array({whole[0]})}};
  Json half_reply_page = reply_page;
  half_reply_page["pad_to"] = kMaxTranscriptBytes / 2 + 1;
  Json half_prompt_page = prompt_page;
  half_prompt_page["pad_to"] = kMaxTranscriptBytes / 2;
  const std::vector<std::string> down_to_one = {"8", "4", "2", "1"};
  std::vector<std::string> turn_past_bound = {"8", "4"};
  for (const char* limit : {"4", "2", "1"}) {
    turn_past_bound.push_back(std::string(limit) + "&before=cursor%201");
  }
  struct Case {
    std::string label;
    Json answers;
    bool verified;
    std::vector<std::string> limits;
  };
  const Case cases[] = {
      {"earlier turns fill 8 and 4 messages", {too_big, too_big, {{"json", whole}}}, true, {"8", "4", "2"}},
      {"older pages keep the smaller limit",
       {too_big, reply_page, prompt_page},
       true,
       {"8", "4", "4&before=cursor%201"}},
      {"one message passes the bound", {too_big}, false, down_to_one},
      {"the turn itself passes the bound", {too_big, half_reply_page, half_prompt_page}, false, turn_past_bound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto before = testing::peer_requests(peer).size();
    testing::script_peer(peer, {{path, c.answers}});
    auto verified = testing::run(verify_task_turn(service, turn), std::chrono::seconds(30));
    if (c.verified) {
      ASSERT_TRUE(verified) << verified.error().message;
      EXPECT_EQ(*verified, (TaskFileEdits{0, 1}));
    } else {
      ASSERT_FALSE(verified);
      EXPECT_EQ(verified.error().message, kTaskFileOperationsUnverified);
    }
    const auto asked = testing::peer_requests(peer);
    std::vector<std::string> queries;
    for (auto i = before; i < asked.size(); ++i) queries.push_back(asked[i]["query"].get<std::string>());
    std::vector<std::string> expected;
    for (const auto& limit : c.limits) expected.push_back("directory=%2Ftmp&limit=" + limit);
    EXPECT_EQ(queries, expected);
  }
}

}  // namespace
}  // namespace quorvil::agent
