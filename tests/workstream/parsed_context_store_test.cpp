// The records of a meeting's attached files as the finish's converter read them: stored one per
// file in the meeting's data folder, read back as they were, and joined to the text files a
// prompt reads itself, so that the prompt can say which documents could not be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/temp_dir.h"
#include "workstream/parsed_context_store.h"

namespace quorvil::workstream {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

ParsedFile unreadable(const std::string& path, const std::string& name) {
  return ParsedFile{.source_path = path,
                    .file_name = name,
                    .extension = "docx",
                    .quality = ParsedFileQuality::FilenameOnly,
                    .error = "markitdown failed across runtimes: system:/usr/bin/python3 -> BadZipFile"};
}

ParsedFile converted(const std::string& path, const std::string& name, const std::string& content) {
  return ParsedFile{.source_path = path,
                    .file_name = name,
                    .extension = "docx",
                    .pages = {{1, "Team", content}, {2, std::nullopt, "More"}},
                    .quality = ParsedFileQuality::Structured,
                    .raw_markdown = "# Team\n" + content};
}

class ParsedContextStoreTest : public ::testing::Test {
 protected:
  fs::path folder() const { return m_dir.path() / "m1" / "data" / "parsed_context"; }
  std::vector<std::string> record_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::vector<ParsedFile> by_source(std::vector<ParsedFile> files) {
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.source_path < b.source_path; });
    return files;
  }

  testing::TempDir m_dir;
  storage::StorageRoot m_root = storage::StorageRoot::fixed(m_dir.path());
};

TEST_F(ParsedContextStoreTest, TheCacheHoldsEachRecordAsReadAndOnlyTheFilesGiven) {
  // Nothing to store and no folder yet: none is made.
  ASSERT_TRUE(cache_parsed_context(m_root, "m1", {}));
  EXPECT_FALSE(fs::exists(folder()));

  const std::vector<ParsedFile> first = {converted("/a/Team.docx", "Team.docx", "Beau Lambert"),
                                         unreadable("/b/Team.docx", "Team.docx"), unreadable("/c/Old.docx", "Old.docx")};
  ASSERT_TRUE(cache_parsed_context(m_root, "m1", first));
  EXPECT_EQ(record_names(), (std::vector<std::string>{"Old.docx.json", "Team.docx-2.json", "Team.docx.json"}));
  EXPECT_EQ(by_source(read_parsed_context_files(m_root, "m1")), first);

  // A later finish without Old.docx: its record goes, a file that is no record stays.
  write_file(folder() / "notes.txt", "kept");
  const std::vector<ParsedFile> second = {unreadable("/b/Team.docx", "Team.docx")};
  ASSERT_TRUE(cache_parsed_context(m_root, "m1", second));
  EXPECT_EQ(record_names(), (std::vector<std::string>{"Team.docx.json", "notes.txt"}));
  EXPECT_EQ(read_parsed_context_files(m_root, "m1"), second);

  auto refused = cache_parsed_context(m_root, "../m1", second);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Invalid session ID");
}

TEST_F(ParsedContextStoreTest, APromptListsTheTextFilesAsTheyReadAndTheStoredRecordsOfTheOthers) {
  const std::string notes = (m_dir.path() / "notes.md").string();
  write_file(notes, "alpha");
  const std::string broken = (m_dir.path() / "Broken.docx").string();
  const std::string team = (m_dir.path() / "Team.docx").string();
  const std::string gone = (m_dir.path() / "gone.pdf").string();
  ASSERT_TRUE(cache_parsed_context(m_root, "m1",
                                   {converted(notes, "notes.md", "an older reading"), unreadable(broken, "Broken.docx"),
                                    converted(team, "Team.docx", "Beau Lambert"),
                                    unreadable((m_dir.path() / "Detached.docx").string(), "Detached.docx")}));

  const ParsedFile read_now{.source_path = notes,
                            .file_name = "notes.md",
                            .pages = {{1, std::nullopt, "alpha"}},
                            .quality = ParsedFileQuality::FlatText};
  const struct {
    const char* name;
    std::vector<std::string> paths;
    std::vector<ParsedFile> expected;
  } cases[] = {
      // The text file as it reads now, then the documents in the paths' order; the file with
      // no record and the record of a file no longer attached are left to the list of names.
      {"all kinds", {team, notes, gone, broken}, {read_now, converted(team, "Team.docx", "Beau Lambert"),
                                                   unreadable(broken, "Broken.docx")}},
      {"no paths", {}, {}},
      {"a path given twice", {broken, broken}, {unreadable(broken, "Broken.docx")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(meeting_prompt_context_files(m_root, "m1", c.paths), c.expected);
  }
  // Without a cache the documents are only names.
  EXPECT_EQ(meeting_prompt_context_files(m_root, "m2", {notes, broken}), std::vector<ParsedFile>{read_now});
}

}  // namespace
}  // namespace quorvil::workstream
