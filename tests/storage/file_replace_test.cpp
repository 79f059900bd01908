/*
 * Runs the file replacing, removing and publishing functions on real temporary folders, and checks
 * both the bytes left behind and the folder listings, so that a stray temporary file shows up.
 * Single files are written in an atomic or a durable form, which differ in how they treat links
 * and folders as targets. publish_session_files changes several files as one unit and must bring
 * back the old state when a rename fails part way. To cause that, CountingRename is installed
 * through ScopedFileSystemSeam and stays in force until the scope ends.
 */
#include "storage/file_replace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/file_system_seam.h"
#include "support/temp_dir.h"

namespace quorvil::storage {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Lets renames through until the `fail_at`-th one (counting from 1), which fails with EIO;
// records every rename's source.
class CountingRename : public FileSystemSeam {
 public:
  // The default 0 never fails a rename, because the counter is raised before it is compared and so
  // starts at 1.
  explicit CountingRename(int fail_at = 0) : m_fail_at(fail_at) {}
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    // Recorded before the failure is decided, so the source of the failing rename is kept as well.
    sources.push_back(from);
    // Equality, not "at least": with fail_at 4, calls 1 to 3 pass, call 4 fails, and call 5
    // onwards passes again. A rollback may therefore still rename files.
    if (++m_calls == m_fail_at) return std::make_error_code(std::errc::io_error);
    return FileSystemSeam::rename(from, to);
  }
  std::vector<fs::path> sources;

 private:
  int m_fail_at;
  int m_calls = 0;
};

// Directory iteration has no defined order, so the names are sorted to make exact comparisons
// possible. Dot files are listed too, which is how leftover temporary files are noticed.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t permission_bits(const fs::path& path) {
  // Zeroed first, so a failed stat yields 0 and not stray bits that might match the expected mode.
  struct stat status{};
  ::stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

TEST(FileReplaceTest, AtomicAndDurableReplaceContentAndLeaveNoTemporaryFile) {
  TempDir dir;
  for (bool durable : {false, true}) {
    fs::path target = dir / (durable ? "durable.json" : "atomic.json");
    // The old text is longer on purpose: overwriting it in place without cutting the file would
    // leave its tail after "new".
    write_file(target, "old content that is longer than the new one");
    // The "stored" durable form reports SessionStorageError like the atomic one, which lets both
    // share a variable. Plain write_file_durable reports CaptureRecoveryError.
    auto written = durable ? write_file_durable_stored(target, "new") : write_file_atomic(target, "new");
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(read_file(target), "new");
  }
  EXPECT_THAT(entries(dir.path()), ::testing::ElementsAre("atomic.json", "durable.json"));
  EXPECT_EQ(permission_bits(dir / "durable.json"), 0600u);
}

TEST(FileReplaceTest, MissingFolderFailsWithIoAndCreatesNothing) {
  TempDir dir;
  fs::path target = dir / "absent" / "file.json";
  auto atomic = write_file_atomic(target, "x");
  ASSERT_FALSE(atomic);
  EXPECT_EQ(atomic.error().kind(), SessionStorageError::Kind::Io);
  // The cause stays recognisable in the atomic form's error, so a caller can tell a missing folder
  // from other IO failures.
  EXPECT_TRUE(atomic.error().is_not_found());
  auto durable = write_file_durable(target, "x");
  ASSERT_FALSE(durable);
  EXPECT_EQ(durable.error().kind(), CaptureRecoveryError::Kind::Io);
  EXPECT_EQ(durable.error().message(), "capture checkpoint IO failed");
  EXPECT_FALSE(fs::exists(dir / "absent"));
}

TEST(FileReplaceTest, FolderTargetIsRefusedByDurableAndFailsAtTheRenameForAtomic) {
  TempDir dir;
  fs::create_directory(dir / "target");
  auto durable = write_file_durable(dir / "target", "x");
  ASSERT_FALSE(durable);
  // The durable form rejects the folder as an invalid target, while the atomic form below gets as
  // far as the rename and reports its IO error.
  EXPECT_EQ(durable.error().kind(), CaptureRecoveryError::Kind::Invalid);
  EXPECT_EQ(durable.error().message(), "capture checkpoint is invalid");

  auto atomic = write_file_atomic(dir / "target", "x");
  ASSERT_FALSE(atomic);
  EXPECT_EQ(atomic.error().kind(), SessionStorageError::Kind::Io);
  // By then the atomic form had already written a temporary file, so this listing shows that it is
  // cleaned up after the failed rename.
  EXPECT_THAT(entries(dir.path()), ::testing::ElementsAre("target"));
}

TEST(FileReplaceTest, SymbolicLinkTargets) {
  TempDir dir;
  write_file(dir / "real.json", "real");
  fs::create_symlink(dir / "real.json", dir / "link.json");

  auto durable = write_file_durable(dir / "link.json", "x");
  ASSERT_FALSE(durable);
  EXPECT_EQ(durable.error().kind(), CaptureRecoveryError::Kind::Invalid);
  // The same refusal in the other error type: what is Invalid above becomes Io here.
  auto stored = write_file_durable_stored(dir / "link.json", "x");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().kind(), SessionStorageError::Kind::Io);

  // The atomic form replaces the link itself and leaves what it pointed to alone.
  ASSERT_TRUE(write_file_atomic(dir / "link.json", "new"));
  EXPECT_FALSE(fs::is_symlink(dir / "link.json"));
  EXPECT_EQ(read_file(dir / "link.json"), "new");
  EXPECT_EQ(read_file(dir / "real.json"), "real");

  // A folder reached through a link is not a real folder for the durable form.
  fs::create_directory(dir / "folder");
  fs::create_directory_symlink(dir / "folder", dir / "folder-link");
  auto through_link = write_file_durable(dir / "folder-link" / "file.json", "x");
  ASSERT_FALSE(through_link);
  EXPECT_EQ(through_link.error().kind(), CaptureRecoveryError::Kind::Invalid);
}

TEST(FileReplaceTest, CheckReplaceTarget) {
  TempDir dir;
  write_file(dir / "file", "x");
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "file", dir / "link");
  // False means that nothing is there yet, true that a regular file would be replaced. Anything
  // else is an error, including a link to a regular file and a device such as /dev/null.
  EXPECT_EQ(check_replace_target(dir / "missing").value(), false);
  EXPECT_EQ(check_replace_target(dir / "file").value(), true);
  EXPECT_EQ(check_replace_target(dir / "folder").error().kind(), CaptureRecoveryError::Kind::Invalid);
  EXPECT_EQ(check_replace_target(dir / "link").error().kind(), CaptureRecoveryError::Kind::Invalid);
  EXPECT_EQ(check_replace_target("/dev/null").error().kind(), CaptureRecoveryError::Kind::Invalid);
}

TEST(FileReplaceTest, AtomicTemporaryNames) {
  TempDir dir;
  // The temporary name holds the process id, so the expected prefix has to be built at run time.
  std::string pid = std::to_string(::getpid());
  struct Case {
    std::string target_name;
    std::string temp_prefix;
  };
  // The second target contains the byte 0xff, which never occurs in valid UTF-8. Its temporary
  // file is then named after "data.json" instead of the target.
  for (const auto& c : std::vector<Case>{{"session.json", ".session.json.tmp-" + pid + "-"},
                                         {std::string("bad\xff" "name"), ".data.json.tmp-" + pid + "-"}}) {
    // Failing the first rename stops the write while the temporary file still has its own name,
    // and the recorded source is how the test learns that name.
    CountingRename seam(1);
    ScopedFileSystemSeam installed(seam);
    ASSERT_FALSE(write_file_atomic(dir / c.target_name, "x"));
    ASSERT_EQ(seam.sources.size(), 1u);
    std::string name = seam.sources[0].filename().string();
    EXPECT_EQ(name.rfind(c.temp_prefix, 0), 0u) << name;
    // Something has to follow the prefix, since the prefix alone would be the same for two writes
    // of one target in one process.
    EXPECT_GT(name.size(), c.temp_prefix.size());
    EXPECT_TRUE(entries(dir.path()).empty()) << "the failed temporary file is removed";
  }
}

TEST(FileReplaceTest, PublicationCreatesFoldersRemovesAndReplaces) {
  TempDir dir;
  write_file(dir / "old.md", "to be removed");
  write_file(dir / "keep.md", "before");
  // An item without content asks for removal, and removing a file that never existed is no error.
  // Missing parent folders are created on the way, here two levels deep.
  auto published = publish_session_files({
      {dir / "new" / "nested" / "a.json", std::string("A")},
      {dir / "old.md", std::nullopt},
      {dir / "never-existed.md", std::nullopt},
      {dir / "keep.md", std::string("after")},
  }, dir.path());
  ASSERT_TRUE(published) << published.error().message();
  EXPECT_EQ(read_file(dir / "new" / "nested" / "a.json"), "A");
  EXPECT_FALSE(fs::exists(dir / "old.md"));
  EXPECT_FALSE(fs::exists(dir / "never-existed.md"));
  EXPECT_EQ(read_file(dir / "keep.md"), "after");
  // Also shows that neither temporary files nor the publication's own record remain in the root
  // after a success.
  EXPECT_THAT(entries(dir.path()), ::testing::ElementsAre("keep.md", "new"));
}

TEST(FileReplaceTest, PublicationWhoseThirdRenameFailsRestoresTheFirstTwo) {
  TempDir dir;
  fs::create_directory(dir / "data");
  write_file(dir / "summary.md", "old summary");
  // Old bytes that are not UTF-8 text come back as they were.
  std::string binary("\x89PNG\r\n\x1a\n\xff\xfe", 10);
  write_file(dir / "data" / "image.bin", binary);
  write_file(dir / "data" / "citations.json", "old citations");

  // The first rename puts the publication's record in place.
  CountingRename seam(4);
  // Counting the record as rename 1, summary.md is 2, image.bin is 3 and citations.json is the
  // failing 4. Two targets already hold new content by then and have to be put back, while
  // notes.json was never reached.
  ScopedFileSystemSeam installed(seam);
  auto published = publish_session_files({
      {dir / "summary.md", std::string("new summary")},
      {dir / "data" / "image.bin", std::string("new image")},
      {dir / "data" / "citations.json", std::string("new citations")},
      {dir / "data" / "notes.json", std::string("new notes")},
  }, dir.path());
  ASSERT_FALSE(published);
  EXPECT_EQ(published.error().kind(), SessionStorageError::Kind::Io);
  EXPECT_EQ(published.error().message(), "IO error: " + std::make_error_code(std::errc::io_error).message());

  EXPECT_EQ(read_file(dir / "summary.md"), "old summary");
  EXPECT_EQ(read_file(dir / "data" / "image.bin"), binary);
  EXPECT_EQ(read_file(dir / "data" / "citations.json"), "old citations");
  EXPECT_FALSE(fs::exists(dir / "data" / "notes.json"));
  // Both folders are listed, because leftovers could lie beside a target as well as in the root.
  EXPECT_THAT(entries(dir.path()), ::testing::ElementsAre("data", "summary.md"));
  EXPECT_THAT(entries(dir / "data"), ::testing::ElementsAre("citations.json", "image.bin"));
}

TEST(FileReplaceTest, PublicationRollbackRemovesTargetsThatDidNotExist) {
  TempDir dir;
  write_file(dir / "c.json", "old c");
  // The first rename puts the publication's record in place.
  CountingRename seam(4);
  // Here a.json and b.json are in place when c.json fails. They had no earlier content, so
  // restoring them means deleting them.
  ScopedFileSystemSeam installed(seam);
  ASSERT_FALSE(publish_session_files({
      {dir / "a.json", std::string("new a")},
      {dir / "b.json", std::string("new b")},
      {dir / "c.json", std::string("new c")},
  }, dir.path()));
  EXPECT_THAT(entries(dir.path()), ::testing::ElementsAre("c.json"));
  EXPECT_EQ(read_file(dir / "c.json"), "old c");
}

TEST(FileReplaceTest, PublicationItemWithoutFolderIsRefused) {
  // A path naming no file in a folder: a bare name, nothing, or a folder that is not there.
  for (const char* target : {"summary.md", "", "missing-folder/"}) {
    SCOPED_TRACE(target);
    // The current folder is given as the root, so a bare name is refused even though it could be
    // resolved there.
    auto published = publish_session_files({{target, std::string("x")}}, fs::current_path());
    ASSERT_FALSE(published);
    EXPECT_EQ(published.error().message(), "Invalid path: Missing summary directory");
  }
}

TEST(FileReplaceTest, PublicationOverAFolderFailsBeforeAnyFileChanges) {
  TempDir dir;
  write_file(dir / "a.md", "old a");
  fs::create_directory(dir / "b.json");
  // The good item comes first, so finding "old a" afterwards shows that a bad later item spares
  // the ones before it.
  auto published = publish_session_files({{dir / "a.md", std::string("new a")}, {dir / "b.json", std::string("b")}}, dir.path());
  ASSERT_FALSE(published);
  EXPECT_EQ(published.error().kind(), SessionStorageError::Kind::Io);
  EXPECT_EQ(read_file(dir / "a.md"), "old a");
  EXPECT_THAT(entries(dir.path()), ::testing::ElementsAre("a.md", "b.json"));
}

TEST(FileReplaceTest, PublishedFilesAreOwnerOnlyWhateverTheyReplace) {
  TempDir dir;
  write_file(dir / "open.md", "old");
  ::chmod((dir / "open.md").c_str(), 0644);
  // The old file was made readable to others just before. The new one does not take over that
  // mode, and a fresh file gets the same owner-only bits.
  ASSERT_TRUE(publish_session_files({{dir / "open.md", std::string("new")}, {dir / "fresh.md", std::string("f")}}, dir.path()));
  EXPECT_EQ(permission_bits(dir / "open.md"), 0600u);
  EXPECT_EQ(permission_bits(dir / "fresh.md"), 0600u);
}

TEST(FileReplaceTest, RemovingAFileThatIsNotThereSucceeds) {
  TempDir dir;
  write_file(dir / "a", "x");
  // The function returns an error code, so false means success. The repeated call on the now
  // missing file also has to give no error.
  EXPECT_FALSE(remove_file_if_present(dir / "a"));
  EXPECT_FALSE(fs::exists(dir / "a"));
  EXPECT_FALSE(remove_file_if_present(dir / "a"));
  fs::create_directory(dir / "folder");
  // Even an empty folder is an error here, although a plain filesystem remove would delete it.
  EXPECT_TRUE(remove_file_if_present(dir / "folder"));
}

}  // namespace
}  // namespace quorvil::storage
