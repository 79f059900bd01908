/*
 * Exercises loading, committing and undoing changes to a memory folder, above all when a commit is
 * cut short or the user edits the vocabulary meanwhile. The usual path is load_memory, then a
 * change built on the loaded text and state, then commit_memory_change, then another load that
 * must repair or reconcile what it finds. StoppingMemoryFiles stands between the commit and the
 * disk to stop it at a chosen replacement or to slip in an edit. The loads in these tests go
 * straight to the disk, as they would after a restart.
 */
#include "memory/memory_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "memory/vocabulary_file.h"
#include "support/temp_dir.h"

namespace quorvil::memory {
namespace {

namespace fs = std::filesystem;

// The disk, with every replacement after the first `allowed` refused (the process stopped
// there), and a hook that runs before each read of the vocabulary file.
class StoppingMemoryFiles final : public MemoryFiles {
 public:
  // The default never refuses, so a test that only needs the hook can leave it alone.
  std::size_t allowed = SIZE_MAX;
  // Counts successful replacements only, and is also what the hook receives to tell how far the
  // commit has got.
  std::size_t replaced = 0;
  std::function<void(std::size_t replaced)> before_vocabulary_read;

  MemoryResult<std::optional<std::string>> read(const fs::path& path, std::uint64_t limit) override {
    // The hook runs before the real read, so a file it changes is seen by that same read. Reads of
    // other files do not trigger it.
    if (before_vocabulary_read && path.filename() == kVocabularyFileName) before_vocabulary_read(replaced);
    return disk_memory_files().read(path, limit);
  }
  MemoryResult<void> replace(const fs::path& path, std::string_view bytes) override {
    // Refused before the disk is touched, so the target keeps its earlier content, as if the
    // process had ended between two steps.
    if (replaced >= allowed) return std::unexpected(MemoryIssue::ReadFailed);
    ++replaced;
    return disk_memory_files().replace(path, bytes);
  }
};

// Builds an entry as learning from a transcript would: made by Quorvil, located in the given
// meeting, recorded at time 1 and never edited.
MemoryEntry learned(std::string term, std::string session = "s1") {
  return MemoryEntry{term, MemoryEntryKind::Term, MemorySource::Terminology,
                     MemoryProvenance{MemoryOrigin{MemoryActor::Quorvil,
                                                   MeetingLocation{std::move(session), MeetingSection::Transcript,
                                                                   std::nullopt},
                                                   1, std::nullopt},
                                      std::nullopt, std::nullopt, std::nullopt, {}}};
}

class MemoryStoreTest : public ::testing::Test {
 protected:
  fs::path folder() const { return m_dir.path() / "memory" / "default"; }
  std::string file(std::string_view name) const { return testing::read_file(folder() / name); }
  void write(std::string_view name, const std::string& text) const {
    fs::create_directories(folder());
    testing::write_file(folder() / name, text);
  }

  // A change that adds "Kafka" (learned in s1) to what the folder holds, with a notice and an
  // undo record as learning writes them.
  MemoryResult<void> add_kafka(const LoadedMemory& loaded, MemoryFiles& files) const {
    // Starts from the loaded state so that entries and suppressions already there survive the
    // change.
    State next = loaded.state;
    next.observed["Kafka"] = learned("Kafka");
    next.meeting_additions["s1"] = 1;
    // Without a vocabulary file the bullets go into the template, so the first addition also
    // creates the headings.
    const std::string text = insert_entry_bullets(loaded.text.value_or(std::string(kVocabularyTemplate)), {learned("Kafka")});
    next.notice = AdditionNotice{"n1", {"Kafka"}, "s1"};
    // The undo record holds the text, entries and suppressions from before the change, and the
    // revision of the text after it. That revision ties the undo to this exact file content. raw
    // stays empty if there was no file. Kafka is listed to be suppressed on undo.
    next.undo = Undo{loaded.text, vocabulary_revision(text), loaded.state.observed, loaded.state.suppressed, {"Kafka"}};
    return commit_memory_change(folder(), loaded, text, next, files);
  }

  testing::TempDir m_dir;
};

TEST_F(MemoryStoreTest, AnEmptyFolderLoadsWithoutWriting) {
  auto loaded = load_memory(folder());
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->entries.empty());
  EXPECT_EQ(loaded->text, std::nullopt);
  EXPECT_EQ(loaded->state, State{});
  // Loading must not even create the folder.
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(MemoryStoreTest, StopAfterEachStepIsRepairedByTheNextLoad) {
  struct Case {
    const char* name;
    std::size_t allowed;  // replacements that happen: previous copy, pending state, vocabulary, state
    bool kafka_kept;
  };
  // The outcome hangs on whether the vocabulary was replaced. With 2 replacements the pending
  // state is on disk but the old text still stands, so the next load drops Kafka. With 3 the new
  // text is in place and the load finishes the change. With 4 nothing is refused.
  const Case cases[] = {{"after the pending state (step 6)", 2, false},
                        {"after the vocabulary file (step 8)", 3, true},
                        {"after the final state (step 9)", 4, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh folder, or the files of the case before would decide the result.
    fs::remove_all(folder());
    write("vocabulary.md", "## Names\n- Ada\n");
    auto loaded = load_memory(folder());
    ASSERT_TRUE(loaded);
    StoppingMemoryFiles files;
    files.allowed = c.allowed;
    (void)add_kafka(*loaded, files);
    // The copy of the old text is the first replacement, so it is there in all three cases.
    EXPECT_EQ(file("previous-vocabulary.md"), "## Names\n- Ada\n");

    auto next = load_memory(folder());
    ASSERT_TRUE(next);
    EXPECT_EQ(next->state.pending, std::nullopt);
    // The repair must also reach the disk; otherwise each later load would find the same pending
    // change.
    EXPECT_EQ(file("state.json").find("\"pending\": null") != std::string::npos, true);
    EXPECT_EQ(next->state.observed.contains("Kafka"), c.kafka_kept);
    EXPECT_EQ(next->state.notice.has_value(), c.kafka_kept);
    EXPECT_EQ(next->state.undo.has_value(), c.kafka_kept);
    EXPECT_EQ(next->state.meeting_additions.contains("s1"), c.kafka_kept);
    // Ada was only ever typed into the file. Loading gives such an entry a record of its own,
    // whatever becomes of Kafka.
    EXPECT_TRUE(next->state.observed.contains("Ada"));
    EXPECT_EQ(next->entries.size(), c.kafka_kept ? 2u : 1u);
  }
}

TEST_F(MemoryStoreTest, AHandEditDuringTheCommitIsKept) {
  const std::string users_text = "## Names\n- Ada\n- Grace\n";
  // The number is how many replacements are done when the edit arrives. At 2 the previous copy and
  // the pending state are written and the vocabulary is next, the last moment at which a conflict
  // can still be noticed.
  for (std::size_t edit_after : {0u, 1u, 2u}) {  // before step 2, before step 4, before step 7
    SCOPED_TRACE(edit_after);
    fs::remove_all(folder());
    write("vocabulary.md", "## Names\n- Ada\n");
    auto loaded = load_memory(folder());
    ASSERT_TRUE(loaded);
    StoppingMemoryFiles files;
    files.before_vocabulary_read = [&](std::size_t replaced) {
      // Writes directly to the disk, not through files, so the edit does not raise the count.
      // Repeating it at the same count changes nothing.
      if (replaced == edit_after) write("vocabulary.md", users_text);
    };
    auto committed = add_kafka(*loaded, files);
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error(), MemoryIssue::EditConflict);
    EXPECT_EQ(file("vocabulary.md"), users_text);

    auto next = load_memory(folder());
    ASSERT_TRUE(next);
    EXPECT_EQ(file("vocabulary.md"), users_text);
    // Ada and Grace, without Kafka: the user's text wins over the change.
    EXPECT_EQ(next->entries.size(), 2u);
    // When the edit came after the pending state was written, the text on disk is neither the one
    // before nor the one after the change. The load then drops the pending change and leaves no
    // undo for it.
    EXPECT_EQ(next->state.pending, std::nullopt);
    EXPECT_EQ(next->state.undo, std::nullopt);
  }
}

TEST_F(MemoryStoreTest, HandEditsAreReconciled) {
  write("vocabulary.md", std::string(kVocabularyTemplate));
  auto loaded = load_memory(folder());
  ASSERT_TRUE(add_kafka(*loaded, disk_memory_files()));
  const std::string after_commit = file("state.json");
  ASSERT_TRUE(load_memory(folder()));
  EXPECT_EQ(file("state.json"), after_commit);  // nothing to reconcile: nothing written

  // Moved to Names by hand: the record stays, marked as edited by hand; the undo and the
  // notice go, since the file is no longer what the change wrote.
  write("vocabulary.md", "## Names\n- Kafka\n");
  auto moved = load_memory(folder());
  ASSERT_TRUE(moved);
  const auto& kafka = moved->state.observed.at("Kafka");
  EXPECT_EQ(kafka.kind, MemoryEntryKind::Name);
  // A hand edit changes the kind but not the source, so the entry still counts as learned.
  EXPECT_EQ(kafka.source, MemorySource::Terminology);
  ASSERT_TRUE(kafka.provenance && kafka.provenance->last_edited);
  EXPECT_TRUE(std::holds_alternative<MemoryFileLocation>(kafka.provenance->last_edited->location));
  EXPECT_EQ(moved->state.undo, std::nullopt);
  EXPECT_EQ(moved->state.notice, std::nullopt);
  // The undo record went with the hand edit, and undoing now would overwrite the user's text.
  EXPECT_EQ(undo_last_memory_change(folder()).error(), MemoryIssue::EditConflict);

  // Deleted by hand: suppressed; written again: no longer suppressed.
  write("vocabulary.md", "## Names\n");
  EXPECT_TRUE(load_memory(folder())->state.suppressed.contains("Kafka"));
  write("vocabulary.md", "## Terms\n- Kafka\n");
  EXPECT_FALSE(load_memory(folder())->state.suppressed.contains("Kafka"));
  // Removing the whole file counts as deleting each entry in it, so Kafka, back a moment ago, is
  // suppressed again.
  fs::remove(folder() / "vocabulary.md");
  auto gone = load_memory(folder());
  EXPECT_TRUE(gone->state.observed.empty());
  EXPECT_TRUE(gone->state.suppressed.contains("Kafka"));
}

TEST_F(MemoryStoreTest, UndoOfTheFirstAdditionWritesTheTemplate) {
  auto loaded = load_memory(folder());
  ASSERT_TRUE(add_kafka(*loaded, disk_memory_files()));
  // There was no earlier text, hence nothing to copy.
  EXPECT_FALSE(fs::exists(folder() / "previous-vocabulary.md"));
  ASSERT_TRUE(undo_last_memory_change(folder()));
  // With no text to restore, undo writes the template and does not delete the file.
  EXPECT_EQ(file("vocabulary.md"), kVocabularyTemplate);
  auto after = load_memory(folder());
  // Undoing tells memory that the word is unwanted, so it must not be learned again from the next
  // meeting.
  EXPECT_TRUE(after->state.suppressed.contains("Kafka"));
  EXPECT_EQ(after->state.undo, std::nullopt);
  // The meeting's count of additions is not rolled back by the undo and stays at 1.
  EXPECT_EQ(after->state.meeting_additions.at("s1"), 1u);
}

TEST_F(MemoryStoreTest, NewTextLimitIsCheckedBeforeAnyWrite) {
  auto loaded = load_memory(folder());
  std::string text = "## Terms\n- x\n";
  // The text is 13 bytes long, so 16,371 line breaks fill it to exactly 16,384, which is still
  // accepted. One more is refused before the folder is even created.
  const std::string exact = text + std::string(16'384 - text.size(), '\n');
  EXPECT_EQ(commit_memory_change(folder(), *loaded, exact + "\n", loaded->state).error(), MemoryIssue::Oversized);
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_TRUE(commit_memory_change(folder(), *loaded, exact, loaded->state));
  EXPECT_EQ(file("vocabulary.md").size(), 16'384u);
}

}  // namespace
}  // namespace quorvil::memory
