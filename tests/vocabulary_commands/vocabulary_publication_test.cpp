// Publishing a meeting's vocabulary change with the account memory's: the guards, the memory
// rolled back when the meeting's files cannot be written, the undo snapshot of the rewritten
// files, and the removal of a term that puts projected files back where nobody changed them.
#include "vocabulary_commands/vocabulary_publication.h"

#include <gtest/gtest.h>

#include "core/sha256.h"
#include "memory/memory_entry_changes.h"
#include "memory/vocabulary_file.h"
#include "vocabulary_commands/memory_test_files.h"
#include "support/log_capture.h"
#include "vocabulary_commands/term_correction_meeting.h"
#include "vocabulary_commands/term_removal.h"

namespace quorvil::vocabulary_commands {
namespace {

namespace fs = std::filesystem;
using memory_test_files::RefusedMeetingRename;
using correction_fixture::akme_request;

// The disk, refusing every replacement after the first `allowed`.
class MemoryFilesGivingOut final : public memory::MemoryFiles {
 public:
  // Stands in for the disk so that a test can choose which write of a memory change fails. Reads
  // pass straight through to the real files.
  explicit MemoryFilesGivingOut(std::size_t allowed) : m_allowed(allowed) {}
  memory::MemoryResult<std::optional<std::string>> read(const fs::path& path, std::uint64_t limit) override {
    return memory::disk_memory_files().read(path, limit);
  }
  memory::MemoryResult<void> replace(const fs::path& path, std::string_view bytes) override {
    // The count goes up before the comparison, so with `allowed` at 4 the calls 1 to 4 reach the
    // disk and the fifth and later ones fail without touching it. Refused calls are counted too,
    // so it never recovers.
    if (++m_count > m_allowed) return std::unexpected(memory::MemoryIssue::ReadFailed);
    return memory::disk_memory_files().replace(path, bytes);
  }

 private:
  std::size_t m_allowed;
  std::size_t m_count = 0;
};

// The constructor stores the term "Akme" in the account's memory before each test body runs, so
// the changes that remove the spelling "Akme" have an entry to work on.
class VocabularyPublicationTest : public correction_fixture::TermCorrectionMeeting {
 protected:
  VocabularyPublicationTest() {
    EXPECT_TRUE(memory::insert_memory_entry(memory_folder(), "Akme", memory::MemoryEntryKind::Term,
                                            memory::memory_panel_origin()));
  }
  static fs::path memory_folder() { return memory::memory_dir(kUser); }
  static std::string memory_revision() { return memory_test_files::memory_revision_on_disk(kUser); }
  // Runs the Akme correction and packs its result into a publication without publishing it. The
  // edits are parsed from the replacement meant for data/vocabulary_edits.json, and the expected
  // revision is read from disk at this moment. A test that changes the memory after this call
  // therefore holds a publication with an outdated revision.
  VocabularyPublication corrected(MemoryChange change) const {
    auto replacements = run({akme_request()});
    EXPECT_TRUE(replacements) << replacements.error().message();
    auto edits = meeting_vocabulary::parse_vocabulary_edits(*content(*replacements, "data/vocabulary_edits.json"));
    return {kUser, memory_revision(), std::move(change), "m1", *edits, *replacements, true};
  }
  // Reads the speaker state from disk on each call, so the result reflects the files as they are
  // when the test asks.
  TranscriptState transcript() const {
    auto state = speaker_evidence::load_speaker_state(root(), "m1");
    return *transcript_state_for(root(), "m1", *state);
  }
};

TEST_F(VocabularyPublicationTest, TheAccountAndTheMemoryRevisionAreCheckedFirst) {
  struct Case {
    const char* name;
    void (*change)(VocabularyPublication&);
    std::optional<storage::UserId> signed_in;
    std::string error;
  };
  // The publication belongs to kUser in each case. The first two vary only the signed-in account
  // and the last only the expected revision, so each error can be traced to a single guard.
  const Case cases[] = {
      {"nobody signed in", [](VocabularyPublication&) {}, std::nullopt, "Sign in to access meeting handoffs"},
      {"another account", [](VocabularyPublication&) {}, 8, "memory:account_changed"},
      {"memory changed since", [](VocabularyPublication& p) { p.expected_memory_revision = "x"; }, kUser,
       "memory:edit_conflict"},
  };
  for (const auto& c : cases) {
    auto publication = corrected(RemoveMemorySpellings{{"Akme"}});
    c.change(publication);
    const auto before = files();
    // The other account is active only during the call. It is switched back before the assertions
    // because a failed ASSERT leaves the test at once, and because the next round builds its
    // publication for kUser.
    storage::set_active_account_scope(c.signed_in);
    auto result = publish_vocabulary_change(root(), publication);
    storage::set_active_account_scope(kUser);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().message, c.error) << c.name;
    EXPECT_EQ(files(), before) << c.name;
  }
}

TEST_F(VocabularyPublicationTest, PublishesTheMeetingsFilesWithTheMemoryChangeAndTheEditsLast) {
  add_everything();
  auto publication = corrected(RemoveMemorySpellings{{"Akme"}});
  // Starts from an empty undo, so the library_undo found in the stored edits further down must
  // have been added while publishing.
  publication.edits.undo = meeting_vocabulary::VocabularyUndo{};
  // The list already holds a replacement for this path, and this adds one that does not even
  // parse. Loading the edits later succeeds only if the file is written from the `edits` field and
  // not from the list.
  publication.replacements.push_back({folder("m1") / "data" / "vocabulary_edits.json", "stale"});
  const auto expected = publication.replacements;
  auto snapshot = publish_vocabulary_change(root(), publication);
  ASSERT_TRUE(snapshot) << snapshot.error().message;
  // "Akme" was the memory's only entry, so the snapshot returned after its removal is empty.
  EXPECT_TRUE(snapshot->entries.empty());
  for (const auto& replacement : expected) {
    // The one target whose stored content differs from its listed replacement; it is checked
    // through load_vocabulary_edits below.
    if (replacement.target.filename() == "vocabulary_edits.json") continue;
    EXPECT_EQ(read(replacement.target), replacement.content) << replacement.target;
  }
  auto edits = meeting_vocabulary::load_vocabulary_edits(root(), "m1");
  ASSERT_TRUE(edits);
  ASSERT_TRUE(edits->undo);
  EXPECT_TRUE(edits->undo->library_undo);
}

TEST_F(VocabularyPublicationTest, AFailedPublicationRollsTheMemoryBack) {
  add_everything();
  const auto before = files();
  const auto revision = memory_revision();
  {
    RefusedMeetingRename refusing(folder("m1"));
    storage::ScopedFileSystemSeam seam(refusing);
    // The publication is built while the seam is already in place, so running the correction must
    // not itself depend on a rename in the meeting folder.
    auto result = publish_vocabulary_change(root(), corrected(RemoveMemorySpellings{{"Akme"}}));
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find("IO error"), std::string::npos) << result.error().message;
  }
  // The revision counts as restored only when it equals the one from before, so the roll-back has
  // to bring back the same memory and not just an equivalent entry under a new revision.
  EXPECT_EQ(memory_revision(), revision);
  EXPECT_EQ(files(), before);

  testing::LogCapture log;
  // Both sides fail now: the meeting's files cannot be renamed, and the fifth memory write, the
  // first of the roll-back, is refused. The caller then gets kSyncFailed in place of the IO error,
  // and the failed roll-back is logged.
  MemoryFilesGivingOut giving_out(4);  // the removal's four writes, none for its roll-back
  RefusedMeetingRename refusing(folder("m1"));
  storage::ScopedFileSystemSeam seam(refusing);
  auto result = publish_vocabulary_change(root(), corrected(RemoveMemorySpellings{{"Akme"}}), giving_out);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, kSyncFailed);
  EXPECT_TRUE(log.contains(kRollBackFailedLog));
  EXPECT_EQ(files(), before);
}

TEST_F(VocabularyPublicationTest, TheUndoSnapshotKeepsTheFirstContentAndRefusesPathsOutsideTheMeeting) {
  write(folder("m1") / "transcript.md", "first");
  meeting_vocabulary::VocabularyEdits edits;
  edits.undo = meeting_vocabulary::VocabularyUndo{};
  const auto state = transcript();
  auto at = [&](std::string_view path) { return folder("m1") / fs::path(path); };
  // Three targets go in, but the edits file gets no undo entry of its own, which is why two files
  // are counted below.
  ASSERT_TRUE(record_projection_undo(folder("m1"), "m1", root(), state,
                                     {{at("transcript.md"), "second"}, {at("data/vocabulary_edits.json"), "x"},
                                      {at("data/notes.json"), "notes"}},
                                     edits));
  // Puts the first round's contents on disk, as if it had been published, so the second call finds
  // "second" where the first found "first".
  write(folder("m1") / "transcript.md", "second");
  write(data("m1") / "notes.json", "notes");
  ASSERT_TRUE(record_projection_undo(folder("m1"), "m1", root(), state, {{at("transcript.md"), "third"}}, edits));
  ASSERT_TRUE(edits.undo->projections);
  const auto& files = edits.undo->projections->files;
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].path, "transcript.md");
  // The second call found "second" on disk, yet the entry keeps "first": undoing several
  // corrections leads back to the text from before the first one.
  EXPECT_EQ(files[0].before, "first");
  // The expected hash does move on, to the content written last. A removal can compare it with the
  // file to see whether somebody has changed it since.
  EXPECT_EQ(files[0].expected, core::sha256_hex("third"));
  // notes.json did not exist at the first call, so it has no earlier content. It stays that way
  // although the file is there by the second call.
  EXPECT_EQ(files[1].before, std::nullopt);

  // Another meeting's folder, a path that begins with m1 but climbs out through "..", and a file
  // inside m1 that is not one a correction may rewrite. A plain prefix comparison would let the
  // second one through.
  const std::vector<FileReplacement> refused[] = {{{folder("m2") / "transcript.md", "x"}},
                                                  {{folder("m1") / ".." / "m2" / "transcript.md", "x"}},
                                                  {{at("session.json"), "x"}}};
  for (const auto& replacements : refused) {
    auto copy = edits;
    auto result = record_projection_undo(folder("m1"), "m1", root(), state, replacements, copy);
    ASSERT_FALSE(result) << replacements[0].target;
    EXPECT_EQ(result.error().detail(), kStaleCorrection);
  }
}

TEST_F(VocabularyPublicationTest, ARemovalPutsBackTheGroupsNobodyChangedSince) {
  add_everything();
  const auto before = files();
  // Publishes Akme to Acme with the memory left alone, so the rewrite below has recorded
  // projections to put back.
  ASSERT_TRUE(publish_vocabulary_change(root(), corrected(NoMemoryChange{})));
  const vocabulary::SessionTerm acme{"Akme", "Acme", vocabulary::SessionTermKind::Term,
                                     vocabulary::SessionTermSource::UserEdit, false};
  struct Case {
    const char* name;
    bool edit_summary;
    std::vector<std::string> restored;
  };
  // Files are put back by group. Editing summary.md by hand also keeps the notes, the summary
  // document, the citations and the speaker revision from being restored, while the to-do group is
  // still put back.
  const Case cases[] = {
      {"untouched", false, {"summary.md", "data/notes.json", "data/summary_document.json", "data/summary_citations.json",
                            "data/summary_speaker_revision.json", "todos.md", "data/todos.json", "data/all_action_items.json"}},
      {"summary.md edited by hand", true, {"todos.md", "data/todos.json", "data/all_action_items.json"}},
  };
  for (const auto& c : cases) {
    if (c.edit_summary) write(folder("m1") / "summary.md", "# My own summary\n");
    auto state = speaker_evidence::load_speaker_state(root(), "m1");
    // The replacements are only compared and never published, so the second case works on the same
    // published meeting as the first, plus its hand edit.
    auto rewrite = rewrite_meeting_artifacts(root(), "m1", acme, "Acme", {*state, transcript()});
    ASSERT_TRUE(rewrite) << c.name << ": " << rewrite.error().message();
    std::vector<std::string> restored;
    for (const auto& r : rewrite->replacements) {
      auto path = *meeting_relative_path(folder("m1"), r.target);
      // A replacement equal to the content from before the correction is a file put back; others
      // are fresh rewrites. `at` throws for a path that did not exist then, so a newly created
      // file would fail the test.
      if (before.at(path) == r.content) restored.push_back(path);
    }
    EXPECT_EQ(restored, c.restored) << c.name;
    // Both the corrected spelling and the original one are listed as removed, and the correction
    // notes now point back to "Akme".
    EXPECT_EQ(rewrite->edits.removed, (std::vector<std::string>{"Acme", "Akme"})) << c.name;
    EXPECT_NE(content(rewrite->replacements, "data/user_correction_notes.json")->find("\"corrected\": \"Akme\""),
              std::string::npos);
  }
}

}  // namespace
}  // namespace quorvil::vocabulary_commands
