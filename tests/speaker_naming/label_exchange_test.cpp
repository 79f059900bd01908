/*
 * Tests how participant labels are put to a model through the product server's relay and how the
 * answers are merged back. The peer first serves a profile document that selects the model, then
 * the relay answer; reconcile() returns the labels with the accepted names filled in, or unchanged
 * when the exchange is skipped or fails. The merge rules for local names are tested at the end
 * without a server.
 */
#include "speaker_naming/label_exchange.h"

#include <gtest/gtest.h>

#include "settings/product_server_override.h"
#include "support/log_capture.h"
#include "support/profile_peer.h"
#include "support/run_task.h"

namespace quorvil::speaker_naming {
namespace {

using Names = storage::LabelNames;
using testing::PeerProcess;

// Has to stay above kRelayPath, which is built from it: globals in one file are initialised in the
// order they are defined.
const std::string kRevision(64, 'a');
const std::string kRelayPath = "/api/model-job-relay/" + kRevision + "/transcript_correction/v1/responses";

core::Json luna_profiles(std::string model = std::string(kLabelModel)) {
  core::Json profile = testing::relay_profile_json(std::move(model));
  profile["protocol"] = "responses";
  return testing::profile_document_json({{"transcript_correction", profile}});
}

// A reasoning item comes before the message and a refusal part before the text, so the reader must
// search for the output_text and cannot take the first entry.
core::Json responses_body(const std::string& text) {
  return {{"status", "completed"},
          {"output", {{{"type", "reasoning"}},
                      {{"type", "message"},
                       {"content", {{{"type", "refusal"}}, {{"type", "output_text"}, {"text", text}}}}}}}};
}

// The remote label "Sam Roe (Guest)" and the local "Desk 7" put to the model.
PreparedLabels two_queries() {
  // Queries hold the label as written, while the label maps are keyed by its lower-case form with
  // no name yet. An exchange that is not accepted must return exactly these maps.
  PreparedLabels prepared;
  prepared.queries = {{0, "Sam Roe (Guest)", {}, false}, {1, "Desk 7", {"Dana Li"}, true}};
  prepared.labels.remote = {{"sam roe (guest)", std::nullopt}};
  prepared.labels.local = {{"desk 7", std::nullopt}};
  return prepared;
}

class LabelExchangeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_peer = new PeerProcess(testing::start_profile_peer()); }
  static void TearDownTestSuite() {
    delete s_peer;
    s_peer = nullptr;
  }

  void script(const core::Json& relay_answer, core::Json profiles = luna_profiles()) {
    testing::script_peer(*s_peer, {{"/api/model-job-profiles", {{{"json", std::move(profiles)}}}},
                                   {kRelayPath, {relay_answer}}});
  }

  storage::Labels reconcile(PreparedLabels prepared, LabelExchangeOptions options = {}) {
    return testing::run(reconcile_participant_labels(std::move(prepared), s_peer->url(""), "label-token", options));
  }

  // The bodies of the requests made on `path` since the last call.
  std::vector<core::Json> requests_on(const std::string& path) {
    std::vector<core::Json> out;
    const core::Json all = testing::peer_requests(*s_peer);
    for (std::size_t i = m_seen; i < all.size(); ++i) {
      if (all[i]["path"] == path) out.push_back(all[i]);
    }
    // Moves past requests on all paths, so each call covers only what arrived since the one
    // before, whichever path that asked for.
    m_seen = all.size();
    return out;
  }

  static PeerProcess* s_peer;
  settings::ScopedProductServerBaseUrl m_server{s_peer->url("")};
  // The peer is shared by the suite, so requests from earlier tests are skipped from the start.
  std::size_t m_seen = testing::peer_requests(*s_peer).size();
};

PeerProcess* LabelExchangeTest::s_peer = nullptr;

TEST_F(LabelExchangeTest, SendsTheQueriesAndMergesTheCheckedNames) {
  const std::string answer = R"({"results":[{"id":0,"name":"Sam Roe"},{"id":1,"name":"Dana Li"}]})";
  struct Case {
    const char* what;
    std::string text;
    bool accepted;
  };
  // A code fence is accepted only when it opens with the json mark and is closed again; white
  // space around it does no harm. In the last row "Sam Ray" does not occur in "Sam Roe (Guest)",
  // and that one name rejects the whole answer.
  const Case cases[] = {
      {"bare", answer, true},
      {"fenced", "\n ```json\n" + answer + "\n``` \n", true},
      {"fence never closed", "```json\n" + answer, false},
      {"fenced without json", "```\n" + answer + "\n```", false},
      {"only a closing fence", answer + "\n```", false},
      {"a name not in the label", R"({"results":[{"id":0,"name":"Sam Ray"},{"id":1,"name":null}]})", false},
  };
  for (const auto& c : cases) {
    script({{"json", responses_body(c.text)}});
    testing::LogCapture log;
    const storage::Labels labels = reconcile(two_queries());
    if (c.accepted) {
      EXPECT_EQ(labels.remote, (Names{{"sam roe (guest)", "Sam Roe"}})) << c.what;
      EXPECT_EQ(labels.local, (Names{{"desk 7", "Dana Li"}})) << c.what;
    } else {
      EXPECT_EQ(labels, two_queries().labels) << c.what;
    }
    EXPECT_EQ(log.count(std::string(kLabelCleanupFinished) + " label_count=2 accepted=" + (c.accepted ? "true" : "false")),
              1u)
        << c.what;
    const auto sent = requests_on(kRelayPath);
    ASSERT_EQ(sent.size(), 1u) << c.what;
    EXPECT_EQ(sent[0]["headers"]["Authorization"], "Bearer label-token");
    const std::string expected_input = write_label_queries(two_queries().queries);
    // Compares the body as text, so key order and the store flag count too. Instructions and input
    // are dumped as JSON strings, which gives them the escaping they have inside the body.
    EXPECT_EQ(sent[0]["body"].get<std::string>(),
              R"({"model":"gpt-6-luna","instructions":)" + core::Json(std::string(label_instructions())).dump() +
                  R"(,"input":)" + core::Json(expected_input).dump() + R"(,"store":false})");
  }
  // The body check takes the instructions from the same function and would follow any edit; this
  // fixed length makes a change in size show up.
  EXPECT_EQ(label_instructions().size(), 709u);
}

TEST_F(LabelExchangeTest, SkipsWithoutCallingOrOnABadAnswer) {
  const std::string good = R"({"results":[{"id":0,"name":"Sam Roe"},{"id":1,"name":null}]})";
  const core::Json body = responses_body(good);
  const std::size_t body_bytes = body.dump().size();
  struct Case {
    const char* what;
    core::Json relay_answer;
    core::Json profiles;
    bool accepted;
    std::size_t relay_calls;
  };
  // The limit is inclusive: 65,536 bytes pass and 65,537 do not. The chunked answer declares no
  // length in advance, so the limit must also hold while reading. A profile with another model is
  // turned down before the relay is called, hence zero calls.
  const Case cases[] = {
      {"an answer of 65,536 bytes", {{"json", body}, {"pad_to", 65536}}, luna_profiles(), true, 1},
      {"an answer of 65,537 bytes", {{"json", body}, {"pad_to", 65537}}, luna_profiles(), false, 1},
      {"chunked past the limit", {{"json", body}, {"pad_to", 70000}, {"chunked", true}}, luna_profiles(), false, 1},
      {"a refusal", {{"status", 500}, {"json", body}}, luna_profiles(), false, 1},
      {"not completed", {{"json", core::Json{{"status", "incomplete"}, {"output", core::Json::array()}}}},
       luna_profiles(), false, 1},
      {"another model", {{"json", body}}, luna_profiles("gpt-relay"), false, 0},
  };
  // Padding can only bring the answer to an exact size if the body itself is shorter than that.
  ASSERT_LT(body_bytes, 65536u);
  for (const auto& c : cases) {
    script(c.relay_answer, c.profiles);
    const storage::Labels labels = reconcile(two_queries());
    // The key remains in the map either way; only an accepted answer gives it a value.
    EXPECT_EQ(labels.remote.at("sam roe (guest)").has_value(), c.accepted) << c.what;
    EXPECT_EQ(requests_on(kRelayPath).size(), c.relay_calls) << c.what;
  }

  testing::LogCapture log;
  EXPECT_EQ(reconcile(PreparedLabels{}), storage::Labels{});
  EXPECT_FALSE(log.contains(kLabelCleanupFinished)) << "no query, no exchange";
  EXPECT_TRUE(requests_on("/api/model-job-profiles").empty());

  // Only the built-in address moves; reconcile() still passes the peer's. The two no longer agree,
  // so the exchange stops before the profile request and is logged as not accepted.
  settings::ScopedProductServerBaseUrl elsewhere("https://api.quorvil.example");
  EXPECT_EQ(reconcile(two_queries()), two_queries().labels);
  EXPECT_TRUE(requests_on("/api/model-job-profiles").empty()) << "another server gets no token";
  EXPECT_TRUE(log.contains(std::string(kLabelCleanupFinished) + " label_count=2 accepted=false"));
}

TEST_F(LabelExchangeTest, QueryListLimit) {
  // The list with an empty label gives the fixed overhead. Each "x" adds one byte, as it needs no
  // escaping, so size minus the overhead yields a list of exactly the wanted size.
  const std::string frame = write_label_queries({{0, "", {}, false}});
  for (const std::size_t size : {kLabelQueriesLimit, kLabelQueriesLimit + 1}) {
    PreparedLabels prepared;
    prepared.queries = {{0, std::string(size - frame.size(), 'x'), {}, false}};
    ASSERT_EQ(write_label_queries(prepared.queries).size(), size);
    script({{"json", responses_body(R"({"results":[{"id":0,"name":null}]})")}});
    reconcile(prepared);
    // A list at the limit is sent, and one byte more keeps the relay from being called.
    EXPECT_EQ(requests_on(kRelayPath).size(), size == kLabelQueriesLimit ? 1u : 0u) << size;
  }
}

TEST_F(LabelExchangeTest, AHeldAnswerEndsAtTheDeadline) {
  script({{"json", responses_body(R"({"results":[{"id":0,"name":"Sam Roe"},{"id":1,"name":null}]})")},
          {"hold", "label-hold"}});
  testing::LogCapture log;
  const storage::Labels labels = reconcile(two_queries(), {std::chrono::milliseconds(1000)});
  EXPECT_EQ(labels, two_queries().labels);
  EXPECT_TRUE(log.contains(std::string(kLabelCleanupFinished) + " label_count=2 accepted=false"));
  // Frees the held answer, since the peer is still needed by the rest of the suite.
  testing::release_held_answers(*s_peer, "label-hold");
}

TEST(LabelMergeTest, LocalNamesMustAgree) {
  struct Case {
    const char* what;
    PreparedLabels prepared;
    std::vector<summary::LabelAnswer> answers;
    Names local;
  };
  PreparedLabels one_local;
  one_local.queries = {{0, "Desk 7", {"Dana Li"}, true}};
  one_local.labels.local = {{"desk 7", std::nullopt}};
  // Each variant starts as a copy of the one-label case and adds one more local label, so a row
  // differs in just that entry and its answers.
  PreparedLabels two_local = one_local;
  two_local.queries.push_back({1, "Dana (Desk)", {}, true});
  two_local.labels.local.emplace("dana (desk)", std::nullopt);
  PreparedLabels named = one_local;
  named.labels.local.emplace("dana li, hq", "Dana Li");
  // Names for local labels must all be the same person. Case is ignored in that comparison, yet
  // each label keeps its own spelling: "Dana Li" and "dana li" both stay. "Dana Li" against "Dana"
  // is a conflict, and then neither label gets a name.
  const Case cases[] = {
      {"a roster name", one_local, {{0, "Dana Li"}}, {{"desk 7", "Dana Li"}}},
      {"the label's own text, not on the roster", one_local, {{0, "Desk 7"}}, {{"desk 7", std::nullopt}}},
      {"two pairs that agree", two_local, {{0, "Dana Li"}, {1, "dana li"}},
       {{"desk 7", "Dana Li"}, {"dana (desk)", "dana li"}}},
      {"two local names disagree", two_local, {{0, "Dana Li"}, {1, "Dana"}},
       {{"desk 7", std::nullopt}, {"dana (desk)", std::nullopt}}},
      {"agrees with a name already there", named, {{0, "Dana Li"}}, {{"desk 7", "Dana Li"}, {"dana li, hq", "Dana Li"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(merge_label_answers(c.prepared, c.answers).local, c.local) << c.what;
}

}  // namespace
}  // namespace quorvil::speaker_naming
