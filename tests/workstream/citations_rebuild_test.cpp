// Rebuilding a summary's citations: each refusal of the command with its message, through the
// dispatcher while no model is needed and through a scripted exchange after; the bullets and
// references kept, the action-item flag carried over, and a meeting changed while the model
// worked keeping its citations byte for byte.
#include "workstream/citations_rebuild.h"

#include <gtest/gtest.h>

#include <functional>

#include "summary/citation_meeting.h"
#include "support/command_harness.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::workstream {
namespace {

namespace fs = std::filesystem;
using summary::SummaryCitationItem;
using storage::SessionState;

const fs::path kShippedPrompts = fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts";

// Each bullet serves a case: the bold one is cited without its asterisks, "None." must not be
// cited even with a valid token, and the upper-case one matches a citation in lower case but not
// the stored action item.
constexpr std::string_view kSummary =
    "## Decisions\n- We agreed on **the plan**.\n- None.\n\n## Action Items\n- Jon writes it (launch.md)\n"
    "- JON WRITES IT (backup)\n";

class CitationsRebuildTest : public summary::testing::CitationMeetingTest {
 public:
  CitationsRebuildTest() {
    m_env.set("QUORVIL_SESSIONS_DIR", (dir() / "sessions").string()).set("OPENCODE_PROMPTS_DIR", kShippedPrompts.string());
    reset_meeting();
  }

  // The ready meeting with its two lines, named speaker, summary and stored citations.
  void reset_meeting() {
    // Clearing the folder first undoes whatever an earlier case left, such as a directory in place
    // of summary.md. The environment is not reset here.
    fs::remove_all(folder("m1"));
    make_meeting("m1", SessionState::Ready);
    write(data("m1") / "speaker_names.json", storage::serialize_speaker_names(m_names));
    write_realtime_transcript("m1", m_lines);
    write(folder("m1") / "summary.md", std::string(kSummary));
    write(data("m1") / "summary_citations.json", summary::summary_citations_indented(m_stored).value());
  }

  // The command's message through the dispatcher, for refusals that come before any model.
  std::string refusal(const std::string& id) {
    auto answer = m_harness.call("rebuild_summary_citations", {{"sessionId", id}});
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_TRUE(answer && !answer->ok) << id;
    return answer ? answer->error_text() : answer.error().message;
  }

  // A scripted model: answers `reply` after running `meanwhile`; the prompt is kept.
  BeginCitationJob scripted(core::Result<UnifiedExchangeReply> reply, std::function<void()> meanwhile = {}) {
    // Beginning the job and running the exchange are two steps, so a test can fail either one.
    // Both lambdas are coroutines whose captures live in the function object, not in the
    // coroutine's frame, so that object must stay alive until its task has ended.
    return [this, reply, meanwhile](std::string) -> core::Task<core::Result<UnifiedExchange>> {
      UnifiedExchange exchange = [this, reply, meanwhile](std::string prompt) -> core::Task<core::Result<UnifiedExchangeReply>> {
        m_prompt = std::move(prompt);
        // Runs after the prompt was built and before the reply is returned, so a change made here
        // falls between the rebuild's reading and its storing. An empty function would throw if
        // called.
        if (meanwhile) meanwhile();
        co_return reply;
      };
      co_return exchange;
    };
  }
  // The sentence before the block checks that the citations are found inside other text.
  static core::Result<UnifiedExchangeReply> answer(const std::string& citations) {
    return UnifiedExchangeReply{"Here they are.\n<citations>" + citations + "</citations>", false};
  }

  // Calls the rebuild directly instead of through the dispatcher, which leaves room to pass in the
  // scripted job.
  core::Result<std::vector<SummaryCitationItem>> rebuild(BeginCitationJob job) {
    return testing::run(rebuild_citations(root(), "m1", std::move(job)));
  }

  // Initialised before the constructor's body runs, which lets reset_meeting write it from there.
  const std::vector<SummaryCitationItem> m_stored = {
      SummaryCitationItem{"We agreed on the plan", {"l1"}, {"We agreed on the plan."}, false, std::nullopt},
      SummaryCitationItem{"Jon writes it", {"l2"}, {"Jon writes it."}, true, std::nullopt}};
  testing::ScopedEnv m_env;
  testing::CommandHarness m_harness;
  std::string m_prompt;
};

TEST_F(CitationsRebuildTest, RefusalsBeforeTheModel) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string message;
  };
  // The returned function holds the state by value, as it runs long after this call has ended.
  const auto busy = [this](SessionState state) {
    return [this, state] {
      make_meeting("m1", state);
      // Reading it would fail: the refusal comes first.
      fs::remove(folder("m1") / "summary.md");
      fs::create_directories(folder("m1") / "summary.md");
    };
  };
  // Declared before the cases, whose "no prompt" entry refers to it, and kept for the whole test
  // because the environment points into it from that case on.
  testing::TempDir prompts;
  // The order matters at the end: "no prompt" leaves OPENCODE_PROMPTS_DIR on the folder with the
  // broken prompt, and reset_meeting does not restore it. The "unreadable citations" case
  // therefore also shows that the stored citations are read before the prompt. A case that needs a
  // working prompt must come earlier or set the variable itself.
  const Case cases[] = {
      {"recording", busy(SessionState::Recording), std::string(kCitationRebuildBusy)},
      {"paused", busy(SessionState::Paused), std::string(kCitationRebuildBusy)},
      {"processing", busy(SessionState::Processing), std::string(kCitationRebuildBusy)},
      {"executing", busy(SessionState::Executing), std::string(kCitationRebuildBusy)},
      {"no summary", [this] { fs::remove(folder("m1") / "summary.md"); }, std::string(kNoSummaryToCite)},
      {"a blank summary", [this] { write(folder("m1") / "summary.md", "  \n\n\t \n"); }, std::string(kNoSummaryToCite)},
      {"no transcript", [this] { write_realtime_transcript("m1", {line("l1", "  ")}); }, std::string(kNoTranscriptEvidence)},
      {"no prompt",
       [&] {
         // The whole folder is copied and one prompt overwritten, so the refusal can only come
         // from the missing template.
         fs::copy(kShippedPrompts, prompts.path(), fs::copy_options::recursive);
         testing::write_file(prompts.path() / std::string(kCitationRebuildPrompt), "# rebuild\n\nno template\n");
         m_env.set("OPENCODE_PROMPTS_DIR", prompts.path().string());
       },
       std::string(kCitationRebuildPromptUnavailable)},
      {"unreadable citations", [this] { write(data("m1") / "summary_citations.json", "{"); }, "JSON error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_meeting();
    c.arrange();
    // Taken after the case's own changes, so that any difference later is the command's doing.
    const auto before = files();
    const std::string text = refusal("m1");
    // Only the beginning is compared, as the JSON error goes on with the parser's details.
    EXPECT_TRUE(text.starts_with(c.message)) << text;
    EXPECT_EQ(files(), before);
  }
  // An ID that would leave the sessions folder is refused for its form; a well-formed one without
  // a meeting fails on reading.
  EXPECT_EQ(refusal("../m1"), "Invalid path: Invalid session ID");
  EXPECT_TRUE(refusal("gone").starts_with("IO error: ")) << refusal("gone");
}

TEST_F(CitationsRebuildTest, RefusalsOfTheModelsAnswer) {
  struct Case {
    const char* name;
    BeginCitationJob job;
    std::string message;
  };
  // Errors from beginning or running the job pass through unchanged, while a reply marked as
  // failed has its text put behind a prefix. In the last case nothing is left: U999 is no line's
  // token and l1 is a line ID rather than a token, "None." is dropped despite its valid token, and
  // "We shipped it." is not in the summary.
  const Case cases[] = {
      {"the job cannot begin",
       [](std::string) -> core::Task<core::Result<UnifiedExchange>> {
         co_return core::fail("Failed to read api_keys.toml: denied");
       },
       "Failed to read api_keys.toml: denied"},
      {"the run fails", scripted(core::fail("Event stream error: closed")), "Event stream error: closed"},
      {"the task reports failure", scripted(UnifiedExchangeReply{"quota exceeded", true}),
       "Citation rebuild failed: quota exceeded"},
      {"no block", scripted(UnifiedExchangeReply{"I could not find any.", false}), std::string(kInvalidCitationMap)},
      {"a block that is no map", scripted(answer("[1, 2]")), std::string(kInvalidCitationMap)},
      {"only unknown tokens, a none bullet and a bullet not in the summary",
       scripted(answer(R"({"items":[{"bullet":"We agreed on the plan.","utterances":["U999","l1"]},)"
                       R"({"bullet":"None.","utterances":["U001"]},)"
                       R"({"bullet":"We shipped it.","utterances":["U001"]}]})")),
       std::string(kNoSupportedCitations)},
  };
  // One snapshot serves all cases without a reset, because a refusal must leave the files
  // untouched; a case that wrote something would make the later ones fail too.
  const auto before = files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rebuilt = rebuild(c.job);
    ASSERT_FALSE(rebuilt);
    EXPECT_EQ(rebuilt.error().message, c.message);
    EXPECT_EQ(files(), before);
  }
}

TEST_F(CitationsRebuildTest, TheCitedBulletsReplaceTheStoredOnesAndKeepTheirActionFlag) {
  // The tokens of the first bullet cover brackets, lower case, an unknown token and repeats.
  // Without U999 the first three are [u001], U001 and U002, giving l1 and l2 with the repeat
  // removed. Had U999 been counted, the three would have given l1 alone.
  const std::string citations = R"({"items":[)"
                                R"({"bullet":"We agreed on the plan.","utterances":["[u001]","U999","U001","U002","U001"]},)"
                                R"j({"bullet":"Jon writes it (launch.md)","utterances":["U002"]},)j"
                                R"j({"bullet":"jon writes it (backup)","utterances":["U002"]}]})j";
  auto rebuilt = rebuild(scripted(answer(citations)));
  ASSERT_TRUE(rebuilt) << rebuilt.error().message;
  // The prompt shows the summary as stored and every line under its token.
  EXPECT_NE(m_prompt.find(std::string(kSummary)), std::string::npos) << m_prompt;
  EXPECT_NE(m_prompt.find("[U001] [A. Lee] We agreed on the plan."), std::string::npos) << m_prompt;
  EXPECT_NE(m_prompt.find("[U002]"), std::string::npos) << m_prompt;

  ASSERT_EQ(rebuilt->size(), 3u);
  // Unknown tokens are dropped before the first three references are taken.
  EXPECT_EQ((*rebuilt)[0].bullet_text, "We agreed on the plan.");
  EXPECT_EQ((*rebuilt)[0].line_ids, (std::vector<std::string>{"l1", "l2"}));
  EXPECT_FALSE((*rebuilt)[0].action_item);
  // An earlier action item followed by " (" keeps its flag; one differing in letter case does not.
  EXPECT_EQ((*rebuilt)[1].bullet_text, "Jon writes it (launch.md)");
  EXPECT_TRUE((*rebuilt)[1].action_item);
  // The stored text is the model's spelling, not the upper case of the summary.
  EXPECT_EQ((*rebuilt)[2].bullet_text, "jon writes it (backup)");
  EXPECT_FALSE((*rebuilt)[2].action_item);
  EXPECT_EQ(file("data/summary_citations.json"), summary::summary_citations_indented(*rebuilt).value());
}

TEST_F(CitationsRebuildTest, AMeetingChangedWhileTheModelWorksKeepsItsCitations) {
  const std::string citations = R"({"items":[{"bullet":"We agreed on the plan.","utterances":["U001"]}]})";
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  // The cited bullet and line l1 survive every change: the summary only gains a bullet, and the
  // last case drops l2, which the answer does not cite. A change anywhere in what the rebuild read
  // is enough to refuse.
  const Case cases[] = {
      {"the summary edited", [this] { write(folder("m1") / "summary.md", std::string(kSummary) + "- Later.\n"); }},
      {"the citations replaced",
       [this] { write(data("m1") / "summary_citations.json", summary::summary_citations_indented({}).value()); }},
      {"a speaker renamed",
       [this] {
         // Changes a copy, so the next reset writes the original names again.
         auto names = m_names;
         names.revision = 5;
         names.assignments[0].name = "Ann Lee";
         write(data("m1") / "speaker_names.json", storage::serialize_speaker_names(names));
       }},
      {"a line edited", [this] { write_realtime_transcript("m1", {m_lines[0]}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_meeting();
    std::map<std::string, std::string> changed;
    auto rebuilt = rebuild(scripted(answer(citations), [&] {
      c.change();
      // Taken inside the exchange, right after the change, so the comparison below shows that the
      // rebuild neither overwrote the change nor took it back.
      changed = files();
    }));
    ASSERT_FALSE(rebuilt);
    EXPECT_EQ(rebuilt.error().message, kMeetingChangedDuringRebuild);
    EXPECT_EQ(files(), changed);
  }
}

TEST(CitationActionFlagTest, EarlierActionBulletsOnly) {
  const std::vector<SummaryCitationItem> earlier = {SummaryCitationItem{"**Ship** it", {}, {}, true, std::nullopt},
                                                    SummaryCitationItem{"Plan it", {}, {}, false, std::nullopt}};
  // Emphasis marks are ignored on both sides, so "*Ship* it (deck.pptx)" is "Ship it" followed by
  // " (". Without the space, in another letter case or followed by another word it is a different
  // bullet. "Plan it" matches exactly but had no flag to keep.
  const std::pair<std::string_view, bool> cases[] = {
      {"Ship it", true},        {"*Ship* it (deck.pptx)", true}, {"Ship it(deck)", false},
      {"ship it", false},       {"Ship it now", false},          {"Plan it", false},
      {"Plan it (x)", false},
  };
  for (const auto& [bullet, kept] : cases) EXPECT_EQ(keeps_action_item(earlier, bullet), kept) << bullet;
}

}  // namespace
}  // namespace quorvil::workstream
