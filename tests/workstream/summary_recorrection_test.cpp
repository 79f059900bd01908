// A finished meeting's summary written again against the agent server the program starts,
// with the fake model behind the relay: the prompt with the summary as it stands, the answer
// composed with the stored to-dos and published with its note, and each refusal with its text
// and the summary left as it was.
// The cases share one server and one model, put back as they started after each.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <mutex>

#include "core/join_handle.h"
#include "memory/vocabulary_file.h"
#include "memory/vocabulary_selection.h"
#include "settings/meeting_locale.h"
#include "shell/headless/headless_shell.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "storage/speaker_names.h"
#include "storage/transcript_store.h"
#include "support/agent_sidecar.h"
#include "support/net_helpers.h"
#include "support/profile_peer.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/summary_meeting.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "templates/meeting_template.h"
#include "workstream/summary_generation.h"
#include "workstream/summary_recorrection.h"
#include "workstream/unified_run.h"
#include "workstream/workstream_fixture.h"

namespace quorvil::workstream {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
// Both halves are told apart later: the decision's wording should reach the prompt as a style
// anchor, while the old action item should appear neither in the prompt nor in the new summary.
constexpr std::string_view kPrior =
    "# Meeting Summary\n## Decisions\n- Earlier wording of the decision.\n## Action Items\n- Old action item\n";
// The transcript's first line, by which the scripted answers know the prompt.
constexpr std::string_view kAnswer = R"(<output_locale>en</output_locale>
# Meeting Summary
## Decisions
- [U001] We ship the Klawbench budget on Friday.
{{action_items}}
<citations>{"items":[{"bullet":"We ship the Clawbench budget on Friday.","utterances":["U001"]}]}</citations>)";

// Each line lasts 15 seconds, so the two used here span 1,000 to 16,000 and 20,000 to 35,000
// milliseconds and do not overlap.
storage::TranscriptLine spoken(std::string id, std::uint64_t ms, std::string text) {
  storage::TranscriptLine line;
  line.id = std::move(id);
  line.text = std::move(text);
  line.timestamp = ms;
  line.end_timestamp = ms + 15'000;
  line.speaker_identity = kAda;
  return line;
}

// Runs the whole path from input to published summary through a real agent server, with the
// model's replies scripted. The store, prompts and manager are set up anew for each test, while
// the server and model are shared.
class SummaryRecorrectionTest : public testing::ProgramAgentTest {
 protected:
  bool shares_server() const override { return true; }
  void SetUp() override {
    ProgramAgentTest::SetUp();
    m_prompts = root / "prompts";
    // Tests delete documents from this folder, so each one gets its own copy and the originals
    // stay complete.
    fs::copy(testing::prompt_documents_dir(), m_prompts, fs::copy_options::recursive);
    m_env.set("OPENCODE_PROMPTS_DIR", m_prompts.string());
    testing::script_summary_profile(m_model);
    // A fatal failure inside a helper ends just that helper. The wrapper ends SetUp too, so
    // nothing below runs without a server.
    ASSERT_NO_FATAL_FAILURE(start_shared_from_key_file(root / "api_keys.toml"));
    m_store = storage::StorageRoot::active_account(root / "data" / "sessions");
    // The order counts from here on: the meeting's record must exist before the manager stores a
    // to-do for it, and the prior summary is written last as the state that the refusals have to
    // preserve.
    make_meeting();
    m_manager = std::make_unique<sessions::SessionManager>(m_store);
    auto todo = todos::new_todo_item("t1", "Write the launch plan");
    ASSERT_TRUE(testing::run(m_manager->update_session_todos("m1", {todo})));
    testing::write_file(folder() / "summary.md", std::string(kPrior));
    m_shell.set_event_observer([this](const shell::EmittedEvent& event) {
      std::lock_guard lock(m_events_mutex);
      // Other events are dropped, so an empty m_notes means that no summary was announced.
      if (event.event == "notes:produced") m_notes.push_back(event.payload);
    });
  }
  fs::path folder() const { return storage::scoped_storage_root(m_store).value() / "m1"; }
  // Two lines of Ada, who is named; a template that places the action items.
  void make_meeting() {
    storage::SessionMetadata record;
    record.id = "m1";
    record.name = "Budget sync";
    record.state = storage::SessionState::Ready;
    record.created_at = "2026-03-01T10:00:00+00:00";
    record.updated_at = record.created_at;
    fs::create_directories(folder() / "data");
    ASSERT_TRUE(storage::save_session_metadata(m_store, record));
    testing::write_file(folder() / "data" / "transcript.json",
                        *storage::serialize_transcript_lines_pretty(
                            {spoken("l1", 1'000, kMarker), spoken("l2", 20'000, "I will write the launch plan.")}));
    // The later tests rename with 7 and 8, so those revisions differ from this one.
    rename_speakers(1);
    templates::MeetingTemplate choice;
    // The placeholder marks where the stored to-dos go. The scripted answer repeats it, and the
    // composition fills it in.
    choice.structure = "# Meeting Summary\n## Decisions\n- (what was agreed)\n{{action_items}}";
    choice.action_items = true;
    ASSERT_TRUE(templates::save_meeting_summary_template(m_store, "m1", choice));
  }
  // Each call is a new revision of the names.
  void rename_speakers(std::uint64_t revision) {
    storage::SpeakerNames names;
    names.revision = revision;
    // The name is the same in every call and just the revision moves. The rename tests thereby
    // show that a new revision alone is enough to refuse, even if the text would come out the
    // same.
    names.assignments = {{kAda, storage::DecisionKind::Manual, "Ada Lovelace", std::nullopt}};
    testing::write_file(folder() / "data" / "speaker_names.json", storage::serialize_speaker_names(names));
  }
  // Reads the speaker lines at the time of the call but passes kPrior as the summary, even after a
  // run has replaced summary.md. Only a test's first successful run therefore receives the summary
  // as it really stands.
  SummaryRecorrectionInput input() {
    SummaryRecorrectionInput request{.app = {&m_shell, nullptr}, .manager = *m_manager, .root = m_store, .session_id = "m1"};
    request.lines = speaker_evidence::load_speaker_state(m_store, "m1").value().lines;
    request.correction_notes_text = "Correction notes: Klawbench is Clawbench.";
    request.prior_summary = std::string(kPrior);
    request.notes = {{"Klawbench", "Clawbench", "the deck", std::nullopt, std::nullopt}};
    return request;
  }
  core::JoinHandle<core::Result<std::string>> start(SummaryRecorrectionSeams seams = {}) {
    // input() is evaluated before the run is spawned, so a rename made after start returns is
    // certain to come later than the speaker state the run was given.
    return core::JoinHandle<core::Result<std::string>>::spawn(recorrect_summary(input(), std::move(seams)));
  }
  core::Result<std::string> finish(const core::JoinHandle<core::Result<std::string>>& run) {
    // The wait is bounded by kRunLimit and comes first, because the value can be taken only from a
    // finished run.
    testing::run(run.wait(), kRunLimit);
    return run.take_value().value();
  }
  core::Result<std::string> recorrect(SummaryRecorrectionSeams seams = {}) { return finish(start(std::move(seams))); }

  // The reply applies to a prompt that contains kMarker, the transcript's first line. With hold
  // set, the model keeps the answer back until release_held_answers is called with the same name.
  void answer_with(std::string text, std::optional<std::string> hold = std::nullopt) {
    json reply = {{"contains", kMarker}, {"text", std::move(text)}};
    if (hold) reply["hold"] = *hold;
    testing::script_replies(m_model, json::array({reply}));
  }
  // The prompts that reached the model through the relay, as the request bodies.
  std::vector<std::string> prompts() {
    std::vector<std::string> out;
    for (const auto& request : testing::peer_requests(m_model)) {
      // Requests on other paths are skipped, so the counts taken from this list cover summary
      // prompts alone.
      if (request["path"].get<std::string>().ends_with("/meeting_summary/v1/chat/completions")) {
        // Parsing and dumping gives a uniform spelling, but line breaks stay escaped within the
        // strings. Text looked for in a prompt should therefore lie on one line.
        out.push_back(json::parse(request["body"].get<std::string>()).dump());
      }
    }
    return out;
  }
  std::string summary_file() const { return testing::read_file(folder() / "summary.md"); }

  const testing::PeerProcess& m_model = shared_model();
  testing::ScopedEnv m_env;
  fs::path m_prompts;
  shell::HeadlessShell m_shell;
  // Given its real path in SetUp, once the test's folder is known and before make_meeting uses it.
  storage::StorageRoot m_store = storage::StorageRoot::active_account("");
  std::unique_ptr<sessions::SessionManager> m_manager;
  std::mutex m_events_mutex;
  std::vector<json> m_notes;
};

TEST_F(SummaryRecorrectionTest, TheRewrittenSummaryIsComposedPublishedAndAnnounced) {
  const fs::path memory = memory::memory_dir(0);
  fs::create_directories(memory);
  // The vocabulary is in place before the run; the prompt checked below then carries the request
  // for a scores block.
  testing::write_file(memory / "vocabulary.md", "## Names\n- Ada Lovelace\n");
  // The scores follow the summary in the same answer, so they have to be cut off before the text
  // is published and stored in a file of their own.
  answer_with(std::string(kAnswer) +
              "\n<vocabulary_scores>[{\"term\":\"Ada Lovelace\",\"kind\":\"name\",\"role\":\"person\","
              "\"score\":95,\"quote\":\"We ship the budget on Friday.\"}]</vocabulary_scores>");
  auto published = recorrect();
  ASSERT_TRUE(published) << published.error().message;
  EXPECT_EQ(*published, summary_file());
  EXPECT_NE(published->find("- We ship the Clawbench budget on Friday."), std::string::npos) << *published;
  // The marker ties the bullet to its utterance in the answer and must not show in the published
  // text, which keeps the rest of the bullet.
  EXPECT_EQ(published->find("[U001]"), std::string::npos) << *published;
  EXPECT_NE(published->find("## Action Items"), std::string::npos) << *published;
  // The model's answer does not contain this line: it comes from the stored to-do t1, put in place
  // of the placeholder. The old item was in the prior summary alone and is gone.
  EXPECT_NE(published->find("Write the launch plan"), std::string::npos) << *published;
  EXPECT_EQ(published->find("Old action item"), std::string::npos) << *published;
  EXPECT_NE(testing::read_file(folder() / "data" / "summary_citations.json").find("Clawbench budget"),
            std::string::npos);
  // Taken from the output_locale tag that opens the answer.
  EXPECT_EQ(settings::load_meeting_locale(m_store, "m1").summary_locale, "en");

  const auto asked = prompts();
  ASSERT_EQ(asked.size(), 1U);
  EXPECT_NE(asked[0].find("Earlier wording of the decision."), std::string::npos) << asked[0];
  // The prior summary is sent without its action items, so the model cannot copy outdated ones
  // into the new text.
  EXPECT_EQ(asked[0].find("Old action item"), std::string::npos) << asked[0];
  EXPECT_NE(asked[0].find("Correction notes: Klawbench is Clawbench."), std::string::npos) << asked[0];
  EXPECT_NE(asked[0].find("append one <vocabulary_scores> block"), std::string::npos) << asked[0];
  EXPECT_EQ(published->find("vocabulary_scores"), std::string::npos) << *published;
  const auto selection =
      memory::parse_vocabulary_selection(testing::read_file(folder() / "data" / "vocabulary_selection.json"));
  ASSERT_TRUE(selection) << selection.error().message;
  ASSERT_EQ(selection->terms.size(), 1U);
  EXPECT_EQ(selection->terms[0].term, "Ada Lovelace");
  // No rejection means that the term was accepted with its score and quote.
  EXPECT_EQ(selection->terms[0].rejection, std::nullopt);
  std::lock_guard lock(m_events_mutex);
  ASSERT_EQ(m_notes.size(), 1U);
  EXPECT_NE(m_notes[0].dump().find("note-m1"), std::string::npos) << m_notes[0].dump();
}

TEST_F(SummaryRecorrectionTest, RefusalsKeepTheSummaryAndSayWhy) {
  // Without the prior-summary section's document the run goes on without a style anchor.
  fs::remove(m_prompts / "workstream-summary-recorrect-prior-summary-section.md");
  answer_with(std::string(kAnswer));
  ::testing::internal::CaptureStderr();
  // Captured around this one run, so the message found must come from it. The run still succeeds,
  // which separates this optional section from the main document removed at the end.
  auto anchorless = recorrect();
  const std::string printed = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(anchorless) << anchorless.error().message;
  EXPECT_NE(printed.find("[prompt_templates] missing or invalid template: "
                         "workstream-summary-recorrect-prior-summary-section.md\n"),
            std::string::npos);
  // The newest prompt lacks the earlier wording, although the input still supplied the prior
  // summary.
  EXPECT_EQ(prompts().back().find("Earlier wording"), std::string::npos);

  // Read after the successful run, so the refusals below are measured against the new summary and
  // not against kPrior.
  const std::string kept = summary_file();
  struct Case {
    std::string answer;
    std::string error;
  };
  // The first answer has nothing but white space, and the second refers to participants in a way
  // that is not accepted. Both arrive from the model normally and are refused on their content.
  const Case cases[] = {
      {" \n\t ", std::string(kEmptySummaryRegenAnswer)},
      {"# Summary\n- @participants: everyone", std::string(kParticipantReferencesInAnswer)},
  };
  for (const auto& c : cases) {
    answer_with(c.answer);
    auto refused = recorrect();
    ASSERT_FALSE(refused) << c.answer;
    EXPECT_EQ(refused.error().message, c.error);
  }
  testing::script_replies(m_model, json::array({{{"status", 400}, {"message", "relay refused"}}}));
  auto failed = recorrect();
  ASSERT_FALSE(failed);
  // The agent reports the model's refusal as a failed turn.
  EXPECT_TRUE(failed.error().message.starts_with("Summary regen failed: ")) << failed.error().message;
  // The relay's own words must survive behind the general prefix, so that the user learns the
  // cause.
  EXPECT_NE(failed.error().message.find("relay refused"), std::string::npos) << failed.error().message;
  EXPECT_EQ(summary_file(), kept);

  // A product server that cannot be reached ends the job without a message of its own.
  const std::size_t asked = prompts().size();
  // Both ports were just found free, so nothing is expected to listen on them. The key file is
  // replaced while the shared server is running, and the next run already follows the new
  // settings.
  testing::write_file(root / "api_keys.toml",
                      fmt::format("[opencode]\nbase_url = \"\"\nport = {}\nuse_velterand_server = true\n"
                                  "server_base_url = \"http://127.0.0.1:{}\"\nuser_token = \"relay-token\"\n",
                                  testing::free_tcp_port(), testing::free_tcp_port()));
  auto unreachable = recorrect();
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().message, std::string(kModelDidNotRespond));
  EXPECT_EQ(prompts().size(), asked);
  EXPECT_EQ(summary_file(), kept);

  // Without the main document nothing is asked.
  fs::remove(m_prompts / "workstream-summary-recorrect.md");
  // The key file still names the unreachable ports, yet the message is about the template. The
  // document is thus missed before the server comes into play.
  auto missing = recorrect();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Required prompt template unavailable: workstream-summary-recorrect.md");
  EXPECT_EQ(prompts().size(), asked);
  EXPECT_EQ(summary_file(), kept);
}

TEST_F(SummaryRecorrectionTest, ARenameWhileTheModelAnswersOrBeforeThePublicationWritesNothing) {
  answer_with(std::string(kAnswer), "renamed");
  auto run = start();
  // The prompt must have arrived before the rename. A rename made earlier could not be told from
  // one that the run had known about while it was asking.
  ASSERT_TRUE(testing::wait_until([&] { return prompts().size() == 1; }, kRunLimit));
  rename_speakers(7);
  // Released after the new revision is on disk, so the run finds it when the answer comes in.
  testing::release_held_answers(m_model, "renamed");
  auto during = finish(run);
  ASSERT_FALSE(during);
  // Noticed once the answer is back, with a message of its own. The later rename below passes this
  // check and is caught by the publication, hence the different text.
  EXPECT_EQ(during.error().message, std::string(kSpeakerNamesChanged));
  EXPECT_EQ(summary_file(), kPrior);

  answer_with(std::string(kAnswer));
  SummaryRecorrectionSeams seams;
  // Called between the check of the answer and the publication, the last moment at which the names
  // can still change. This run started from revision 7, so 8 is new to it.
  seams.before_publication = [this] { rename_speakers(8); };
  auto before = recorrect(std::move(seams));
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error().message, std::string(kSummaryRefreshRefused));
  EXPECT_EQ(summary_file(), kPrior);
  std::lock_guard lock(m_events_mutex);
  // Covers both runs: neither refusal may tell the front end of a new note.
  EXPECT_TRUE(m_notes.empty());
}

}  // namespace
}  // namespace quorvil::workstream
