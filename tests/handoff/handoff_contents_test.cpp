// The contents of a hand-off built from stored meetings: the brief byte for byte, the
// refusals of a selection that no longer fits the meeting, the file limits, and a review
// token that follows every input and nothing else.
#include <gtest/gtest.h>

#include <functional>

#include "handoff/handoff_contents.h"
#include "handoff/handoff_meeting.h"
#include "todos/todo_store.h"

namespace quorvil::handoff {
namespace {

namespace fs = std::filesystem;
using sharing_commands::ShareableMeeting;
using sharing_commands::spoken;
using sharing_commands::todo_item;

// Builds one meeting that exercises the brief's rules, then checks what build_handoff_contents
// makes of it. weekly_sync() gives the meeting in memory, SetUp adds target files and stores it
// with budget.xlsx attached, and full() selects all of it. Tests that change the meeting must save
// or seed it again, because the contents are read from the store under root. The later tests cover
// refusals, the size limits and the review token over the same data.
ShareableMeeting weekly_sync() {
  ShareableMeeting m;
  m.name = "Weekly sync";
  const storage::SpeakerIdentity first{"attempt-7", "speaker_0"};
  const storage::SpeakerIdentity second{"attempt-7", "speaker_1"};
  // The first line has blanks around it and a placeholder speaker, so the brief must trim the text
  // and turn speaker_0 into "Speaker 1"; the second has a real name.
  m.lines = {spoken("L1", "  Jon sends the budget  ", first, "speaker_0"), spoken("L2", "Ship the report", second, "Ben")};
  m.names = {sharing_commands::named(second, "Ben")};
  m.summary = "## Plan\n- Ship it.\n";
  // The correction reaches both transcript and task text: "Jon sends the budget" and "Jon updates
  // the budget" come out with "John" in the brief.
  m.corrections = {{"Jon", "John", "spelling", std::nullopt, std::nullopt}};
  // The first reference covers part of a line: characters 5 up to 15 of "Ship the report" are "the
  // report". L2 is named before L1, yet the brief prints the excerpts in transcript order.
  auto bound = todo_item("t1", {"L2#passage:5:15", "L1"});
  bound.description = "Jon updates the budget";
  // No line has the id "gone", which gives the brief its one unavailable excerpt.
  auto unbound = todo_item("t2", {"gone"});
  auto needs = todo_item("t3");
  needs.attribution = todos::TodoAttribution::NeedsFile;
  // The key has a folder in it; the contents and the warning keep just the last piece, terms.docx.
  needs.group_key = "contracts/terms.docx";
  needs.description = "Check the terms";
  m.todos = {bound, unbound, needs};
  return m;
}

class HandoffContentsTest : public HandoffMeetingTest {
 protected:
  void SetUp() override {
    budget = outside_file("budget.xlsx", "cells");
    meeting = weekly_sync();
    // This name matches the attached file's last path piece, so the task is bound to that file.
    // The next to-do's report.pdf matches no attachment and has to be reported as not included.
    meeting.todos[0].target_files = std::vector<std::string>{"budget.xlsx"};
    meeting.todos[1].target_files = std::vector<std::string>{"report.pdf"};
    seed(meeting, {budget});
  }
  HandoffSelection full() const {
    // The ids are given out of list order so that the numbering t1, t2, t3 in the brief can come
    // only from the meeting's own order.
    auto chosen = selection({"t3", "t1", "t2"}, {attached_file_id(budget)});
    chosen.include_summary = true;
    chosen.include_evidence = true;
    return chosen;
  }
  std::string budget;
  ShareableMeeting meeting;
};

TEST_F(HandoffContentsTest, TheBriefNumbersTasksInListOrderAndClosesWithSortedWarnings) {
  const auto contents = build_handoff_contents(root, full());
  ASSERT_TRUE(contents) << contents.error().message;
  const std::string budget_name = package_file_name(budget);
  // With no attachment to match, the short source id is taken from the bare name "report.pdf", cut
  // to its first 16 characters.
  const std::string report = "report.pdf (not included; source " + attached_file_id("report.pdf").substr(0, 16) + ")";
  // The closing warnings are sorted as text: "1 supporting" comes before "Target", and "Target"
  // before "Task" because r sorts before s. Task 3 in the last one is the number in this brief,
  // not the to-do's id.
  EXPECT_EQ(contents->brief,
            "# Quorvil meeting handoff\n\nMeeting: Weekly sync\n\n## Selected tasks\n"
            "\n1. John updates the budget\n  Target file: " + budget_name + "\n"
            "\n2. Send the budget to t2\n  Target file: " + report + "\n"
            "\n3. Check the terms\n"
            "\n## Meeting summary (source material)\n\n## Plan\n- Ship it.\n\n"
            "\n## Supporting transcript excerpts (source material)\n"
            "\nSpeaker 1: John sends the budget\n"
            "\nBen: the report\n"
            "\nAttached context: " + budget_name + "\n"
            "\n## Missing context\n"
            "- 1 supporting transcript excerpt(s) are unavailable\n"
            "- Target file " + report + "; ask the user for it if needed\n"
            "- Task 3 needs an unbound file: terms.docx. Ask the user to provide or identify it before starting this task.\n");
  ASSERT_EQ(contents->todos.size(), 3u);
  EXPECT_EQ(contents->todos[0].target_files, std::vector<std::string>{budget_name});
  EXPECT_EQ(contents->todos[2].group_key, "terms.docx");
  // The bound task t1 has no entry. The unavailable excerpt belongs to t2, but it is counted in
  // the brief and adds no second entry for that task.
  ASSERT_EQ(contents->task_warnings.size(), 2u);
  EXPECT_EQ(contents->task_warnings[0].first, "t2");
  EXPECT_EQ(contents->task_warnings[1].first, "t3");
  ASSERT_EQ(contents->package_files.size(), 1u);
  EXPECT_EQ(contents->package_files[0].path, budget_name);
  EXPECT_EQ(contents->package_files[0].bytes, "cells");
  ASSERT_EQ(contents->files.size(), 1u);
  EXPECT_TRUE(contents->files[0].available);
  EXPECT_EQ(contents->review_token.size(), 64u);
}

TEST_F(HandoffContentsTest, WithoutItsFileABoundTargetNamesTheAttachedPathsShortId) {
  // budget.xlsx stays attached to the meeting but is not selected, so the target is still
  // recognised while its bytes stay out of the package.
  auto chosen = selection({"t1"});
  chosen.include_evidence = true;
  // Evidence is asked for but the task has no references: the heading is printed with nothing
  // under it, and no excerpt is counted as unavailable.
  meeting.todos[0].utterances.clear();
  ASSERT_TRUE(todos::save_todos(root, m_id, meeting.todos));
  const auto contents = build_handoff_contents(root, chosen);
  ASSERT_TRUE(contents) << contents.error().message;
  // The id here comes from the attachment's full path, unlike the unmatched report.pdf, whose id
  // comes from the name alone.
  const std::string target = "budget.xlsx (not included; source " + attached_file_id(budget).substr(0, 16) + ")";
  EXPECT_EQ(contents->todos[0].target_files, std::vector<std::string>{target});
  EXPECT_NE(contents->brief.find("## Supporting transcript excerpts (source material)\n\n## Missing context\n"),
            std::string::npos)
      << contents->brief;
}

TEST_F(HandoffContentsTest, ASelectionThatNoLongerFitsTheMeetingIsRefused) {
  struct Case {
    std::string name;
    std::function<void(HandoffSelection&)> change;
    std::string error;
  };
  // Each change breaks one condition of an otherwise valid selection. Some edit the selection,
  // while others change the stored to-dos or the file on disk after the meeting was seeded.
  const std::vector<Case> cases = {
      {"no task", [](auto& s) { s.todo_ids.clear(); }, "Select at least one task, without duplicates"},
      {"a task twice", [](auto& s) { s.todo_ids = {"t1", "t1"}; }, "Select at least one task, without duplicates"},
      {"a task gone", [](auto& s) { s.todo_ids = {"t1", "t9"}; }, "The selected tasks changed; review them again"},
      {"a task running",
       [this](auto&) {
         meeting.todos[1].status = todos::TodoStatus::Executing;
         ASSERT_TRUE(todos::save_todos(root, m_id, meeting.todos));
       },
       "Wait for the selected tasks to finish running in Quorvil"},
      {"a file twice", [](auto& s) { s.file_ids.push_back(s.file_ids.front()); }, "Duplicate file selection"},
      {"a file detached", [](auto& s) { s.file_ids = {attached_file_id("/elsewhere")}; },
       "A selected file is no longer attached to this meeting"},
      {"a file missing", [this](auto&) { fs::remove(budget); }, "Context file is unavailable: budget.xlsx"},
      {"a bad meeting id", [](auto& s) { s.session_id = ".."; }, "Invalid meeting identifier"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Seeding again puts back the stored to-dos and attachments that an earlier case may have
    // altered.
    seed(meeting, {budget});
    // The case of the missing file deletes budget.xlsx, so it is written again before the next
    // case starts from a whole meeting.
    testing::write_file(budget, "cells");
    auto chosen = full();
    c.change(chosen);
    const auto contents = build_handoff_contents(root, chosen);
    ASSERT_FALSE(contents);
    EXPECT_EQ(contents.error().message, c.error);
    // The running-task case also changes the meeting in memory. Without this reset the next seed
    // would store the Executing status again and the later cases would stop at the wrong error.
    meeting = weekly_sync();
    meeting.todos[0].target_files = std::vector<std::string>{"budget.xlsx"};
    meeting.todos[1].target_files = std::vector<std::string>{"report.pdf"};
  }
}

TEST_F(HandoffContentsTest, FilesMayReach25MiBEachAnd100MiBTogether) {
  std::vector<std::string> paths;
  for (int i = 0; i < 5; ++i) {
    paths.push_back(outside_file("big" + std::to_string(i) + ".bin", ""));
    // Growing an empty file sets its size without the test having to build 25 MiB of content.
    fs::resize_file(paths.back(), kMaxHandoffFileBytes);
  }
  seed(meeting, paths);
  const auto ids = [&](std::size_t count) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(attached_file_id(paths[i]));
    return out;
  };
  // Four files of the largest size come to exactly 100 MiB and are accepted; the fifth brings the
  // total to 125 MiB, although no single file is too large.
  EXPECT_TRUE(build_handoff_contents(root, selection({"t1"}, ids(4))));
  const auto five = build_handoff_contents(root, selection({"t1"}, ids(5)));
  ASSERT_FALSE(five);
  EXPECT_EQ(five.error().message, "Local handoff supports 25 MB per file and 100 MB total");
  // One byte over, selected alone, so that the limit per file is what refuses it and not the
  // total. The id stays the same because it follows the path.
  fs::resize_file(paths[0], kMaxHandoffFileBytes + 1);
  const auto oversized = build_handoff_contents(root, selection({"t1"}, ids(1)));
  ASSERT_FALSE(oversized);
  EXPECT_EQ(oversized.error().message, "Local handoff supports 25 MB per file and 100 MB total");
}

TEST_F(HandoffContentsTest, TheReviewTokenFollowsEveryInputAndNothingElse) {
  const auto token = [&](const HandoffSelection& chosen) {
    auto contents = build_handoff_contents(root, chosen);
    EXPECT_TRUE(contents) << contents.error().message;
    // A failed build gives an empty token after the failure is recorded, so the result is not read
    // when it holds an error.
    return contents ? contents->review_token : std::string();
  };
  const std::string first = token(full());
  // Building twice from unchanged input must give the same token, so nothing such as the time of
  // the call may enter it.
  EXPECT_EQ(token(full()), first);
  // The first three entries alter just the selection. The last three alter files or stored data,
  // and those edits stay in place for the entries after them. The last attaches notes.txt without
  // selecting it, and the token must still change.
  const std::vector<std::pair<std::string, std::function<void(HandoffSelection&)>>> changes = {
      {"another task set", [](auto& s) { s.todo_ids = {"t1"}; }},
      {"no summary", [](auto& s) { s.include_summary = false; }},
      {"no file", [](auto& s) { s.file_ids.clear(); }},
      {"file bytes", [&](auto&) { testing::write_file(budget, "cells, edited"); }},
      {"a to-do's text",
       [&](auto&) {
         meeting.todos[2].description = "Check the terms again";
         ASSERT_TRUE(todos::save_todos(root, m_id, meeting.todos));
       }},
      {"a file attached", [&](auto&) { seed(meeting, {budget, outside_file("notes.txt", "n")}); }},
  };
  // Tokens are compared with all the earlier ones, not just the first, so two different changes
  // may not share a token either.
  std::set<std::string> seen{first};
  for (const auto& [name, change] : changes) {
    auto chosen = full();
    change(chosen);
    EXPECT_TRUE(seen.insert(token(chosen)).second) << name;
  }
}

}  // namespace
}  // namespace quorvil::handoff
