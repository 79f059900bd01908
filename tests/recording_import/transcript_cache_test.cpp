// The screenshot test's transcript cache: what reads as an entry, the first valid entry kept,
// an invalid file replaced, and no temporary file left behind.
#include "recording_import/transcript_cache.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace quorvil::recording_import {
namespace {

namespace fs = std::filesystem;

TranscriptCacheEntry sample_entry(const std::string& text) {
  storage::TranscriptLine line;
  line.id = "line-1";
  line.timestamp = 0;
  line.end_timestamp = 1500;
  line.text = text;
  storage::TranscriptLine blank = line;
  blank.id = "line-2";
  blank.text = " ";
  return {{line, blank}, "en", core::Json{{"words", core::Json::array({{{"text", text}, {"start", 0.0}}})}}};
}

std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
  return names;
}

TEST(TranscriptCacheTest, AnEntryIsWrittenOnceAndReadBackWhole) {
  testing::TempDir dir;
  const auto path = transcript_cache_path(storage::StorageRoot::fixed(dir.path()), std::string(64, 'a'));
  EXPECT_EQ(path, dir.path() / ".video-transcript-cache" / (std::string(64, 'a') + ".json"));
  EXPECT_EQ(read_transcript_cache_entry(path), std::nullopt);
  ASSERT_TRUE(write_transcript_cache_entry(path, sample_entry("first")));
  const std::string text = testing::read_file(path);
  EXPECT_EQ(text.rfind(R"({"version":1,"lines":[)", 0), 0u) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // A later import of the same key keeps the first valid entry.
  ASSERT_TRUE(write_transcript_cache_entry(path, sample_entry("second")));
  const auto read = read_transcript_cache_entry(path);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->lines.size(), 2u);
  EXPECT_EQ(read->lines[0].text, "first");
  EXPECT_EQ(read->lines[1].text, " ");
  EXPECT_EQ(read->language, "en");
  EXPECT_EQ(read->raw_response["words"][0]["text"], "first");
  EXPECT_EQ(folder_names(path.parent_path()), std::vector<std::string>{path.filename().string()});
}

TEST(TranscriptCacheTest, AFileThatIsNoVersionOneEntryIsAMissAndIsReplaced) {
  const std::string valid = R"({"version":1,"lines":[],"language":"en","raw_response":null})";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"version 2", R"({"version":2,"lines":[],"language":"en","raw_response":null})"},
      {"truncated", valid.substr(0, valid.size() - 5)},
      {"no raw answer", R"({"version":1,"lines":[],"language":"en"})"},
      {"no lines", R"({"version":1,"language":"en","raw_response":{}})"},
      {"a bad line", R"({"version":1,"lines":[{"id":"x"}],"language":"en","raw_response":{}})"},
      {"not an object", "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto path = dir / "key.json";
    testing::write_file(path, c.text);
    EXPECT_EQ(read_transcript_cache_entry(path), std::nullopt);
    ASSERT_TRUE(write_transcript_cache_entry(path, sample_entry("new")));
    const auto read = read_transcript_cache_entry(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->lines[0].text, "new");
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"key.json"});
  }
  testing::TempDir dir;
  testing::write_file(dir / "valid.json", valid);
  EXPECT_TRUE(read_transcript_cache_entry(dir / "valid.json"));
}

TEST(TranscriptCacheTest, AnUnwritableFolderFailsWithTheSystemText) {
  testing::TempDir dir;
  testing::write_file(dir / "file", "x");
  const auto failed = write_transcript_cache_entry(dir / "file" / "key.json", sample_entry("x"));
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().message.empty());
}

}  // namespace
}  // namespace quorvil::recording_import
