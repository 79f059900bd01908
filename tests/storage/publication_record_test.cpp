// A recorded publication cut short before any of its renames: the folder as a killed process
// leaves it (copied at that moment) keeps the old contents while the record is not yet in
// place and is completed with the new ones once it is; a record that names
// a path outside its folder is removed without touching anything; the record of a
// publication still running is left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/file_replace.h"
#include "storage/file_system_seam.h"
#include "support/temp_dir.h"

namespace quorvil::storage {
namespace publication_record_test {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Before the `at`-th rename (from 1) copies the folder as it is then to `copy`, and runs the
// recovery on the live folder, which must leave the running publication alone.
class CopyBeforeRename : public FileSystemSeam {
 public:
  CopyBeforeRename(int at, fs::path live, fs::path copy) : m_at(at), m_live(std::move(live)), m_copy(std::move(copy)) {}
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    if (++m_calls == m_at) {
      fs::copy(m_live, m_copy, fs::copy_options::recursive);
      live_recovery_ok = bool(finish_interrupted_publications(m_live));
    }
    return FileSystemSeam::rename(from, to);
  }
  bool live_recovery_ok = false;

 private:
  int m_at;
  int m_calls = 0;
  fs::path m_live;
  fs::path m_copy;
};

std::vector<std::string> dot_files(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".")) names.push_back(name);
  }
  return names;
}

TEST(PublicationRecordTest, APublicationCutShortBeforeAnyRenameIsCompletedFromItsRecord) {
  for (int cut_before = 1; cut_before <= 4; ++cut_before) {
    SCOPED_TRACE(cut_before);
    TempDir dir;
    const fs::path live = dir / "meeting";
    const fs::path copy = dir / "copy";
    write_file(live / "summary.md", "old summary");
    write_file(live / "data" / "names.json", "old names");
    write_file(live / "data" / "gone.json", "to be removed");
    CopyBeforeRename seam(cut_before, live, copy);
    {
      ScopedFileSystemSeam installed(seam);
      auto published = publish_session_files({{live / "summary.md", std::string("new summary")},
                                              {live / "data" / "gone.json", std::nullopt},
                                              {live / "data" / "names.json", std::string("new names")},
                                              {live / "transcript.md", std::string("new transcript")}},
                                             live);
      ASSERT_TRUE(published) << published.error().message();
    }
    EXPECT_TRUE(seam.live_recovery_ok);
    EXPECT_TRUE(dot_files(live).empty());

    // The first rename puts the record itself in place.
    const bool recorded = cut_before > 1;
    ASSERT_FALSE(dot_files(copy).empty());
    auto finished = finish_interrupted_publications(copy);
    ASSERT_TRUE(finished) << finished.error().message();
    EXPECT_EQ(read_file(copy / "summary.md"), recorded ? "new summary" : "old summary");
    EXPECT_EQ(read_file(copy / "data" / "names.json"), recorded ? "new names" : "old names");
    EXPECT_EQ(fs::exists(copy / "transcript.md"), recorded);
    EXPECT_EQ(fs::exists(copy / "data" / "gone.json"), !recorded);
    if (recorded) {
      EXPECT_TRUE(dot_files(copy).empty());
    }
  }
}

TEST(PublicationRecordTest, ARecordNamingAPathOutsideItsFolderOrUnreadableIsRemovedUntouched) {
  const std::vector<std::pair<const char*, std::string>> records = {
      {"target above the folder", R"([[".tmpAAAAAA","../outside.md"]])"},
      {"absolute target", R"([[".tmpAAAAAA","/tmp/outside.md"]])"},
      {"staged file above the folder", R"([["../.tmpAAAAAA","summary.md"]])"},
      {"not a record", R"({"summary.md":".tmpAAAAAA"})"},
      {"not JSON", "[[\".tmpAAAAAA\","},
  };
  for (const auto& [name, text] : records) {
    SCOPED_TRACE(name);
    TempDir dir;
    const fs::path folder = dir / "meeting";
    write_file(folder / "summary.md", "old summary");
    write_file(folder / ".tmpAAAAAA", "staged");
    write_file(dir / ".tmpAAAAAA", "staged above");
    write_file(folder / ".publication-xxxxxx", text);
    auto finished = finish_interrupted_publications(folder);
    ASSERT_TRUE(finished) << finished.error().message();
    EXPECT_FALSE(fs::exists(folder / ".publication-xxxxxx"));
    EXPECT_EQ(read_file(folder / "summary.md"), "old summary");
    EXPECT_EQ(read_file(folder / ".tmpAAAAAA"), "staged");
    EXPECT_EQ(read_file(dir / ".tmpAAAAAA"), "staged above");
    EXPECT_FALSE(fs::exists(dir / "outside.md"));
  }
}

}  // namespace publication_record_test
}  // namespace quorvil::storage
