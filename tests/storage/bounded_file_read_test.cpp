// The one bounded no-follow read: what it answers for each kind of entry, at its limit and past
// it, and for a read that fails.
#include "storage/bounded_file_read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "storage/file_system_seam.h"
#include "support/temp_dir.h"

namespace quorvil::storage {
namespace bounded_file_read_test {

namespace fs = std::filesystem;

// Folds a read into one short text so a table row can state success or refusal alike. A success
// keeps its byte count, so an empty file ("read 0") stays distinct from a missing one.
std::string outcome(const std::expected<std::string, BoundedReadRefusal>& read) {
  if (read) return "read " + std::to_string(read->size());
  switch (read.error()) {
    case BoundedReadRefusal::Missing:
      return "missing";
    case BoundedReadRefusal::NotRegular:
      return "not regular";
    case BoundedReadRefusal::TooLarge:
      return "too large";
    case BoundedReadRefusal::Unreadable:
      return "unreadable";
    case BoundedReadRefusal::Changed:
      return "changed";
  }
  // Reached only if the error holds a value outside the cases above, which then fails a comparison
  // instead of passing for a known answer.
  return "?";
}

TEST(BoundedFileRead, EachEntryGetsItsAnswerAndNothingIsChanged) {
  testing::TempDir root{testing::memory_backed_parent()};
  // The limit passed below is 16, so these two files sit exactly at it and one byte past it: the
  // limit itself is still readable.
  testing::write_file(root / "limit", std::string(16, 'a'));
  testing::write_file(root / "over", std::string(17, 'a'));
  testing::write_file(root / "empty", "");
  fs::create_directory(root / "folder");
  fs::create_symlink(root / "limit", root / "link");
  // Nothing is created at "gone". The expected answer is "not regular" rather than "missing", so
  // the link itself is judged, not its target.
  fs::create_symlink(root / "gone", root / "dangling");
  // A fifo is refused before it is opened, so nothing waits for a writer.
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"limit", "read 16"},         {"over", "too large"},        {"empty", "read 0"},
      {"folder", "not regular"},    {"link", "not regular"},      {"dangling", "not regular"},
      {"fifo", "not regular"},      {"missing", "missing"},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(outcome(read_bounded_regular_file(root / name, 16)), expected) << name;
  }
  EXPECT_EQ(testing::read_file(root / "limit"), std::string(16, 'a'));
  EXPECT_TRUE(fs::exists(root / "over"));
}

class FailingRead : public FileSystemSeam {
 public:
  // Only the read is replaced; the other operations keep the base behaviour, so the refusal comes
  // from reading a file that does exist.
  std::expected<std::size_t, std::error_code> read_at(int, std::uint64_t, std::span<std::uint8_t>) override {
    return std::unexpected(std::make_error_code(std::errc::io_error));
  }
};

TEST(BoundedFileRead, AFailedReadIsUnreadable) {
  testing::TempDir root{testing::memory_backed_parent()};
  testing::write_file(root / "file", "{}");
  FailingRead seam;
  ScopedFileSystemSeam installed(seam);
  EXPECT_EQ(outcome(read_bounded_regular_file(root / "file", 16)), "unreadable");
}

}  // namespace bounded_file_read_test
}  // namespace quorvil::storage
