// A process killed at any moment of the panel's changes (adds with meanings, renames, edits of
// kind and meaning, removals, undos) while another process edits vocabulary.md by hand leaves
// files the next read repairs: each file whole, no pending record after the read, and every
// hand edit finished before the killed change began still in vocabulary.md.
// QUORVIL_MEMORY_KILLS sets the number of kills (200 for the full loop; 20 by default).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "memory/memory_entry_changes.h"
#include "memory/memory_entry_edit.h"
#include "memory/memory_merge_write.h"
#include "memory/vocabulary_file.h"
#include "support/temp_dir.h"

namespace quorvil::memory {
namespace {

namespace fs = std::filesystem;

int panel_kill_rounds() {
  const char* text = std::getenv("QUORVIL_MEMORY_KILLS");
  return text ? std::atoi(text) : 20;
}

// One random change of the panel's.
void panel_change(const fs::path& folder, std::mt19937& random, int step) {
  const std::string term = "Panel " + std::to_string(random() % 4);
  auto loaded = load_memory(folder);
  const std::string revision = loaded ? vocabulary_revision(loaded->text) : "";
  switch (random() % 5) {
    case 0: {
      UpsertRequest add{revision, {}, term, MemoryEntryKind::Term, memory_panel_origin(), std::nullopt,
                        "meaning " + std::to_string(step)};
      (void)upsert_memory_entry(folder, add);
      break;
    }
    case 1: (void)insert_memory_entry(folder, term, MemoryEntryKind::Name, memory_panel_origin()); break;
    case 2:
      (void)apply_memory_entry_edit(folder, EntryEdit{term, "Panel " + std::to_string(random() % 4), revision,
                                                      std::nullopt, "edited", MemoryEntryKind::Term});
      break;
    case 3: (void)replace_memory_entry(folder, term, std::nullopt); break;
    default: (void)undo_last_memory_change(folder); break;
  }
}

[[noreturn]] void change_from_the_panel(const fs::path& folder, unsigned seed, int progress) {
  std::mt19937 random(seed);
  for (int step = 0;; ++step) {
    panel_change(folder, random, step);
    if (::write(progress, "x", 1) != 1) ::_exit(1);
  }
}

// An editor adding the name `name` at the end of the names; retried until it reads a file it
// can parse (a panel change may be replacing it).
[[noreturn]] void edit_by_hand(const fs::path& folder, const std::string& name) {
  for (;;) {
    auto text = read_vocabulary_file(folder);
    if (!text) continue;
    const std::string edited = insert_entry_bullets(text->value_or(std::string(kVocabularyTemplate)),
                                                    {MemoryEntry{name, MemoryEntryKind::Name, MemorySource::Manual, {}}});
    ::_exit(replace_memory_file(folder / kVocabularyFileName, edited) ? 0 : 1);
  }
}

pid_t start(const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(0);
  }
  return child;
}

TEST(MemoryPanelKillTest, KilledPanelChangesBesideAnEditorKeepEveryHandEdit) {
  testing::TempDir dir;
  const fs::path folder = dir.path() / "memory" / "default";
  std::mt19937 random(5309);
  std::vector<std::string> kept;
  for (int round = 0; round < panel_kill_rounds(); ++round) {
    SCOPED_TRACE(round);
    const std::string before = "Hand " + std::to_string(round);
    int status = 0;
    const pid_t editor = start([&] { edit_by_hand(folder, before); });
    ASSERT_EQ(::waitpid(editor, &status, 0), editor);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    kept.push_back(before);

    int progress[2];
    ASSERT_EQ(::pipe(progress), 0);
    const unsigned seed = static_cast<unsigned>(random());
    const pid_t panel = start([&] {
      ::close(progress[0]);
      change_from_the_panel(folder, seed, progress[1]);
    });
    ASSERT_GE(panel, 0);
    ::close(progress[1]);
    // The editor saves again while the panel works.
    const pid_t meanwhile = start([&] { edit_by_hand(folder, "Meanwhile " + std::to_string(round)); });
    const int finished = static_cast<int>(random() % 6);
    char byte = 0;
    for (int i = 0; i < finished; ++i) ASSERT_EQ(::read(progress[0], &byte, 1), 1);
    ::kill(panel, SIGKILL);
    ASSERT_EQ(::waitpid(panel, &status, 0), panel);
    ASSERT_EQ(::waitpid(meanwhile, &status, 0), meanwhile);
    ::close(progress[0]);

    auto loaded = load_memory(folder);
    ASSERT_TRUE(loaded) << memory_issue_spelling(loaded.error());
    EXPECT_EQ(read_memory_state(folder)->pending, std::nullopt);
    ASSERT_TRUE(loaded->text);
    for (const auto& term : kept) ASSERT_NE(loaded->text->find("- " + term + "\n"), std::string::npos) << term;
    if (fs::exists(folder / kPreviousVocabularyFileName)) {
      EXPECT_TRUE(parse_vocabulary(testing::read_file(folder / kPreviousVocabularyFileName)));
    }
  }
}

}  // namespace
}  // namespace quorvil::memory
