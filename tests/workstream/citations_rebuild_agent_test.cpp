// Rebuilding citations through the dispatcher against the agent server the program starts,
// its model job routed by the product server's profiles to the fake model: a summary edited
// while the model holds its answer keeps its citations byte for byte; the next rebuild stores
// the model's citations, an earlier action item's bullet with a " (" suffix keeping its flag.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "agent/opencode_agent_service.h"
#include "core/net/http_client.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/session_record.h"
#include "storage/transcript_line.h"
#include "summary/summary_citations.h"
#include "support/agent_sidecar.h"
#include "support/command_harness.h"
#include "support/net_helpers.h"
#include "support/profile_peer.h"
#include "support/run_task.h"
#include "support/wait.h"
#include "workstream/citations_rebuild.h"

namespace quorvil::workstream {
namespace {

namespace fs = std::filesystem;
using core::Json;
using summary::SummaryCitationItem;
// The limit applies to each wait by itself, for the model's request and for each answer, so the
// whole test may run longer than 180 seconds.
constexpr std::chrono::seconds kRebuildLimit{180};
// A sentence of the rebuild prompt, by which the model peer knows the request.
constexpr std::string_view kPromptMark = "For each bullet or table row of the summary";

// Gives the test a ready meeting m1 with two transcript lines, a summary and one stored citation.
// The peer plays both the server that hands out the profiles and the model. It is a member, so it
// is already constructed when SetUp asks for its address.
class CitationsRebuildAgentTest : public testing::ProgramAgentTest {
 protected:
  void SetUp() override {
    // The base class goes first because env and root, used below, come from it.
    ProgramAgentTest::SetUp();
    env.set("OPENCODE_PROMPTS_DIR", (fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts").string());
    const Json document = testing::profile_document_json({{"meeting_summary", testing::relay_profile_json()}});
    testing::script_peer(peer, {{"/api/model-job-profiles", {{{"json", document}}}}});
    testing::write_file(root / "api_keys.toml",
                        testing::relay_key_file(peer));
    make_meeting();
  }
  void TearDown() override {
    // The command's jobs start the server through the process's own manager.
    testing::run(agent::process_sidecar_manager()->stop_all_sidecars(), std::chrono::seconds(60));
    ProgramAgentTest::TearDown();
  }

  storage::StorageRoot store() const { return storage::resolve_sessions_root(); }
  fs::path folder() const { return storage::scoped_storage_root(store()).value() / "m1"; }

  // An ASSERT that fails here returns from this function only, but gtest still skips the test
  // body, since a fatal failure during SetUp is enough for that.
  void make_meeting() {
    storage::SessionMetadata record;
    record.id = "m1";
    record.name = "Launch";
    record.state = storage::SessionState::Ready;
    record.created_at = record.updated_at = "2026-03-01T10:00:00+00:00";
    fs::create_directories(folder() / "data");
    ASSERT_TRUE(storage::save_session_metadata(store(), record));
    std::vector<storage::TranscriptLine> lines(2);
    lines[0].id = "l1";
    lines[0].text = "We agreed on the plan.";
    lines[1].id = "l2";
    lines[1].text = "Jon writes it by Friday.";
    testing::write_file(folder() / "data" / "realtime_transcript.json", *storage::serialize_transcript_lines_pretty(lines));
    testing::write_file(folder() / "summary.md", "## Decisions\n- We agreed on the plan.\n\n## Action Items\n- Jon writes it (launch.md)\n");
    // Only the action item is stored, flagged, and without the " (launch.md)" that the summary's
    // bullet carries. The flag in the rebuilt citations can therefore only come from matching the
    // two bullets across that suffix.
    testing::write_file(folder() / "data" / "summary_citations.json",
                        summary::summary_citations_indented(
                            {SummaryCitationItem{"Jon writes it", {"l2"}, {"Jon writes it by Friday."}, true, std::nullopt}})
                            .value());
  }

  // The model's answer to the rebuild prompt, held under `hold` when one is given.
  void answer_with(const std::string& citations, std::optional<std::string> hold) {
    Json reply = {{"text", "<citations>" + citations + "</citations>"}};
    if (hold) reply["hold"] = *hold;
    auto client = core::net::HttpClient::build().value();
    core::net::HttpRequest request;
    request.method = "POST";
    request.url = peer.url("/__peer/replies");
    reply["contains"] = std::string(kPromptMark);
    request.json(Json::array({reply}));
    // If the peer does not take the reply, ASSERT leaves only this function; the calling test goes
    // on with the failure recorded.
    auto answered = testing::run(client->send(std::move(request)));
    ASSERT_TRUE(answered && answered->status == 200);
  }

  // Tells that the prompt has reached the model, which means the rebuild has already read the
  // meeting. Each recorded body must be a JSON string, or get throws.
  bool model_asked() {
    for (const auto& request : testing::peer_requests(peer)) {
      if (request["body"].get<std::string>().find(kPromptMark) != std::string::npos) return true;
    }
    return false;
  }

  testing::PeerProcess peer = testing::start_profile_peer();
  testing::CommandHarness harness;
};

// The delimiter j is needed because the second bullet contains a parenthesis followed by a quote,
// which would end a plain raw string. U001 and U002 stand for lines l1 and l2; U404 stands for no
// line and has to be dropped.
constexpr std::string_view kCitations =
    R"j({"items":[{"bullet":"We agreed on the plan.","utterances":["U001"]},)j"
    R"j({"bullet":"Jon writes it (launch.md)","utterances":["U002","U404"]}]})j";

TEST_F(CitationsRebuildAgentTest, AnEditWhileTheModelWorksKeepsTheCitationsThenARebuildStoresThem) {
  answer_with(std::string(kCitations), "cite");
  const std::string citations_before = testing::read_file(folder() / "data" / "summary_citations.json");
  // invoke returns while the command is still running, so the test can act in the middle of the
  // rebuild.
  auto pending = harness.invoke("rebuild_summary_citations", Json{{"sessionId", "m1"}});
  // Waiting for the command's answer as well makes an early refusal end the wait at once instead
  // of after three minutes.
  ASSERT_TRUE(testing::wait_until([&] { return model_asked() || pending.answered(); }, kRebuildLimit));
  // The streamed text is evaluated only when the check fails, so wait() is not called while the
  // answer is still held.
  ASSERT_FALSE(pending.answered()) << pending.wait()->error_text() << testing::peer_requests(peer).dump();
  // The edit has to land before the release below; once the answer is free, the rebuild could
  // finish against the unchanged summary.
  testing::write_file(folder() / "summary.md", "## Decisions\n- We agreed on the plan.\n- Edited meanwhile.\n");
  testing::fetch_text(peer.url("/__peer/release/cite"));
  auto refused = pending.wait(kRebuildLimit);
  ASSERT_TRUE(refused) << refused.error().message;
  ASSERT_FALSE(refused->ok) << refused->value.dump();
  EXPECT_EQ(refused->error_text(), kMeetingChangedDuringRebuild);
  EXPECT_EQ(testing::read_file(folder() / "data" / "summary_citations.json"), citations_before);

  // Puts back the summary both citations need: the edited one no longer has the action item's
  // bullet.
  testing::write_file(folder() / "summary.md", "## Decisions\n- We agreed on the plan.\n\n## Action Items\n- Jon writes it (launch.md)\n");
  answer_with(std::string(kCitations), std::nullopt);
  auto rebuilt = harness.call("rebuild_summary_citations", Json{{"sessionId", "m1"}}, {}, kRebuildLimit);
  ASSERT_TRUE(rebuilt) << rebuilt.error().message;
  ASSERT_TRUE(rebuilt->ok) << rebuilt->error_text();
  // Passage ranges are start and end offsets into the line's text: "We agreed on the plan." is 22
  // characters long and "Jon writes it by Friday." 24, so both passages cover their whole line.
  // The first bullet had no stored citation and so gets no flag.
  const std::vector<SummaryCitationItem> expected = {
      SummaryCitationItem{"We agreed on the plan.", {"l1"}, {"We agreed on the plan."}, false,
                          std::vector<summary::CitationPassage>{{"l1", 0, 22, "We agreed on the plan."}}},
      SummaryCitationItem{"Jon writes it (launch.md)", {"l2"}, {"Jon writes it by Friday."}, true,
                          std::vector<summary::CitationPassage>{{"l2", 0, 24, "Jon writes it by Friday."}}}};
  EXPECT_EQ(rebuilt->value, summary::summary_citations_to_json(expected));
  EXPECT_EQ(testing::read_file(folder() / "data" / "summary_citations.json"),
            summary::summary_citations_indented(expected).value());
}

}  // namespace
}  // namespace quorvil::workstream
