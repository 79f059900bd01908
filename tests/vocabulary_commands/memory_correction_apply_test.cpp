// The body of a previewed correction's apply on a meeting folder: the stamps that refuse a
// changed request or meeting, the memory's revision check, which memory entry changes and under
// which kind, and a failed publication that leaves the memory's change in place.
#include "vocabulary_commands/memory_correction_apply.h"

#include <gtest/gtest.h>

#include "memory/memory_entry_changes.h"
#include "memory/memory_store.h"
#include "memory/vocabulary_file.h"
#include "vocabulary_commands/memory_test_files.h"
#include "vocabulary_commands/term_correction_meeting.h"

namespace quorvil::vocabulary_commands {
namespace {

namespace fs = std::filesystem;
using memory_test_files::RefusedMeetingRename;
using correction_fixture::akme_request;

// Applies corrections straight to a meeting folder, without the command layer, and compares the
// meeting and the user's memory before and after. A test seeds the memory with remember(), takes a
// stamp for a request, then passes both the stamp and the memory's current revision to apply().
// The stamp must be taken after the meeting is set up and the revision after the memory is seeded,
// or the apply is refused. Outcomes are read back from disk through remembered(),
// memory_revision() and the meeting's files.
class MemoryCorrectionApplyTest : public correction_fixture::TermCorrectionMeeting {
 protected:
  static fs::path memory_folder() { return memory::memory_dir(kUser); }
  static std::string memory_revision() { return memory_test_files::memory_revision_on_disk(kUser); }
  // Terms come back in the order the loaded memory holds them, which the rename cases rely on. A
  // memory that fails to load gives an empty list, the same as one with no entries.
  static std::vector<std::string> remembered() {
    auto loaded = memory::load_memory(memory_folder());
    std::vector<std::string> out;
    if (loaded) {
      for (const auto& entry : loaded->entries) out.push_back(entry.term);
    }
    return out;
  }
  // A failed ASSERT here returns from this helper alone; the calling test runs on, with the
  // failure recorded.
  static void remember(const std::string& term) {
    ASSERT_TRUE(memory::insert_memory_entry(memory_folder(), term, memory::MemoryEntryKind::Term,
                                            memory::memory_panel_origin()));
  }
  // The meeting as the fixture first wrote it.
  void reset_meeting() const {
    // The whole folder goes first, so files that an earlier apply added do not survive into the
    // next case.
    fs::remove_all(folder("m1"));
    make_meeting("m1", storage::SessionState::Completed);
    write_realtime_transcript("m1", {line("l1", "Akme ships the release.", "Bo"),
                                     line("l2", "Jon Smyth asked about Akme pricing.", "Al")});
  }
  // A stamp that cannot be made is recorded as a failure and becomes an empty string, so the error
  // is never dereferenced.
  std::string stamp(const TermCorrectionRequest& request) const {
    auto made = correction_stamp(root(), request);
    EXPECT_TRUE(made);
    return made ? *made : std::string();
  }
  // The snapshot is read at the moment of the call, so what a test can make out of date is the
  // stamp or the revision it passes in.
  storage::StorageResult<MeetingCorrectionOutcome> apply(const TermCorrectionRequest& request, const std::string& stamp,
                                                         const std::string& revision) const {
    auto state = speaker_evidence::load_speaker_state(root(), "m1");
    if (!state) return std::unexpected(state.error());
    auto transcript = transcript_state_for(root(), "m1", *state);
    if (!transcript) return std::unexpected(transcript.error());
    return apply_term_correction_to_meeting(root(), request, stamp, kUser, revision, MeetingSnapshot{*state, *transcript});
  }
};

TEST_F(MemoryCorrectionApplyTest, RefusalsChangeNeitherTheMeetingNorTheMemory) {
  add_everything();
  remember("Akme");
  const auto files_before = files();
  const auto revision = memory_revision();
  const std::string previewed = stamp(akme_request());
  struct Case {
    const char* name;
    TermCorrectionRequest request;
    std::string revision;
    std::string_view code;
  };
  // Each case spoils one thing. The first adds "Akmee" to the request but keeps the right
  // revision, so the stamp refuses it; the second keeps the previewed request, so its stamp
  // matches and the revision refuses it.
  const Case cases[] = {
      {"a variant added after the preview", {"m1", "Akme", "Acme", {"Akme", "Akmee"}}, revision, kStaleCorrection},
      {"another memory revision", akme_request(), std::string(64, '0'), "memory:edit_conflict"},
  };
  for (const auto& c : cases) {
    auto result = apply(c.request, previewed, c.revision);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().detail(), c.code) << c.name;
    EXPECT_EQ(files(), files_before) << c.name;
    EXPECT_EQ(memory_revision(), revision) << c.name;
  }
}

TEST_F(MemoryCorrectionApplyTest, TheFirstRememberedSpellingIsRenamedOrTheSettledOneAdded) {
  struct Case {
    const char* name;
    std::vector<std::string> memory;
    TermCorrectionRequest request;
    std::vector<std::string> after;
  };
  // At most one entry is renamed, and the original is looked for before the variants: with "Akmi",
  // "Akme" remembered, "Akme" becomes "Acme" and "Akmi" stays, although it stands first. Renaming
  // onto a spelling already remembered leaves one entry, not two.
  const Case cases[] = {
      {"the original renamed", {"Akme"}, akme_request(), {"Acme"}},
      {"the original before a variant", {"Akmi", "Akme"}, {"m1", "Akme", "Acme", {"Akme", "Akmi"}}, {"Akmi", "Acme"}},
      {"a variant renamed", {"Akmi"}, {"m1", "Akme", "Acme", {"Akme", "Akmi"}}, {"Acme"}},
      {"renamed onto a remembered settled spelling", {"Akme", "Acme"}, akme_request(), {"Acme"}},
      {"only the settled spelling remembered", {"Acme"}, akme_request(), {"Acme"}},
      {"nothing remembered", {}, akme_request(), {"Acme"}},
  };
  for (const auto& c : cases) {
    fs::remove_all(memory_folder());
    for (const auto& term : c.memory) remember(term);
    auto result = apply(c.request, stamp(c.request), memory_revision());
    ASSERT_TRUE(result) << c.name << ": " << result.error().message();
    EXPECT_TRUE(result->published) << c.name;
    EXPECT_EQ(remembered(), c.after) << c.name;
    // The returned revision is that of the file as saved, after the rename or addition.
    EXPECT_EQ(result->memory.revision, memory_revision()) << c.name;
    EXPECT_EQ(read(folder("m1") / "transcript.md").find("Akme"), std::string::npos) << c.name;
    // The apply took "Akme" out of the transcript. Without the original text back, the next case's
    // search for "Akme" would pass without proving anything.
    reset_meeting();
  }
}

TEST_F(MemoryCorrectionApplyTest, ANameDraftGivesTheAddedEntryItsKind) {
  meeting_vocabulary::VocabularyEdits edits;
  edits.drafts = {{"Acme", "Acme", "Acme", vocabulary::SessionTermKind::Name, false}};
  write(data("m1") / "vocabulary_edits.json", *meeting_vocabulary::write_vocabulary_edits_json(edits));
  auto kind = correction_term_kind(root(), akme_request());
  ASSERT_TRUE(kind);
  EXPECT_EQ(*kind, memory::MemoryEntryKind::Name);

  // Nothing is remembered yet, so this apply adds an entry instead of renaming one, and the kind
  // comes from the draft.
  auto result = apply(akme_request(), stamp(akme_request()), memory_revision());
  ASSERT_TRUE(result) << result.error().message();
  const std::string text = read(memory_folder() / "vocabulary.md");
  // The entry has to stand between the two headings. A missing "## Names" gives npos, the largest
  // value, so the comparison with the entry fails then too.
  const auto names = text.find("## Names");
  const auto entry = text.find("- Acme");
  ASSERT_NE(entry, std::string::npos) << text;
  EXPECT_LT(names, entry) << text;
  EXPECT_LT(entry, text.find("## Terms")) << text;
}

TEST_F(MemoryCorrectionApplyTest, AFailedPublicationKeepsTheMemorysNewSpelling) {
  add_everything();
  remember("Akme");
  const auto files_before = files();
  RefusedMeetingRename refusing(folder("m1"));
  // Installed after the meeting is built and its files are read, so that setup does not use up the
  // renames the seam counts.
  storage::ScopedFileSystemSeam seam(refusing);
  auto result = apply(akme_request(), stamp(akme_request()), memory_revision());
  // A publication that fails is still a successful result: the caller learns of it from published,
  // not from an error.
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_FALSE(result->published);
  EXPECT_EQ(remembered(), std::vector<std::string>{"Acme"});
  // The first rename into the folder goes through and the second is refused, yet the meeting's
  // files read as they did before.
  EXPECT_EQ(files(), files_before);
}

}  // namespace
}  // namespace quorvil::vocabulary_commands
