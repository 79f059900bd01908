// The record that a change of the vocabulary memory and a meeting's files leaves when a kill
// cuts it short: the next start completes only what the record proves is its own, never
// writes over the user's own edit of the vocabulary file, and leaves no record behind.
#include "memory/memory_publication.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "memory/vocabulary_file.h"
#include "support/meeting_fixture.h"

namespace quorvil::memory {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBefore = "# Vocabulary\n\n## Terms\n\n- Akme\n";
constexpr const char* kAfter = "# Vocabulary\n\n## Terms\n\n- Acme\n";

class MemoryPublicationTest : public sessions::MeetingStoreTest {
 protected:
  MemoryPublicationTest() {
    make_meeting("m1", storage::SessionState::Completed);
    write(folder("m1") / "summary.md", "old");
    write(vocabulary_file(), kBefore);
  }
  static fs::path vocabulary_file() { return memory_dir(kUser) / kVocabularyFileName; }

  // The records in the meeting folder.
  std::vector<fs::path> records() const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder("m1"))) {
      if (entry.path().filename().string().starts_with(".memory-publication-")) out.push_back(entry.path());
    }
    return out;
  }

  // The text of the record of respelling the memory's entry with a new summary.md, as a kill
  // right after it was flushed leaves it.
  std::string record_text(storage::UserId user) const {
    const MemoryChangeWrites writes{memory_dir(kUser), vocabulary_revision(std::string(kBefore)),
                                    vocabulary_revision(std::string(kAfter)), {{vocabulary_file(), kAfter}}};
    auto record = record_memory_publication(folder("m1"), user, writes, {{folder("m1") / "summary.md", "new"}});
    EXPECT_TRUE(record);
    EXPECT_EQ(records().size(), 1U);
    return records().empty() ? std::string() : read(records().front());
  }
};

TEST_F(MemoryPublicationTest, TheNextStartCompletesOnlyWhatTheRecordProvesIsItsOwn) {
  struct Case {
    const char* name;
    std::string record;
    std::optional<std::string> edited;  // the user's text of the vocabulary file after the kill
    std::string vocabulary;
    std::string summary;
  };
  std::string outside = record_text(kUser);
  outside.replace(outside.find("\"summary.md\""), 12, "\"../outside.md\"");
  const Case cases[] = {
      {"left by a kill", record_text(kUser), std::nullopt, kAfter, "new"},
      {"the user edited the memory since", record_text(kUser), "# Vocabulary\n\n- Mine\n", "# Vocabulary\n\n- Mine\n",
       "new"},
      {"not a record", "{\"user\": 7", std::nullopt, kBefore, "old"},
      {"a target outside the meeting", outside, std::nullopt, kBefore, "old"},
      {"another account's", record_text(8), std::nullopt, kBefore, "old"},
  };
  for (const auto& c : cases) {
    write(folder("m1") / "summary.md", "old");
    write(vocabulary_file(), c.edited.value_or(kBefore));
    write(folder("m1") / ".memory-publication-left", c.record);

    auto finished = finish_interrupted_memory_publications(root());
    ASSERT_TRUE(finished) << c.name << ": " << finished.error().message();
    EXPECT_EQ(read(vocabulary_file()), c.vocabulary) << c.name;
    EXPECT_EQ(read(folder("m1") / "summary.md"), c.summary) << c.name;
    EXPECT_TRUE(records().empty()) << c.name;
    EXPECT_FALSE(fs::exists(account_folder(kUser) / "outside.md")) << c.name;
  }
}

}  // namespace
}  // namespace quorvil::memory
