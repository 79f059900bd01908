// A meeting's visual-context folder: where it resolves and what planted links or files refuse,
// the exact text of its two index files, and a replacement that fails leaving the old file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "storage/account_scope.h"
#include "storage/file_system_seam.h"
#include "support/temp_dir.h"
#include "visual/visual_references.h"
#include "visual/visual_store.h"

namespace quorvil::visual {
namespace {

namespace fs = std::filesystem;
using quorvil::testing::read_file;
using quorvil::testing::TempDir;
using quorvil::testing::write_file;

// Runs the visual-context store on real temporary folders and checks both what it returns, down to
// the exact error text, and what it leaves on disk. Each test plants its files or links first,
// then calls the resolver, a loader, a serializer or the atomic writer. The active account is
// state shared beyond a single test, so this guard sets it for one scope and clears it at the end.
// The replacement tests put a disk with one failing step behind the same writer, which otherwise
// works on the real file system.
class SignedIn {
 public:
  // Given no value, this produces the signed-out state, so that case runs through the same guard
  // as the others.
  explicit SignedIn(std::optional<storage::UserId> user) { storage::set_active_account_scope(user); }
  // Clears the account and does not restore an earlier one, so nesting two guards would leave the
  // outer scope signed out.
  ~SignedIn() { storage::set_active_account_scope(std::nullopt); }
};

// Directory iteration skips only the two dot entries, so a leftover temporary file shows up here
// even if its name starts with a point.
std::vector<fs::path> folder_entries(const fs::path& folder) {
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  // Iteration order is unspecified; sorting makes the result comparable with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(VisualStoreTest, FolderResolvesOnlyInsideTheAccountsOwnMeeting) {
  struct Case {
    const char* name;
    std::string id;
    // Builds the tree under the root before the account is set and the folder is resolved.
    std::function<void(const fs::path& root)> arrange;
    // Account 0 owns the folder u0, which is why the arranged trees use that name.
    std::optional<storage::UserId> user = 0;
    std::string error;  // empty: resolves under the meeting folder
  };
  // The smallest tree that resolves: the account's folder and the meeting, with no data folder
  // yet.
  const auto meeting = [](const fs::path& root) { fs::create_directories(root / "u0" / "m1"); };
  const auto with_data = [&](const fs::path& root) {
    meeting(root);
    fs::create_directories(root / "u0" / "m1" / "data" / "visual-context");
  };
  const std::string outside(kOutsideOwnedSession);
  const std::vector<Case> cases = {
      {"two points", "..", meeting, 0, "Invalid session ID"},
      {"one point", ".", meeting, 0, "Invalid session ID"},
      {"empty", "", meeting, 0, "Invalid session ID"},
      {"slash", "a/m1", meeting, 0, "Invalid session ID"},
      {"colon", "m:1", meeting, 0, "Invalid session ID"},
      {"backslash", "m\\1", meeting, 0, "Invalid session ID"},
      {"nobody signed in", "m1", meeting, std::nullopt, "Sign in to access meeting handoffs"},
      {"missing data is fine", "m1", meeting, 0, ""},
      {"missing visual-context is fine", "m1",
       [&](const fs::path& root) {
         meeting(root);
         fs::create_directories(root / "u0" / "m1" / "data");
       },
       0, ""},
      {"everything there", "m1", with_data, 0, ""},
      {"data a link", "m1",
       [&](const fs::path& root) {
         meeting(root);
         fs::create_directories(root / "elsewhere");
         // The target exists and lies under the same root, so it is the link itself that is
         // refused, not a dangling or faraway target.
         fs::create_directory_symlink(root / "elsewhere", root / "u0" / "m1" / "data");
       },
       0, outside},
      {"data a file", "m1",
       [&](const fs::path& root) {
         meeting(root);
         // A plain file stands where a folder must be; a missing one would have been accepted.
         write_file(root / "u0" / "m1" / "data", "x");
       },
       0, outside},
      {"visual-context a link", "m1",
       [&](const fs::path& root) {
         meeting(root);
         fs::create_directories(root / "u0" / "m1" / "data");
         // Here the data folder is real and only the last component is a link, so the check has to
         // reach the end of the path.
         fs::create_directory_symlink(root, root / "u0" / "m1" / "data" / "visual-context");
       },
       0, outside},
      {"meeting a link to another", "m1",
       [&](const fs::path& root) {
         fs::create_directories(root / "u0" / "m2");
         // Even a link to another meeting of the same account is refused, since m1 would then read
         // and write the files of m2.
         fs::create_directory_symlink(root / "u0" / "m2", root / "u0" / "m1");
       },
       0, outside},
      {"scope folder missing", "m1", [](const fs::path&) {}, 0, outside},
      {"meeting folder missing", "m1", [](const fs::path& root) { fs::create_directories(root / "u0"); }, 0,
       outside},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The temporary path may itself run through a link on some systems. Without this step the root
    // could be refused, as the linked root at the end of this test is, and the accepted cases
    // would fail for the wrong reason.
    const fs::path root = fs::canonical(dir.path());
    c.arrange(root);
    SignedIn account(c.user);
    auto folder = visual_context_dir_in(root, c.id);
    if (c.error.empty()) {
      ASSERT_TRUE(folder) << folder.error().message;
      // Also holds for the cases where the folder does not exist: resolving gives the path without
      // needing its last two components on disk.
      EXPECT_EQ(*folder, root / "u0" / "m1" / "data" / "visual-context");
    } else {
      ASSERT_FALSE(folder);
      EXPECT_EQ(folder.error().message, c.error);
    }
  }
  TempDir dir;
  // The tree behind the link is complete and valid, so the linked root is the only ground for
  // refusal.
  fs::create_directories(dir / "real" / "u0" / "m1");
  fs::create_directory_symlink(dir / "real", dir / "root");
  SignedIn account(0);
  auto linked_root = visual_context_dir_in(dir / "root", "m1");
  ASSERT_FALSE(linked_root);
  EXPECT_EQ(linked_root.error().message, kOutsideOwnedSession);
}

constexpr std::string_view kTwoReferences = R"([
  {
    "placementStartUtf16": 12,
    "transcriptId": "t1",
    "transcriptText": "the chart",
    "speechTimestampMs": 3000,
    "capturedAtMs": 1000,
    "observedUntilMs": 2000,
    "imageFile": "aa.png"
  },
  {
    "transcriptId": "t2",
    "transcriptText": "ünïcode \"quoted\"",
    "speechTimestampMs": 6000,
    "capturedAtMs": 4000,
    "observedUntilMs": 5000,
    "imageFile": "bb.jpg"
  }
])";

TEST(VisualStoreTest, ReferencesReadAndWriteByteForByte) {
  TempDir dir;
  // No index file has been written yet, and that counts as an empty list, not as a failure.
  auto none = load_visual_references(dir.path());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(*serialize_visual_reference({}), "[]");

  write_file(dir / "references.json", std::string(kTwoReferences));
  auto read = load_visual_references(dir.path());
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0].placement_start_utf16, 12u);
  // An absent placement stays absent and is not read as 0, so the next write leaves the member out
  // again.
  EXPECT_FALSE((*read)[1].placement_start_utf16);
  // Pins member order, two-space indentation, unescaped UTF-8 and the lack of a final newline.
  EXPECT_EQ(*serialize_visual_reference(*read), kTwoReferences);

  // Escapes as the JSON library writes them; a text that is not UTF-8 is refused.
  VisualReference odd{.placement_start_utf16 = 0, .transcript_id = "c", .transcript_text = "a\x01\t\n\"\\\x7f é\x1f",
                      .image_file = "c.png"};
  // The JSON library's own dump is the yardstick here. Two elements bring in the separator between
  // them, and the placement of 0 shows that a zero is written, not taken for absent.
  EXPECT_EQ(*serialize_visual_reference({odd, odd}),
            core::Json::array({visual_reference_json(odd), visual_reference_json(odd)}).dump(2));
  // The byte 0xff occurs nowhere in valid UTF-8.
  odd.transcript_text = "\xff";
  auto unwritable = serialize_visual_reference({odd});
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error().message, "Could not serialize visual references");

  // Any white space reads; unknown members are dropped by the next write.
  write_file(dir / "references.json",
             R"([{"extra":{"x":1},"transcriptId":"t2","transcriptText":"ünïcode \"quoted\"","speechTimestampMs":6000,)"
             R"("capturedAtMs":4000,"observedUntilMs":5000,"imageFile":"bb.jpg"}])");
  auto extra = load_visual_references(dir.path());
  ASSERT_TRUE(extra) << extra.error().message;
  // Compares with the second reference of the first read, so the compact input and the extra
  // member leave no trace in the output.
  EXPECT_EQ(*serialize_visual_reference(*extra), *serialize_visual_reference({(*read)[1]}));

  // Completes a record with valid members, so that only the part before it can be at fault.
  const std::string valid_tail = R"("transcriptText":"x","speechTimestampMs":1,"capturedAtMs":1,"observedUntilMs":1})";
  // In turn: a repeated member, a missing transcript id, a negative time, a fractional time, a
  // number given as a string, an object in place of the array, and a text cut short. One bad
  // record refuses the whole file.
  for (const std::string& text : std::vector<std::string>{
           R"([{"transcriptId":"a","transcriptId":"b","imageFile":"i",)" + valid_tail + "]",
           R"([{"imageFile":"i","transcriptText":"x","speechTimestampMs":1,"capturedAtMs":1,"observedUntilMs":1}])",
           R"([{"transcriptId":"a","imageFile":"i","transcriptText":"x","speechTimestampMs":-1,"capturedAtMs":1,"observedUntilMs":1}])",
           R"([{"transcriptId":"a","imageFile":"i","transcriptText":"x","speechTimestampMs":1.5,"capturedAtMs":1,"observedUntilMs":1}])",
           R"([{"placementStartUtf16":"3","transcriptId":"a","imageFile":"i",)" + valid_tail + "]",
           std::string(R"({"transcriptId":"a"})"),
           std::string("[{"),
       }) {
    write_file(dir / "references.json", text);
    auto refused = load_visual_references(dir.path());
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error().message, "Invalid screen-context references") << text;
  }
  fs::remove(dir / "references.json");
  // A folder under the file's name exists but cannot be read as a file, which must be told apart
  // from both a missing file and a malformed one. Unlike permission bits, this also works when the
  // tests run as root.
  fs::create_directory(dir / "references.json");
  auto unreadable = load_visual_references(dir.path());
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message, "Could not read screen context");
}

TEST(VisualStoreTest, RemovalsCollapseRepeatsAndWriteCompactly) {
  TempDir dir;
  auto none = load_removed_images(dir.path());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  write_file(dir / "removed-images.json", R"([ "b.png", "a.png", "b.png" ])");
  auto removed = load_removed_images(dir.path());
  ASSERT_TRUE(removed) << removed.error().message;
  // Three entries with b.png twice become two, and the save below writes a.png first.
  EXPECT_EQ(*removed, (RemovedImages{"a.png", "b.png"}));
  ASSERT_TRUE(save_removed_images(dir.path(), *removed));
  EXPECT_EQ(read_file(dir / "removed-images.json"), R"(["a.png","b.png"])");
  // An entry that is not a string, an object in place of the array, and a text cut short.
  for (const char* text : {R"(["a.png",3])", R"({"a":1})", "["}) {
    write_file(dir / "removed-images.json", text);
    auto refused = load_removed_images(dir.path());
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error().message, "Invalid screenshot removals") << text;
  }
}

// A disk on which one step of a replacement fails.
class FailingStep : public storage::FileSystemSeam {
 public:
  enum class Step { Write, Flush, Rename };
  explicit FailingStep(Step step) : m_step(step) {}
  // The failure comes before any byte reaches the file; steps other than the chosen one go to the
  // real file system.
  std::error_code write(int fd, std::string_view bytes) override {
    if (m_step == Step::Write) return std::make_error_code(std::errc::no_space_on_device);
    return FileSystemSeam::write(fd, bytes);
  }
  std::error_code sync(int fd) override {
    if (m_step == Step::Flush) return std::make_error_code(std::errc::io_error);
    return FileSystemSeam::sync(fd);
  }
  // By this step the new content is already on disk under the temporary name, so the writer has to
  // remove it itself.
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    if (m_step == Step::Rename) return std::make_error_code(std::errc::no_space_on_device);
    return FileSystemSeam::rename(from, to);
  }

 private:
  Step m_step;
};

TEST(VisualStoreTest, FailedReplacementLeavesTheOldFileAndNoTemporary) {
  struct Case {
    const char* name;
    FailingStep::Step step;
    const char* error;
  };
  for (const auto& c : std::vector<Case>{{"write", FailingStep::Step::Write, "Could not write visual-context file"},
                                         {"flush", FailingStep::Step::Flush, "Could not flush visual-context file"},
                                         {"rename", FailingStep::Step::Rename, "Could not save visual-context file"}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "references.json", "old");
    // Declared before the seam that refers to it, so it is destroyed after it.
    FailingStep disk(c.step);
    storage::ScopedFileSystemSeam seam(disk);
    auto written = write_visual_file_atomic(dir / "references.json", "new");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, c.error);
    EXPECT_EQ(read_file(dir / "references.json"), "old");
    // The old file must be the sole entry, which proves the temporary one was removed after each
    // kind of failure.
    EXPECT_EQ(folder_entries(dir.path()), std::vector<fs::path>{"references.json"});
  }
  TempDir dir;
  // The writer does not create missing folders.
  auto no_folder = write_visual_file_atomic(dir / "missing" / "options.json", "x");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().message, "Could not create visual-context file");
  // A bare name has an empty parent path, so there is no folder named to hold the temporary file.
  auto no_parent = write_visual_file_atomic("options.json", "x");
  ASSERT_FALSE(no_parent);
  EXPECT_EQ(no_parent.error().message, "Invalid visual-context directory");

  // The seams ended with the loop, so these writes reach the real disk: the first creates the
  // file, the second replaces it.
  ASSERT_TRUE(write_visual_file_atomic(dir / "options.json", "first"));
  ASSERT_TRUE(write_visual_file_atomic(dir / "options.json", "second"));
  EXPECT_EQ(read_file(dir / "options.json"), "second");
  // An exact comparison: any permission for group or others fails it.
  EXPECT_EQ(fs::status(dir / "options.json").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(folder_entries(dir.path()), std::vector<fs::path>{"options.json"});
}

TEST(VisualStoreTest, ReadOnlyFolderRefusesTheTemporaryFile) {
  // Root bypasses permission bits, so the write would succeed.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into every folder";
  TempDir dir;
  write_file(dir / "references.json", "old");
  // Without write permission no entry can be added, yet the old file itself stays writable.
  // Overwriting it in place would succeed, so the refusal shows that the writer needs a new file
  // beside it.
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  auto written = write_visual_file_atomic(dir / "references.json", "new");
  // Restored before the assertions, because a failing one returns at once and the folder's
  // contents could then not be deleted.
  fs::permissions(dir.path(), fs::perms::owner_all);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "Could not create visual-context file");
  EXPECT_EQ(read_file(dir / "references.json"), "old");
}

}  // namespace
}  // namespace quorvil::visual
