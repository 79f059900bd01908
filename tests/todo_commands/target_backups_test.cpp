/*
 * Checks how a turn's targets are compared with their state before it, and how words in a
 * description choose a new file's name. Digests are recorded first, a snapshot is taken from them
 * and from the files, the targets are altered, and then two judgements are made.
 * rejected_changes_text gives one verdict over all targets against the snapshot, while
 * changed_target_records picks the records whose target reads differently. The two can disagree,
 * as when a file is replaced by a link to the same bytes.
 */
#include "todo_commands/target_backups.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quorvil::todo_commands {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

TEST(TargetBackupsTest, RejectedTurnIsUnchangedOnlyWhenEveryTargetKeepsItsBytes) {
  struct Case {
    std::string label;
    std::function<void(const fs::path& first)> after_turn;
    std::string_view expected;
    std::size_t changed;  // records whose target no longer reads as before (a link is read through)
  };
  // The callbacks touch the first target alone, so the second stays equal in each case and a
  // single altered file must be enough to lose the "unchanged" verdict.
  const std::vector<Case> cases = {
      {"left alone", [](const fs::path&) {}, kRejectedChangesUnchanged, 0},
      {"edited", [](const fs::path& first) { write_file(first, "changed"); }, kRejectedChangesUnverified, 1},
      {"deleted", [](const fs::path& first) { fs::remove(first); }, kRejectedChangesUnverified, 1},
      {"replaced by a link",
       [](const fs::path& first) {
         // The bytes reached through the path stay the same, so no record counts as changed, yet
         // the verdict is unverified because the target itself is now a link.
         auto copy = first.parent_path() / "copy.txt";
         fs::rename(first, copy);
         fs::create_symlink(copy, first);
       },
       kRejectedChangesUnverified, 0},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    std::vector<std::string> targets = {(dir / "notes.txt").string(), (dir / "plan.md").string()};
    write_file(targets[0], "notes");
    write_file(targets[1], "plan");
    // Must come before after_turn: these digests are the "before" side of the comparison.
    std::vector<TargetBackup> records = {{targets[0], "b0", file_digest(targets[0])}, {targets[1], "b1", file_digest(targets[1])}};
    // The first target's digest comes from its record, the second's from the file.
    auto snapshot = take_pre_run_snapshot(targets, {records[0]});
    c.after_turn(targets[0]);
    EXPECT_EQ(rejected_changes_text(targets, snapshot), c.expected) << c.label;
    auto changed = changed_target_records(records);
    EXPECT_EQ(changed.size(), c.changed) << c.label;
  }
  testing::TempDir dir;
  write_file(dir / "a.txt", "a");
  std::vector<std::string> one = {(dir / "a.txt").string()};
  // The file is untouched, but with no snapshot entry to compare it with, unchanged cannot be
  // claimed.
  EXPECT_EQ(rejected_changes_text(one, {}), kRejectedChangesUnverified) << "a snapshot of another length";
  // Without a digest there is nothing to compare, so the record counts as changed although the
  // file still reads "a".
  EXPECT_EQ(changed_target_records({{one[0], "b", std::nullopt}}).size(), 1u) << "a record without digest";
}

TEST(TargetBackupsTest, WordsNotesAndNewFileNames) {
  // The earlier whole word decides: "doc" comes before "pdf" in the second text, "pdf" before
  // "docx" in the last. "pdfs" is another word and does not count. Case is ignored.
  const std::vector<std::pair<std::string, std::string>> doc_names = {{"Convert the notes to PDF", "new.pdf"},
                                                                      {"Write a doc, not a pdf", "new.docx"},
                                                                      {"pdfs and docx", "new.docx"},
                                                                      {"make a docx", "new.docx"},
                                                                      {"pdf first, then a docx", "new.pdf"}};
  for (const auto& [description, name] : doc_names) {
    EXPECT_EQ(default_new_file_name(todos::TaskType::Doc, description), name) << description;
  }
  EXPECT_EQ(default_new_file_name(todos::TaskType::Ppt, ""), "new.pptx");
  EXPECT_EQ(default_new_file_name(todos::TaskType::Excel, ""), "new.xlsx");
  // For code no name is offered, whatever the description mentions.
  EXPECT_EQ(default_new_file_name(todos::TaskType::Code, "pdf"), std::nullopt);
  // The match at 0 runs on into an "s" and is passed over; the next one, at 5, ends the text.
  EXPECT_EQ(find_whole_word("pdfs pdf", "pdf"), 5u);
  // A digit counts as part of a word, so "pdf" after "2" does not start one.
  EXPECT_EQ(find_whole_word("a2pdf", "pdf"), std::nullopt);
  // Either the flag or one presentation file is enough. The extension is compared without case,
  // and ".ppt" alone is a name without extension.
  EXPECT_TRUE(needs_presentation_notes(false, {"/m/output/Deck.PPTX"}));
  EXPECT_TRUE(needs_presentation_notes(true, {}));
  EXPECT_FALSE(needs_presentation_notes(false, {"/m/output/notes.txt", "/m/output/.ppt"}));
}

}  // namespace
}  // namespace quorvil::todo_commands
