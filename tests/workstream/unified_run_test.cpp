// The unified request against a scripted agent: the outcome of a good answer, the meeting
// locale it stores, and each refusal with its message.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "settings/meeting_locale.h"
#include "speaker_evidence/speaker_state.h"
#include "support/meeting_fixture.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "templates/meeting_template.h"
#include "workstream/unified_reply.h"
#include "workstream/unified_run.h"

namespace quorvil::workstream {
namespace {

namespace fs = std::filesystem;
using storage::SessionState;

// The path is built from the test directory known at compile time, so the run reads the prompt
// documents of the source tree rather than an installed copy.
const fs::path kRunPromptDocuments = fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts";

// Each section carries something the run must tidy or resolve. The title is quoted and ends in a
// full stop, the summary bullet repeats its [U001] reference, the plan sits in a JSON fence, and
// the general task cites U9 although the meeting has only two lines.
constexpr std::string_view kGoodAnswer = R"(<output_locale>en</output_locale>
<title>"Budget review and launch plan."</title>
<summary>
# Meeting Summary
## Decisions
- [U001] We ship the budget on Friday.
{{action_items}}
</summary>
<todos>
```json
{"file_groups":[],"unattached_files":[],"new_files":[{"description":"Write the launch plan","task_type":"doc","utterances":["U002"]}],"general":[{"description":"Call the vendor","assignee":"Bo","utterances":["U001","U9"]}]}
```
</todos>
<citations>{"items":[{"bullet":"We ship the budget on Friday.","utterances":["U001"]}]}</citations>)";

// Every test starts from one ready meeting with two spoken lines and a chosen template. A test
// scripts the agent with seams(), drives the run to its end with run(), then looks at the result,
// the prompt last sent and the locale left in the store.
class UnifiedRunTest : public sessions::MeetingStoreTest {
 protected:
  // The variable is set for the life of the fixture, so every run in a test finds the same
  // prompts.
  UnifiedRunTest() : m_env("OPENCODE_PROMPTS_DIR", kRunPromptDocuments.string()) {
    make_meeting("m1", SessionState::Ready);
    // Line order fixes the references the scripted answer uses: U001 is l1 and U002 is l2. The two
    // voices differ, so editing the name of voice:1 concerns only the first line.
    write_realtime_transcript("m1", {line("l1", "We ship the budget on Friday.", "voice:1"),
                                     line("l2", "I will write the launch plan.", "voice:2")});
    templates::MeetingTemplate choice;
    // The {{action_items}} mark in the template matches the one in the good answer, which the run
    // replaces with the tasks of the plan.
    choice.structure = "# Meeting Summary\n## Decisions\n- (what was agreed)\n{{action_items}}";
    choice.action_items = true;
    EXPECT_TRUE(templates::save_meeting_summary_template(root(), "m1", choice));
  }

  UnifiedRequestInput input() const {
    // The lines are read back from the store, not written out here, because the run refuses a
    // request whose lines differ from the stored ones.
    return UnifiedRequestInput{"m1", speaker_evidence::load_speaker_state(root(), "m1").value().lines, {}, {}, ""};
  }

  // A scripted agent: answers `text` (or fails), after running `meanwhile`.
  UnifiedRunSeams seams(core::Result<UnifiedExchangeReply> reply, std::function<void()> meanwhile = {}) {
    UnifiedRunSeams seams;
    // The prompt and the count are recorded before `meanwhile` runs, so an edit made there falls
    // after the request was composed and before its answer is seen. The lambda is a coroutine that
    // reads its captures through the closure, so the closure must outlive the task; `reply` is
    // copied out, which lets one script answer repeatedly.
    UnifiedExchange exchange = [this, reply, meanwhile](std::string prompt) -> core::Task<core::Result<UnifiedExchangeReply>> {
      m_prompt = std::move(prompt);
      ++m_exchanges;
      if (meanwhile) meanwhile();
      co_return reply;
    };
    // Beginning the job and making the exchange are separate steps, so a test can fail either one
    // alone.
    seams.begin_job = [exchange]() -> core::Task<core::Result<UnifiedExchange>> { co_return exchange; };
    return seams;
  }

  core::Result<UnifiedSummaryOutcome> run(UnifiedRunSeams s, std::optional<UnifiedRequestInput> request = std::nullopt) {
    // value_or evaluates input() even when a request is passed, so the stored speaker state is
    // loaded in both cases.
    return testing::run(run_unified_summary_todos(root(), request.value_or(input()), std::move(s)));
  }

  std::optional<std::string> stored_locale() const { return settings::load_meeting_locale(root(), "m1").summary_locale; }

  testing::ScopedEnv m_env;
  std::string m_prompt;
  std::atomic<int> m_exchanges{0};
};

TEST_F(UnifiedRunTest, AGoodAnswerGivesTheOutcomeAndKeepsTheLocale) {
  auto outcome = run(seams(UnifiedExchangeReply{std::string(kGoodAnswer), false}));
  ASSERT_TRUE(outcome) << outcome.error().message;
  // The transcript reaches the model with a reference tag and then a speaker reference on a line,
  // which is what the answer's U numbers point back to.
  EXPECT_NE(m_prompt.find("[U001] [<@speaker:"), std::string::npos) << m_prompt;
  // The surrounding quotes and the final full stop are gone.
  EXPECT_EQ(outcome->title, "Budget review and launch plan");
  // References and the citations block serve the run only and must not reach the reader's text,
  // while the bullet they were attached to stays.
  EXPECT_EQ(outcome->summary.find("[U001]"), std::string::npos) << outcome->summary;
  EXPECT_EQ(outcome->summary.find("<citations>"), std::string::npos) << outcome->summary;
  EXPECT_NE(outcome->summary.find("- We ship the budget on Friday."), std::string::npos) << outcome->summary;
  EXPECT_NE(outcome->summary.find("Write the launch plan"), std::string::npos) << outcome->summary;
  // The plan's two tasks part ways: the document task under new_files becomes a to-do with an id,
  // the general one goes to human_only.
  ASSERT_EQ(outcome->todos.size(), 1u);
  EXPECT_EQ(outcome->todos[0].id, "task-1");
  EXPECT_EQ(outcome->todos[0].utterances, std::vector<std::string>{"l2"});
  ASSERT_EQ(outcome->human_only.size(), 1u);
  EXPECT_EQ(outcome->human_only[0].description, "Call the vendor");
  // The task cited U001 and U9. The first resolves to l1, and the second, matching no line, is
  // dropped without failing the run.
  EXPECT_EQ(outcome->human_only[0].utterances, std::vector<std::string>{"l1"});
  // The response text still holds the citations that were taken out of the summary.
  EXPECT_NE(outcome->response_text.find("<citations>"), std::string::npos);
  EXPECT_EQ(stored_locale(), "en");

  // A stored locale is kept.
  ASSERT_TRUE(settings::save_meeting_locale(root(), "m1", {std::nullopt, "de"}));
  std::string german(kGoodAnswer);
  ASSERT_TRUE(run(seams(UnifiedExchangeReply{german, false})));
  // The answer declares "en" again, but a locale already stored wins over the model's.
  EXPECT_EQ(stored_locale(), "de");
}

TEST_F(UnifiedRunTest, RefusalsAndTheirMessages) {
  struct Case {
    std::string name;
    core::Result<UnifiedExchangeReply> reply;
    std::string message;
  };
  const std::string answer(kGoodAnswer);
  // A reference in the title, which the summary's check does not see.
  std::string tagged_title = answer;
  // The 13 characters replaced are exactly "Budget review", whose first occurrence is in the
  // title, so the summary and the plan stay valid and only the title can cause the refusal.
  tagged_title.replace(tagged_title.find("Budget review"), 13, "Review with <@speaker:abc>");
  // Texts the run finds wrong in an answer have fixed messages. A failed turn or exchange instead
  // gets the prefix "Unified extraction failed: " and the agent's own words, trimmed: "  quota
  // exceeded \n" ends as "quota exceeded".
  const Case cases[] = {
      {"blank", UnifiedExchangeReply{" \n\t", false}, std::string(kEmptyUnifiedAnswer)},
      {"participants", UnifiedExchangeReply{answer + "\n@participants:x", false}, std::string(kParticipantReferencesInAnswer)},
      {"failed turn", UnifiedExchangeReply{"  quota exceeded \n", true}, "Unified extraction failed: quota exceeded"},
      {"exchange", core::fail("agent server not reachable"), "Unified extraction failed: agent server not reachable"},
      {"tagged title", UnifiedExchangeReply{tagged_title, false}, std::string(kReferencesOutsideProse)},
      {"no plan", UnifiedExchangeReply{"<summary>ok</summary><todos>not json</todos>", false},
       std::string(kUnparsableTodosBlock)},
  };
  for (const auto& c : cases) {
    auto outcome = run(seams(c.reply));
    ASSERT_FALSE(outcome) << c.name;
    EXPECT_EQ(outcome.error().message, c.message) << c.name;
  }
  // Two of the refused answers declare "en" in full, so this shows that a locale is stored only
  // once the answer is accepted.
  EXPECT_EQ(stored_locale(), std::nullopt);

  // A job that cannot begin ends the run with its own text, before anything is sent.
  m_exchanges = 0;
  UnifiedRunSeams unbegun;
  unbegun.begin_job = []() -> core::Task<core::Result<UnifiedExchange>> {
    co_return core::fail("Failed to load API keys config: no key file");
  };
  auto no_job = run(std::move(unbegun));
  ASSERT_FALSE(no_job);
  // Unlike a failed exchange, this text comes through without a prefix.
  EXPECT_EQ(no_job.error().message, "Failed to load API keys config: no key file");
  EXPECT_EQ(m_exchanges.load(), 0);
}

TEST_F(UnifiedRunTest, SpeakerNamesEditedWhileTheModelWorks) {
  auto edit = [this] {
    // The file names voice:1, the speaker of l1, so the names the prompt was built with are out of
    // date when the answer arrives.
    write(data("m1") / "speaker_names.json",
          R"({"schemaVersion":1,"revision":1,"assignments":[{"identity":{"attemptId":"legacy","providerSpeakerId":"voice:1"},)"
          R"("decision":{"kind":"manual","name":"Ada"}}]})");
  };
  // The answer itself is the good one, which leaves the edit as the only reason to refuse.
  auto outcome = run(seams(UnifiedExchangeReply{std::string(kGoodAnswer), false}, edit));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, kSpeakerNamesChanged);
  EXPECT_EQ(stored_locale(), std::nullopt);
}

TEST_F(UnifiedRunTest, NoRequestForAChangedTranscriptOrASupersededAttempt) {
  auto changed = input();
  // Only the request's copy is altered; the store still says Friday.
  changed.lines[0].text = "We ship the budget on Monday.";
  auto refused = run(seams(UnifiedExchangeReply{std::string(kGoodAnswer), false}), changed);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kTranscriptChangedBeforeSummary);

  auto superseded_seams = seams(UnifiedExchangeReply{std::string(kGoodAnswer), false});
  // The attempt is out of date from the first time it is asked about, so the run must stop before
  // sending.
  superseded_seams.attempt_current = [] { return false; };
  auto superseded = run(std::move(superseded_seams));
  ASSERT_FALSE(superseded);
  EXPECT_EQ(superseded.error().message, kSupersededBeforeSummary);
  // The count covers both runs above, since neither may reach the agent.
  EXPECT_EQ(m_exchanges.load(), 0);

  std::atomic<bool> current{true};
  // The attempt is current when the prompt goes out and superseded before the reply returns. The
  // separate message tells this case from the one above, where nothing was sent.
  auto later = seams(UnifiedExchangeReply{std::string(kGoodAnswer), false}, [&] { current = false; });
  later.attempt_current = [&] { return current.load(); };
  auto during = run(std::move(later));
  ASSERT_FALSE(during);
  EXPECT_EQ(during.error().message, kSupersededDuringSummary);
  EXPECT_EQ(stored_locale(), std::nullopt);
}

}  // namespace
}  // namespace quorvil::workstream
