// A new to-do list folded back into the summary: without a summary document summary.md and the
// citations are written, with one the document is published again from its tagged source; the
// action items' citations are bound again and the others kept; a summary that moved meanwhile,
// an edited note, a bad id, restless speaker names, an account switch or unreadable citations
// leave every file as it was.
#include "workstream/summary_recomposition.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "speaker_evidence/speaker_history_replay.h"
#include "speaker_evidence/speaker_state.h"
#include "summary/citation_meeting.h"
#include "summary/summary_document_loader.h"
#include "support/run_task.h"
#include "templates/meeting_template.h"

namespace quorvil::workstream {
namespace {

namespace fs = std::filesystem;
using speaker_evidence::ReplayResult;
using speaker_evidence::ScopedSpeakerHistoryReplay;
using summary::SummaryCitationItem;
using summary::testing::kCitedLee;

// Holds the inputs of a recomposition for meeting m1: one to-do for Jon bound to line l2 and one
// human-only entry bound to l1. The two lists stay separate in the input but become one numbered
// list in the summary, to-dos first.
class SummaryRecompositionTest : public summary::testing::CitationMeetingTest {
 public:
  SummaryRecompositionTest() {
    templates::MeetingTemplate own;
    // With action items switched on in the meeting's template, the recomposition writes the list
    // into the text. One test below saves a template with them off.
    own.action_items = true;
    EXPECT_TRUE(templates::save_meeting_summary_template(root(), "m1", own));
    todos::IpcTodoItem todo;
    todo.id = "t1";
    todo.description = "Write the plan";
    todo.assignee = "Jon";
    todo.utterances = {"l2"};
    m_todos = {todo};
    LlmTodoEntry call;
    call.description = "Call the vendor";
    call.action_category = std::string(kHumanOnlyCategory);
    call.utterances = {"l1"};
    m_human_only = {call};
  }

  // The transcript lines are loaded at the moment of the call, so the speaker files must be in
  // place before it. summary_text is the summary as the caller believes it to be; a text that
  // differs from the stored one is refused.
  RecompositionInput input(std::string summary_text, std::string id = "m1") {
    return RecompositionInput{root(),       *m_manager,  std::move(id), std::move(summary_text),
                              speaker_evidence::load_speaker_state(root(), "m1").value().lines,
                              m_todos,      m_human_only, {}};
  }
  core::Result<std::string> recompose(RecompositionInput in) {
    return testing::run(recompose_summary_with_todos(std::move(in)));
  }

  std::shared_ptr<sessions::SessionManager> m_manager = std::make_shared<sessions::SessionManager>(root());
  std::vector<todos::IpcTodoItem> m_todos;
  std::vector<LlmTodoEntry> m_human_only;
};

// An action item's citation of one whole line.
SummaryCitationItem action_citation(std::string bullet, std::string line_id, std::string quote) {
  // The passage covers the whole line and its end is counted in bytes: "Jon writes it." runs from
  // 0 to 14.
  const auto end = static_cast<std::uint64_t>(quote.size());
  return SummaryCitationItem{std::move(bullet), {line_id}, {quote}, true,
                             std::vector<summary::CitationPassage>{{line_id, 0, end, quote}}};
}

constexpr std::string_view kPlainSummary = "## Decisions\n- We agreed on the plan.\n\n## Action Items\n- Old item\n";

TEST_F(SummaryRecompositionTest, WithoutADocumentTheSummaryAndCitationsAreWritten) {
  write(folder("m1") / "summary.md", std::string(kPlainSummary));
  // The first citation belongs to a decision and must survive. The second is marked as an action
  // item, so it must go along with the bullet "Old item" that it cites.
  const std::vector<SummaryCitationItem> stored = {
      SummaryCitationItem{"We agreed on the plan", {"l1"}, {"We agreed on the plan."}, false, std::nullopt},
      SummaryCitationItem{"Old item", {"l2"}, {"Jon writes it."}, true, std::nullopt}};
  write(data("m1") / "summary_citations.json", summary::summary_citations_indented(stored).value());
  // The meeting is opened before the recomposition so that the manager's own copy of the summary
  // can be checked as well as the file.
  testing::run(m_manager->make_current_session("m1"));

  auto stored_text = recompose(input(std::string(kPlainSummary)));
  ASSERT_TRUE(stored_text) << stored_text.error().message;
  // The heading stays and the old bullet gives way to a numbered list. An assignee is appended as
  // "@Jon", and the entry without one gets no suffix.
  const std::string expected =
      "## Decisions\n- We agreed on the plan.\n\n## Action Items\n\n1. Write the plan @Jon\n2. Call the vendor\n";
  EXPECT_EQ(file("summary.md"), expected);
  EXPECT_EQ(*stored_text, expected);
  EXPECT_EQ(testing::run(m_manager->active_summary_text()), expected);
  // The action items bound again from the new lists, the summary's own citation kept.
  const std::vector<SummaryCitationItem> citations = {action_citation("Write the plan @Jon", "l2", "Jon writes it."),
                                                      action_citation("Call the vendor", "l1", "We agreed on the plan."),
                                                      stored[0]};
  EXPECT_EQ(file("data/summary_citations.json"), summary::summary_citations_indented(citations).value());
}

TEST_F(SummaryRecompositionTest, WithADocumentItIsPublishedAgainFromItsTaggedSource) {
  create_document();
  // Loaded before the recomposition, since both the revision and the first citation's pieces are
  // compared with the document published afterwards.
  const summary::Document before = summary::load_summary_document(root(), "m1").value().value();
  auto stored_text = recompose(input(file("summary.md")));
  ASSERT_TRUE(stored_text) << stored_text.error().message;
  // The name's dot is escaped for Markdown in the text, while the citation's bullet further down
  // holds the plain "A. Lee".
  const std::string expected =
      "## Decisions\n- A\\. Lee agreed on the plan.\n- Jon writes it.\n\n## Action Items\n\n1. Write the plan @Jon\n"
      "2. Call the vendor\n";
  EXPECT_EQ(file("summary.md"), expected);
  EXPECT_EQ(*stored_text, expected);

  // Recomposed from the document's pieces, not from summary.md: the speaker is still a reference.
  const summary::Document after = summary::load_summary_document(root(), "m1").value().value();
  // A rise of exactly one shows a single publication, with no intermediate revision.
  EXPECT_EQ(after.revision, before.revision + 1);
  // Had the body been rebuilt from summary.md, the name would be plain text and no piece would
  // carry the speaker's identity, so a later rename could not reach it.
  EXPECT_TRUE(std::any_of(after.body.begin(), after.body.end(), [](const summary::Piece& piece) {
    const auto* speaker = std::get_if<summary::SpeakerPiece>(&piece);
    return speaker && speaker->identity == kCitedLee;
  }));
  // The old action item's citation gives way to the new ones; the decision's keeps its pieces.
  const std::vector<SummaryCitationItem> citations = {
      action_citation("Write the plan @Jon", "l2", "Jon writes it."),
      action_citation("Call the vendor", "l1", "We agreed on the plan."),
      SummaryCitationItem{"A. Lee agreed on the plan", {"l1"}, {"agreed"}, false, std::nullopt}};
  // Citations are written in compact form here, whereas the path without a document writes them
  // indented. The comparison is byte for byte, so the two forms are not interchangeable.
  EXPECT_EQ(file("data/summary_citations.json"), summary::summary_citations_compact(citations).value());
  ASSERT_EQ(after.citations.size(), 3u);
  // The decision's citation moves from index 0 to index 2 because the two new action items go in
  // front of it.
  EXPECT_EQ(after.citations[2].body, before.citations[0].body);
}

// The speaker files are read once before the locks. A rename after that read is noticed
// under them: the summary rendered with the new name is not the one the change started from.
TEST_F(SummaryRecompositionTest, ASpeakerRenamedAfterTheRecompositionReadIsNoticed) {
  create_document();
  RecompositionInput in = input(file("summary.md"));
  // The recomposition and its publication are called separately here, which leaves a gap between
  // them in which the rename can happen.
  auto recomposed = recompose_summary(in);
  ASSERT_TRUE(recomposed) << recomposed.error().message();
  auto names = m_names;
  names.revision = 5;
  names.assignments[0].name = "Ann Lee";
  write(data("m1") / "speaker_names.json", storage::serialize_speaker_names(names));
  // Taken after the rename, so the new speaker_names.json counts as the starting state and any
  // further difference would come from the publication.
  const auto before = files();

  auto published = testing::run(m_manager->publish_with_summary_copies(
      [&](sessions::SessionManager::SummaryCopies& copies) { return publish_recomposed_summary(in, *recomposed, copies); }));
  ASSERT_TRUE(published) << published.error().message();
  // A summary that moved is reported as a successful call with the value false, not as an error. A
  // caller has to check both the result and the value.
  EXPECT_FALSE(*published);
  EXPECT_EQ(files(), before);
}

TEST_F(SummaryRecompositionTest, AnUnchangedSummaryIsLeftAloneAndOnlyTheCitationsAreWritten) {
  write(folder("m1") / "summary.md", std::string(kPlainSummary));
  auto first = recompose(input(std::string(kPlainSummary)));
  ASSERT_TRUE(first) << first.error().message;
  // Emptied so that a write of the citations is visible: the first run already stored the right
  // ones, and a second identical write could not be told from none.
  write(data("m1") / "summary_citations.json", R"({"items":[]})");
  // The text is the same in both runs, so comparing contents would not reveal a rewrite. Replacing
  // the file by a rename would change the inode, and writing it in place would change the
  // modification time.
  struct stat was{};
  ASSERT_EQ(::stat((folder("m1") / "summary.md").c_str(), &was), 0);

  auto again = recompose(input(*first));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, *first);
  struct stat now{};
  ASSERT_EQ(::stat((folder("m1") / "summary.md").c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, was.st_ino);
  EXPECT_EQ(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
  EXPECT_NE(file("data/summary_citations.json"), R"({"items":[]})");
}

TEST_F(SummaryRecompositionTest, WithoutActionItemsTheTextStaysAndTheCitationsAreBoundAgain) {
  templates::MeetingTemplate own;
  own.action_items = false;
  ASSERT_TRUE(templates::save_meeting_summary_template(root(), "m1", own));
  const std::string text = "## Decisions\n- We agreed on the plan.\n";
  write(folder("m1") / "summary.md", text);
  auto stored_text = recompose(input(text));
  ASSERT_TRUE(stored_text) << stored_text.error().message;
  EXPECT_EQ(*stored_text, text);
  EXPECT_EQ(file("summary.md"), text);
  const auto citations = summary::parse_summary_citations(file("data/summary_citations.json")).value();
  ASSERT_EQ(citations.size(), 2u);
  // Both citations belong to action items although the text has no such section: they are bound
  // from the two input lists and not from bullets found in the summary.
  EXPECT_TRUE(citations[0].action_item && citations[1].action_item);
}

TEST_F(SummaryRecompositionTest, RefusalsLeaveEveryFileAsItWas) {
  struct Case {
    const char* name;
    std::function<void(RecompositionInput&)> arrange;  // may also put a replay in place
    std::string message;
  };
  // Filled by a case that needs something to happen in the middle of a recomposition, and emptied
  // before the next case is set up.
  std::optional<ScopedSpeakerHistoryReplay> replay;
  int passes = 0;
  // What the meeting holds after the case's own change during the replay: nothing may be
  // written after it.
  std::optional<std::map<std::string, std::string>> changed_files;
  const auto during_replay = [&](std::function<void()> act) {
    // act is captured by value because the replay runs long after arrange has returned. The replay
    // itself succeeds with an empty result, so a refusal comes from what act did.
    replay.emplace([&, act](auto&&...) -> ReplayResult {
      ++passes;
      act();
      // Overwritten in each pass, so it ends up holding the files as they were after the last
      // change.
      changed_files = files();
      return std::optional<std::string>{};
    });
  };
  const std::string changed(kSummaryChangedDuringTasks);
  const Case cases[] = {
      {"the summary edited while the tasks changed",
       [&](RecompositionInput&) { during_replay([&] { write(folder("m1") / "summary.md", "Edited by hand\n"); }); },
       changed},
      {"an older summary read by the caller", [](RecompositionInput& in) { in.summary_text = "older"; }, changed},
      {"a note the user edited",
       [&](RecompositionInput& in) {
         auto note = summary::load_meeting_notes(root(), "m1").value().value().at(0);
         note.is_edited = true;
         note.updated_at = "2026-03-01T12:00:00Z";
         // A failed ASSERT in here leaves the lambda and not the test, so the rest of the case
         // would still run.
         ASSERT_TRUE(testing::run(m_manager->update_session_note("m1", note)));
         // Read again after the update so that the caller's text matches the file. What remains to
         // refuse is the note's edited mark.
         in.summary_text = file("summary.md");
       },
       changed},
      {"an id with a slash", [](RecompositionInput& in) { in.session_id = "m1/data"; }, "Invalid path: Invalid session ID"},
      {"speaker names that change in every pass",
       [&](RecompositionInput&) {
         during_replay([&] {
           auto names = m_names;
           // passes is raised before act runs, so no two passes see the same revision and trying
           // again cannot settle.
           names.revision = 100 + static_cast<std::uint64_t>(passes);
           write(data("m1") / "speaker_names.json", storage::serialize_speaker_names(names));
         });
       },
       "Invalid path: Speaker state changed while evidence was checked. Try again."},
      {"an account switch during the replay",
       [&](RecompositionInput&) { during_replay([] { storage::set_active_account_scope(kUser + 1); }); },
       "not signed in: no active account scope"},
      {"unreadable citations", [&](RecompositionInput&) { write(data("m1") / "summary_citations.json", "{"); },
       "JSON error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Dropped first, so that the previous case's change cannot strike while the meeting is being
    // rebuilt. The account is then set back before any path is resolved.
    replay.reset();
    storage::set_active_account_scope(kUser);
    fs::remove_all(folder("m1"));
    make_meeting("m1", storage::SessionState::Ready);
    write(data("m1") / "speaker_names.json", storage::serialize_speaker_names(m_names));
    write_realtime_transcript("m1", m_lines);
    // Comes before input, which needs the summary.md of this document as the caller's text.
    create_document();
    RecompositionInput in = input(file("summary.md"));
    c.arrange(in);
    changed_files.reset();
    const auto before = files();
    auto stored_text = recompose(std::move(in));
    ASSERT_FALSE(stored_text);
    // Compared by prefix because the JSON error goes on with the parser's own details.
    EXPECT_TRUE(stored_text.error().message.starts_with(c.message)) << stored_text.error().message;
    // Where the case changed files during the replay, the state right after that change is what
    // must remain; otherwise it is the state from before the run.
    EXPECT_EQ(files(), changed_files.value_or(before));
    EXPECT_FALSE(fs::exists(account_folder(kUser + 1) / "m1"));
  }
}

}  // namespace
}  // namespace quorvil::workstream
