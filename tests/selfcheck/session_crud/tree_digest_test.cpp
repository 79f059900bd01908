// The meeting folder's fingerprint: its fixed values, what changes it and what does not, its
// bounds at their edges, and the trees it refuses.
#include "selfcheck/session_crud/tree_digest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "core/sha256.h"
#include "storage/file_system_seam.h"
#include "support/changing_read.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;

// Builds small trees under a temporary directory and runs digest_session_tree over them, comparing
// either the hex digest or the error message. Two digests are pinned as literals and one is
// rebuilt by hand through core::Sha256, so a change to the framing, the tags or the order of
// entries shows up here. The remaining cases cover size and count limits, links, a pipe, a missing
// folder and a file that changes under the reader. GoogleTest makes a new fixture object for each
// test, so no tree is shared between tests.
class TreeDigestTest : public ::testing::Test {
 protected:
  // The base is made canonical because the digest refuses a path that runs through a link, and a
  // system's temporary directory can itself lie behind one. Calling it again with the same name
  // returns the same folder with its files still in it.
  fs::path folder(const std::string& name) {
    const fs::path path = fs::canonical(m_dir.path()) / name;
    fs::create_directories(path);
    return path;
  }
  // Folds success and failure into one string, so a table can expect "ok" next to the error codes;
  // the digest's value is dropped.
  std::string code(const fs::path& path) {
    auto digest = digest_session_tree(path);
    return digest ? "ok" : digest.error().message;
  }

  testing::TempDir m_dir;
};

TEST_F(TreeDigestTest, FixedTreesHaveFixedDigestsAndOnlyNamesShapeAndBytesCount) {
  EXPECT_EQ(*digest_session_tree(folder("empty")), "9bc83fa8b7628de67925a2ce82a2d9c6092fa25fcb8bf9bb8b119136d6bb82f2");
  const fs::path one = folder("one");
  testing::write_file(one / "a.txt", "x");
  EXPECT_EQ(*digest_session_tree(one), "f0b86e51cef50ff66c344b94100dcd7d7846e6d4c9cfa12334f628013b265d9c");

  // The same files made in the other order; permissions and times do not count.
  const fs::path first = folder("first");
  // The nested file is written first here and last in the second folder, so equal digests show
  // that the order of creation plays no part.
  testing::write_file(first / "data" / "notes.json", "[1]");
  testing::write_file(first / "session.json", "{}");
  const fs::path second = folder("second");
  testing::write_file(second / "session.json", "{}");
  testing::write_file(second / "data" / "notes.json", "[1]");
  ::chmod((second / "session.json").c_str(), 0600);
  EXPECT_EQ(*digest_session_tree(first), *digest_session_tree(second));
  // One added space, two bytes becoming three under the same name, must change the digest.
  testing::write_file(second / "session.json", "{ }");
  EXPECT_NE(*digest_session_tree(first), *digest_session_tree(second));
  testing::write_file(second / "session.json", "{}");
  // The bytes are put back before the rename, so the name is the one thing left that differs from
  // the first folder.
  fs::rename(second / "session.json", second / "session2.json");
  EXPECT_NE(*digest_session_tree(first), *digest_session_tree(second));
}

// Recomputes the digest by hand to show the framing: each piece is preceded by its length, and the
// name a\b enters as a/b.
TEST_F(TreeDigestTest, ABackslashInANameIsHashedAsASlash) {
  const fs::path path = folder("slash");
  testing::write_file(path / "a\\b", "x");
  core::Sha256 expected;
  auto framed = [&](std::string_view bytes) {
    std::string length(8, '\0');
    // The length takes eight bytes, lowest first. Setting just the first is enough for pieces this
    // short: "f:a/b" gives 05 followed by seven zero bytes.
    length[0] = static_cast<char>(bytes.size());
    expected.update(length);
    expected.update(bytes);
  };
  // The root folder goes in first, as a "d:" entry with an empty relative path and empty content;
  // the file follows with its path behind "f:" and then its bytes.
  framed("d:");
  framed("");
  framed("f:a/b");
  framed("x");
  EXPECT_EQ(*digest_session_tree(path), expected.hex());
}

TEST_F(TreeDigestTest, TheBoundsHoldAtTheirEdges) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> fill;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a file of 1 MiB", [](const fs::path& p) { testing::write_file(p / "f", std::string(1'048'576, 'a')); }, "ok"},
      {"a file of 1 MiB and a byte",
       [](const fs::path& p) { testing::write_file(p / "f", std::string(1'048'577, 'a')); }, "crud_tree_invalid"},
      {"127 files",
       [](const fs::path& p) {
         // The files are empty, so the count is what decides here and not the total of bytes.
         for (int i = 0; i < 127; ++i) testing::write_file(p / std::to_string(i), "");
       },
       "ok"},
      {"128 files",
       [](const fs::path& p) {
         for (int i = 0; i < 128; ++i) testing::write_file(p / std::to_string(i), "");
       },
       "crud_tree_too_large"},
      {"4 MiB in all",
       [](const fs::path& p) {
         for (int i = 0; i < 4; ++i) testing::write_file(p / std::to_string(i), std::string(1'048'576, 'a'));
       },
       "ok"},
      {"4 MiB and a byte",
       [](const fs::path& p) {
         // Four files of 1,048,576 bytes make 4,194,304, which still passes. The extra byte goes
         // into a fifth file because adding it to one of the four would trip the limit for a
         // single file and give another code.
         for (int i = 0; i < 4; ++i) testing::write_file(p / std::to_string(i), std::string(1'048'576, 'a'));
         testing::write_file(p / "extra", "b");
       },
       "crud_tree_too_large"},
      {"a link inside pointing inside",
       [](const fs::path& p) {
         // The target is an ordinary file of the same tree, so the refusal comes from the link
         // itself and not from where it leads.
         testing::write_file(p / "data" / "a.txt", "x");
         fs::create_symlink(p / "data" / "a.txt", p / "data" / "b.txt");
       },
       "crud_tree_link_rejected"},
      {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo((p / "pipe").c_str(), 0600), 0); },
       "crud_tree_invalid"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A numbered folder per case keeps the files of one from counting towards the limits of the
    // next.
    const fs::path path = folder("bounds" + std::to_string(n++));
    c.fill(path);
    EXPECT_EQ(code(path), c.expected) << c.name;
  }
}

TEST_F(TreeDigestTest, AFolderThatIsOrRunsThroughALinkIsRefused) {
  const fs::path real = folder("real");
  testing::write_file(real / "inner" / "a.txt", "x");
  fs::create_directory_symlink(real, m_dir.path() / "link");
  // Canonicalises the parent and then appends the name; canonicalising the whole path would
  // resolve the link and leave nothing to refuse.
  const fs::path link = fs::canonical(m_dir.path()) / "link";
  EXPECT_EQ(code(link), "crud_tree_link_rejected");
  // Here the last part is a real folder and the link sits in the middle of the path, so checking
  // the final component alone would not be enough.
  EXPECT_EQ(code(link / "inner"), "crud_tree_link_rejected");
  EXPECT_EQ(code(real / "missing"), "crud_tree_unreadable");
}

TEST_F(TreeDigestTest, AFileThatGrowsWhileReadIsChanged) {
  const fs::path path = folder("growing");
  testing::write_file(path / "a.txt", "x");
  // The file exists with its one byte before the seam is installed. The digest must then answer
  // with a code of its own for the change, not with a hash of either content.
  testing::ChangingRead seam(path / "a.txt", "grown");
  storage::ScopedFileSystemSeam installed(seam);
  EXPECT_EQ(code(path), "crud_tree_changed");
}

}  // namespace
}  // namespace quorvil::selfcheck
