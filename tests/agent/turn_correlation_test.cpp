// Recognising a reply that answers this turn after the server compacted the conversation.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "agent/turn_correlation.h"
#include "support/net_helpers.h"
#include "support/peer_process.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

namespace quorvil::agent {
namespace {

using nlohmann::json;

// Each message built here belongs to session "ses", the id the tests pass to the correlation, so a
// row that wants another session has to overwrite the field afterwards.
json user(const std::string& id, json parts) {
  return {{"info", {{"id", id}, {"sessionID", "ses"}, {"role", "user"}}}, {"parts", std::move(parts)}};
}
// The parentID names the user message being answered, and finish is "stop" from the start, so a
// history counts as complete unless a row removes or empties that field.
json assistant(const std::string& id, const std::string& parent) {
  return {{"info", {{"id", id}, {"sessionID", "ses"}, {"role", "assistant"}, {"parentID", parent}, {"finish", "stop"}}},
          {"parts", json::array()}};
}
// Built on assistant(), so it inherits finish "stop", the field two rows of the table take away
// again to make the summary unfinished.
json summary(const std::string& id, const std::string& parent) {
  json item = assistant(id, parent);
  item["info"]["summary"] = true;
  return item;
}
// The nested braces give an array with one object in it: a parts list with a single compaction
// part. The row with a second part shows that nothing may stand beside it.
json compaction(bool automatic = true) { return json::array({{{"type", "compaction"}, {"auto", automatic}}}); }
json synthetic() { return json::array({{{"type", "text"}, {"text", "Continue"}, {"synthetic", true}}}); }

// turn, compaction request, summary, continuation, reply answering the continuation
json one_cycle() {
  // The table addresses these by index: h[0] is m1, h[1] m2, h[2] m3, h[3] m4 and h[4] m5. The
  // reply m5 names m4 as its parent, not m1, so comparing its parentID with the turn's id would
  // not find it; the link has to be followed through the compaction in between.
  return json::array({user("m1", json::array({{{"type", "text"}, {"text", "hi"}}})), user("m2", compaction()),
                      summary("m3", "m2"), user("m4", synthetic()), assistant("m5", "m4")});
}

// Takes whatever message is last, so it must be called after a row's change: in two_cycles it
// gives m9, not m5.
json reply_of(const json& history) { return history.back(); }

struct ShapeCase {
  const char* name;
  std::function<void(json&)> change;
  bool accepted;
};

// One intact history and small departures from it, each changing a single property, so a failing
// row points at the rule that was lost.
TEST(TurnCorrelation, ShapeTable) {
  const std::vector<ShapeCase> cases{
      {"one_cycle", [](json&) {}, true},
      {"answer_before_compaction", [](json& h) { h.insert(h.begin() + 1, assistant("m0", "m1")); }, true},
      {"compaction_not_automatic", [](json& h) { h[1] = user("m2", compaction(false)); }, false},
      {"compaction_with_second_part",
       [](json& h) { h[1]["parts"].push_back({{"type", "text"}, {"text", "x"}}); }, false},
      {"summary_without_finish", [](json& h) { h[2]["info"].erase("finish"); }, false},
      {"summary_with_empty_finish", [](json& h) { h[2]["info"]["finish"] = ""; }, false},
      {"summary_with_error", [](json& h) { h[2]["info"]["error"] = {{"name", "x"}}; }, false},
      {"summary_with_null_error", [](json& h) { h[2]["info"]["error"] = nullptr; }, true},
      {"second_ordinary_user_message",
       [](json& h) { h.insert(h.begin() + 1, user("m0", json::array({{{"type", "text"}, {"text", "again"}}}))); },
       false},
      {"assistant_inside_compaction", [](json& h) { h.insert(h.begin() + 2, assistant("m0", "m2")); }, false},
      {"two_cycles",
       [](json& h) {
         // Dropping m5 leaves m4 last, and the second compaction follows it directly: m1, m2, m3,
         // m4, m6, m7, m8, m9. The continuation of the first cycle thus gets no answer of its own,
         // and the reply m9 is still accepted.
         h.erase(h.end() - 1);
         h.push_back(user("m6", compaction()));
         h.push_back(summary("m7", "m6"));
         h.push_back(user("m8", synthetic()));
         h.push_back(assistant("m9", "m8"));
       },
       true},
      {"no_cycle", [](json& h) { h = json::array({h[0], assistant("m5", "m1")}); }, false},
      {"other_session", [](json& h) { h[3]["info"]["sessionID"] = "other"; }, false},
      {"repeated_id", [](json& h) { h[3]["info"]["id"] = "m2"; }, false},
  };
  for (const ShapeCase& c : cases) {
    // A fresh history for each row keeps the changes from piling up.
    json history = one_cycle();
    c.change(history);
    EXPECT_EQ(correlate_compacted_reply(history, "ses", "m1", reply_of(history)), c.accepted) << c.name;
  }
  json history = one_cycle();
  json later = reply_of(history);
  // The id is still m5, but the added time makes this reply differ from the one in the history,
  // and a matching id alone is not enough.
  later["info"]["time"] = {{"completed", 2}};
  EXPECT_FALSE(correlate_compacted_reply(history, "ses", "m1", later));
  // Here the reply stands before the turn's message and no compaction lies between them.
  json reversed = json::array({history[4], history[0]});
  EXPECT_FALSE(correlate_compacted_reply(reversed, "ses", "m1", reply_of(history)));
}

// The service keeps only the peer's address, so the peer has to stay alive as long as the service
// is used; the tests hold it in a local variable.
OpencodeAgentService service_for(const testing::PeerProcess& peer) {
  OpencodeAgentService service;
  service.base_url = peer.url("");
  service.http = core::net::HttpClient::build().value();
  return service;
}

testing::PeerProcess history_peer(const testing::TempDir& dir, const json& page, const json& headers) {
  // The page is dumped to text first because the route's body is a string. The route names no
  // query, so a request with a cursor gets the same page and the same headers as the one before
  // it.
  testing::write_file(dir / "script.json",
                      json{{"routes", json::array({{{"method", "GET"}, {"path", "/session/ses/message"},
                                                    {"headers", headers}, {"body", page.dump()}}})}}
                          .dump());
  auto peer = testing::PeerProcess::start("http_peer.py", {"--script", (dir / "script.json").string()});
  // Throws because the ASSERT macros of GoogleTest return without a value and cannot be used in a
  // function that returns one.
  if (!peer) throw std::runtime_error(peer.error().message);
  return std::move(*peer);
}

TEST(TurnCorrelation, HistoryPagesStopAtARepeatedOrMissingCursor) {
  const json history = one_cycle();
  {
    testing::TempDir dir;
    auto peer = history_peer(dir, history, json::object());
    EXPECT_TRUE(testing::run(collect_turn_history(service_for(peer), "ses", "/tmp/d", "m1", reply_of(history))));
  }
  // A page without the turn's message: no cursor (or one that is not plain ASCII) ends the
  // search after one request; a cursor that comes back again ends it after the second.
  json without_turn = json::array({history[4]});
  // Each row pairs the reply's headers with the queries expected in order. With cursor c1 the
  // second request carries before=c1, gets c1 back and the search stops there instead of looping.
  const std::vector<std::pair<json, std::vector<std::string>>> cases{
      {json::object(), {"directory=/tmp/d&limit=256"}},
      {json{{"X-Next-Cursor", "c\xC3\xA9"}}, {"directory=/tmp/d&limit=256"}},
      {json{{"X-Next-Cursor", "c1"}}, {"directory=/tmp/d&limit=256", "directory=/tmp/d&limit=256&before=c1"}},
  };
  for (const auto& [headers, queries] : cases) {
    testing::TempDir dir;
    auto peer = history_peer(dir, without_turn, headers);
    EXPECT_FALSE(testing::run(collect_turn_history(service_for(peer), "ses", "/tmp/d", "m1", reply_of(history))))
        << headers.dump();
    std::vector<std::string> seen;
    // The peer's own record is read after the search has ended, so the comparison also catches a
    // request too many.
    auto recorded = testing::fetch_json(peer.url("/__peer/requests"));
    ASSERT_TRUE(recorded) << recorded.error().message;
    for (const auto& entry : *recorded) {
      seen.push_back(entry.value("query", ""));
    }
    EXPECT_EQ(seen, queries) << headers.dump();
  }
}

}  // namespace
}  // namespace quorvil::agent
