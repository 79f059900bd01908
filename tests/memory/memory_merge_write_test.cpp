// The merge-write of one entry, the checked rename, the undo token and the roll-back of a write
// whose last bookkeeping step failed, each judged by the bytes of the memory files.
#include "memory/memory_merge_write.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "memory/memory_entry_changes.h"
#include "memory/memory_entry_edit.h"
#include "memory/vocabulary_file.h"
#include "support/temp_dir.h"

namespace quorvil::memory {
namespace {

namespace fs = std::filesystem;

// The disk, refusing the replacement with the given number (counted from 1) once.
class RefuseOneReplacement final : public MemoryFiles {
 public:
  // Counting starts at 1, so 0 matches no call and lets every replacement through.
  std::size_t refused = 0;
  std::size_t count = 0;
  MemoryResult<std::optional<std::string>> read(const fs::path& path, std::uint64_t limit) override {
    return disk_memory_files().read(path, limit);
  }
  MemoryResult<void> replace(const fs::path& path, std::string_view bytes) override {
    // The count passes the chosen number once, so the refused call writes nothing and the calls
    // after it reach the disk again, including those a roll-back makes through this object.
    if (++count == refused) return std::unexpected(MemoryIssue::ReadFailed);
    return disk_memory_files().replace(path, bytes);
  }
};

const MemoryOrigin kEditOrigin{MemoryActor::User, MemoryLocation{}, 7, std::nullopt};

class MergeWriteTest : public ::testing::Test {
 public:
  fs::path folder() const { return m_dir.path() / "memory" / "default"; }
  std::optional<std::string> vocabulary() const {
    const fs::path path = folder() / kVocabularyFileName;
    // A missing file gives nullopt rather than an empty string, so comparing two results also
    // tells whether the file exists.
    return fs::exists(path) ? std::optional(testing::read_file(path)) : std::nullopt;
  }
  void write_vocabulary(const std::string& text) const {
    fs::create_directories(folder());
    testing::write_file(folder() / kVocabularyFileName, text);
  }
  LoadedMemory loaded() const {
    auto read = load_memory(folder());
    EXPECT_TRUE(read);
    return read ? *read : LoadedMemory{};
  }
  // Taken from the bytes on disk at the moment of the call; a request built before a later write
  // to the file carries a stale revision.
  std::string revision() const { return vocabulary_revision(vocabulary()); }
  // Gives an entry its record: aliases, example and meaning.
  void describe(const std::string& key, std::vector<MemoryAlias> aliases, std::optional<std::string> example,
                std::optional<std::string> meaning) const {
    // The vocabulary file must already hold the entry: the load is what puts its bullet into
    // `observed`, and `at` throws for a key that is not there.
    State state = loaded().state;
    auto& provenance = state.observed.at(key).provenance;
    provenance->aliases = std::move(aliases);
    provenance->example_context = std::move(example);
    provenance->meaning = std::move(meaning);
    ASSERT_TRUE(write_memory_state(folder(), state));
  }
  // Leaves aliases and meaning unset, which asks for no change to either; tests that need one set
  // the field afterwards.
  UpsertRequest edit(std::string original, std::string term, MemoryEntryKind kind) const {
    return UpsertRequest{revision(), {std::move(original)}, std::move(term), kind, kEditOrigin, std::nullopt, std::nullopt};
  }
  // The reference points into `memory.entries`, so the loaded memory must outlive it. A missing
  // key throws because ASSERT macros cannot be used in a function that returns a value.
  const MemoryEntry& entry(const LoadedMemory& memory, const std::string& key) const {
    for (const auto& e : memory.entries)
      if (e.term == key) return e;
    throw std::runtime_error("no entry " + key);
  }

  testing::TempDir m_dir;
};

TEST_F(MergeWriteTest, TermAndKindChangesLandWhereTheyBelong) {
  const std::string text = "## Names\n- Ada\n\n## Terms\n- A\n- C\n";
  struct Case {
    const char* name;
    // A function instead of a ready request, because edit() reads the revision and must run after
    // the loop has written this case's vocabulary file.
    UpsertRequest (*request)(const MergeWriteTest&);
    std::string after;
  };
  // A changed kind takes the bullet out of its section and appends it to the other, leaving the
  // emptied heading. A new spelling keeps the bullet's position. Renaming A to C, which already
  // has a bullet, drops A's bullet and leaves C's alone.
  const Case cases[] = {
      {"kind change moves the bullet", [](const MergeWriteTest& t) { return t.edit("Ada", "Ada", MemoryEntryKind::Term); },
       "## Names\n\n## Terms\n- A\n- C\n- Ada\n"},
      {"respelled in place", [](const MergeWriteTest& t) { return t.edit("A", "B", MemoryEntryKind::Term); },
       "## Names\n- Ada\n\n## Terms\n- B\n- C\n"},
      {"onto the holder of the term", [](const MergeWriteTest& t) { return t.edit("A", "C", MemoryEntryKind::Term); },
       "## Names\n- Ada\n\n## Terms\n- C\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder());
    write_vocabulary(text);
    // Loaded before the change, since the undo record must hold the entries as they were observed
    // then.
    const LoadedMemory before = loaded();
    ASSERT_TRUE(upsert_memory_entry(folder(), c.request(*this)));
    EXPECT_EQ(vocabulary(), c.after);
    const State state = loaded().state;
    // The undo record pairs the full old text with the revision of the new text, which ties it to
    // the exact bytes the change left behind.
    EXPECT_EQ(state.undo->raw, text);
    EXPECT_EQ(state.undo->after, vocabulary_revision(c.after));
    EXPECT_EQ(state.undo->observed, before.state.observed);
    EXPECT_EQ(testing::read_file(folder() / kPreviousVocabularyFileName), text);
  }
  // Reads what the last case left in the folder, so the merge of A onto C must stay last in the
  // table. The spelling that disappeared is the suppressed one.
  EXPECT_EQ(loaded().state.suppressed, EntryKeys{"A"});
}

TEST_F(MergeWriteTest, MergingTwoEntriesKeepsTheReplacedMeaning) {
  write_vocabulary("## Terms\n- Kube\n- Kubernetes\n");
  // Only the entry about to disappear has a meaning. The merge must carry it over to Kubernetes,
  // which has none of its own.
  describe("Kube", {}, std::nullopt, "container orchestrator");
  ASSERT_TRUE(upsert_memory_entry(folder(), edit("Kube", "Kubernetes", MemoryEntryKind::Term)));
  EXPECT_EQ(vocabulary(), "## Terms\n- Kubernetes\n");
  const LoadedMemory after = loaded();
  EXPECT_EQ(entry(after, "Kubernetes").provenance->meaning, "container orchestrator");
  EXPECT_EQ(after.state.suppressed, EntryKeys{"Kube"});
}

TEST_F(MergeWriteTest, NothingToChangeWritesNothingAndKeepsTheNotice) {
  write_vocabulary("## Terms\n- Kafka\n");
  State state = loaded().state;
  state.notice = AdditionNotice{"n1", {"Kafka"}, "m1"};
  // Stored directly in the state file so that a notice exists before the first request; the undo
  // names the current text as its result.
  state.undo = Undo{std::nullopt, revision(), {}, {}, {}};
  ASSERT_TRUE(write_memory_state(folder(), state));
  ASSERT_TRUE(upsert_memory_entry(folder(), edit("Kafka", "Kafka", MemoryEntryKind::Term)));
  EXPECT_EQ(loaded().state.notice, state.notice);
  // A replaced vocabulary file would have left a previous copy, so its absence shows that the
  // request with the same term and kind stopped before writing.
  EXPECT_FALSE(fs::exists(folder() / kPreviousVocabularyFileName));
  UpsertRequest meaning = edit("Kafka", "Kafka", MemoryEntryKind::Term);
  // A meaning is a change even though term and kind stay the same, and it clears the notice that
  // the empty request kept.
  meaning.meaning = "event log";
  ASSERT_TRUE(upsert_memory_entry(folder(), meaning));
  EXPECT_EQ(loaded().state.notice, std::nullopt);
}

TEST_F(MergeWriteTest, AliasEditsAndMeanings) {
  struct Case {
    const char* name;
    std::vector<AliasSpellingEdit> edits;
    std::optional<MemoryIssue> refusal;
  };
  // Each edit pairs a stored spelling with its new one. Edits that do not match the stored aliases
  // are a conflict; those that match but give a bad result are malformed. Moving Kubernets onto
  // Cubernetes is refused even though Cubernetes becomes Kubes in the same request and the final
  // spellings would differ.
  const Case cases[] = {
      {"empty list on aliases", {}, MemoryIssue::EditConflict},
      {"another original", {{"Kubernetis", "K8s"}, {"Cubernetes", "Cubernetes"}}, MemoryIssue::EditConflict},
      {"respelled to the entry's term", {{"Kubernets", "Kubernetes"}, {"Cubernetes", "Cubernetes"}}, MemoryIssue::Malformed},
      {"two aliases alike", {{"Kubernets", "K8s"}, {"Cubernetes", "K8s"}}, MemoryIssue::Malformed},
      {"onto another alias", {{"Kubernets", "Cubernetes"}, {"Cubernetes", "Kubes"}}, MemoryIssue::Malformed},
      {"an invalid spelling", {{"Kubernets", "K<8>s"}, {"Cubernetes", "Cubernetes"}}, MemoryIssue::Malformed},
      {"respelled", {{"Kubernets", "Kubernetes Engine"}, {"Cubernetes", "Cubernetes"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder());
    write_vocabulary("## Terms\n- Kubernetes\n");
    describe("Kubernetes", {{"Kubernets", "we run Kubernets"}, {"Cubernetes", "Cubernetes again"}}, "Kubernets at work",
             std::nullopt);
    const std::string before = testing::read_file(folder() / "state.json");
    UpsertRequest request = edit("Kubernetes", "Kubernetes", MemoryEntryKind::Term);
    request.aliases = AliasEdits{c.edits, {}};
    auto result = upsert_memory_entry(folder(), request);
    if (c.refusal) {
      EXPECT_EQ(result.error(), *c.refusal);
      // Comparing the raw bytes shows that a refused request did not touch the state file at all.
      EXPECT_EQ(testing::read_file(folder() / "state.json"), before);
      continue;
    }
    ASSERT_TRUE(result);
    const LoadedMemory after = loaded();
    const auto& provenance = *entry(after, "Kubernetes").provenance;
    // The new spelling also replaces the old one inside the alias's context, so "we run Kubernets"
    // becomes "we run Kubernetes Engine". The order of the aliases and the untouched one stay as
    // they were.
    EXPECT_EQ(provenance.aliases, (std::vector<MemoryAlias>{{"Kubernetes Engine", "we run Kubernetes Engine"},
                                                            {"Cubernetes", "Cubernetes again"}}));
    EXPECT_EQ(provenance.example_context, "Kubernetes Engine at work");
  }
  for (const bool with_alias : {false, true}) {
    SCOPED_TRACE(with_alias);
    fs::remove_all(folder());
    write_vocabulary("## Terms\n- Helm\n");
    describe("Helm", with_alias ? std::vector<MemoryAlias>{{"Helmet", "a Helmet"}} : std::vector<MemoryAlias>{},
             std::nullopt, "charts");
    UpsertRequest request = edit("Helm", "Helm", MemoryEntryKind::Term);
    request.meaning = "";
    ASSERT_TRUE(upsert_memory_entry(folder(), request));
    // An empty meaning removes "charts" in both rounds, but the stored result differs: the entry
    // with the alias Helmet keeps an empty string, the one without aliases keeps no meaning.
    EXPECT_EQ(entry(loaded(), "Helm").provenance->meaning, with_alias ? std::optional<std::string>("") : std::nullopt);
  }
}

TEST_F(MergeWriteTest, RefusalsBeforeAnyWrite) {
  write_vocabulary("## Terms\n- Kafka\n");
  UpsertRequest stale = edit("Kafka", "Redpanda", MemoryEntryKind::Term);
  // The revision of a missing file cannot match, because the file exists.
  stale.expected_revision = vocabulary_revision(std::nullopt);
  EXPECT_EQ(upsert_memory_entry(folder(), stale).error(), MemoryIssue::EditConflict);
  // These requests carry the current revision, so the refusal comes from the term itself: angle
  // brackets, an arrow, or thirteen words.
  for (const char* term : {"a <b>", "a -> b", "a b c d e f g h i j k l m"})
    EXPECT_EQ(upsert_memory_entry(folder(), edit("Kafka", term, MemoryEntryKind::Term)).error(), MemoryIssue::Malformed);
  EXPECT_EQ(vocabulary(), "## Terms\n- Kafka\n");
  EXPECT_FALSE(fs::exists(folder() / kPreviousVocabularyFileName));
}

TEST_F(MergeWriteTest, ANewEntryInAMissingFileStartsFromTheTemplate) {
  // An empty list of originals asks for a new entry, and the revision of nullopt states that the
  // caller saw no file.
  UpsertRequest request{vocabulary_revision(std::nullopt), {}, "Kubernetes", MemoryEntryKind::Term, kEditOrigin,
                        std::nullopt, "orchestrator"};
  ASSERT_TRUE(upsert_memory_entry(folder(), request));
  EXPECT_EQ(vocabulary(), std::string(kVocabularyTemplate) + "- Kubernetes\n");
  const LoadedMemory after = loaded();
  // No raw text records that there was no file before the change, which differs from an empty one.
  EXPECT_EQ(after.state.undo->raw, std::nullopt);
  EXPECT_EQ(entry(after, "Kubernetes").provenance->meaning, "orchestrator");
}

TEST_F(MergeWriteTest, TheCheckedRenameMergesOntoAnExistingTerm) {
  write_vocabulary("## Terms\n- Kube\n- Kubernetes\n");
  // The same rename is tried with a stale revision first, so only the revision decides between
  // refusal and merge.
  EXPECT_EQ(rename_memory_entry_checked(folder(), vocabulary_revision(std::nullopt), "Kube", "Kubernetes", kEditOrigin)
                .error(),
            MemoryIssue::EditConflict);
  ASSERT_TRUE(rename_memory_entry_checked(folder(), revision(), "Kube", "Kubernetes", kEditOrigin));
  EXPECT_EQ(vocabulary(), "## Terms\n- Kubernetes\n");
}

TEST_F(MergeWriteTest, TheUndoTokenLastsUntilAHandEdit) {
  ASSERT_TRUE(insert_memory_entry(folder(), "Kafka", MemoryEntryKind::Term, kEditOrigin));
  auto token = memory_undo_token(folder());
  // The outer check covers a failed read, the inner one the absence of anything to undo.
  ASSERT_TRUE(token && *token);
  EXPECT_EQ(token->value().size(), 64u);
  // Written past the memory functions, as an editor would, so the text no longer matches the one
  // the insertion left.
  write_vocabulary(*vocabulary() + "- Helm\n");
  EXPECT_EQ(memory_undo_token(folder()).value(), std::nullopt);
}

TEST_F(MergeWriteTest, AnEditWhoseLastStateWriteFailedIsRolledBack) {
  for (const bool had_file : {true, false}) {
    SCOPED_TRACE(had_file);
    fs::remove_all(folder());
    if (had_file) write_vocabulary("## Terms\n- Kafka\n");
    std::optional<std::string> text = vocabulary();
    const LoadedMemory before = loaded();
    // Read after the load above, which may itself write the state; an absent file counts as empty
    // text.
    const std::string state_before = fs::exists(folder() / "state.json") ? testing::read_file(folder() / "state.json") : "";
    RefuseOneReplacement files;
    // previous copy (when there was a file), pending state, vocabulary, then the final state
    files.refused = had_file ? 4 : 3;
    UpsertRequest request{revision(), {}, "Helm", MemoryEntryKind::Term, kEditOrigin, std::nullopt, "charts"};
    EXPECT_EQ(upsert_memory_entry(folder(), request, files).error(), MemoryIssue::ReadFailed);
    // The error does not mean that nothing happened: the vocabulary was replaced before the final
    // state write failed, which is why a roll-back is needed.
    EXPECT_NE(vocabulary(), text);
    const LoadedMemory after = loaded();
    ASSERT_TRUE(roll_back_memory_write(folder(), before, after));
    // Without a file at the start `text` is nullopt, so the roll-back must remove the new file,
    // not empty it.
    EXPECT_EQ(vocabulary(), text);
    EXPECT_EQ(loaded().state, before.state);
    if (had_file) {
      EXPECT_EQ(testing::read_file(folder() / "state.json"), state_before);
    }
  }
}

TEST_F(MergeWriteTest, TheEntryEditRollsBackAndAnswersAConflict) {
  write_vocabulary("## Terms\n- Kafka\n");
  const std::string text = *vocabulary();
  const State state = loaded().state;
  RefuseOneReplacement files;
  // The fourth replacement fails after three have gone through. Unlike the upsert above, this call
  // undoes its own writes and answers with a conflict instead of the read failure.
  files.refused = 4;
  EntryEdit change{"Kafka", "Apache Kafka", revision(), std::nullopt, "event log", std::nullopt};
  EXPECT_EQ(apply_memory_entry_edit(folder(), change, files).error(), MemoryIssue::EditConflict);
  EXPECT_EQ(vocabulary(), text);
  EXPECT_EQ(loaded().state, state);
  const std::string hand = text + "- Helm\n";
  write_vocabulary(hand);
  // `change` still carries the revision from before the hand edit, so it is refused and the added
  // bullet stays.
  EXPECT_EQ(apply_memory_entry_edit(folder(), change).error(), MemoryIssue::EditConflict);
  EXPECT_EQ(vocabulary(), hand);
}

}  // namespace
}  // namespace quorvil::memory
