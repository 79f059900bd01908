// A file streamed into a digest: its bytes across the read blocks, the size limit at and
// over its edge, an empty file, and a file that cannot be read.
#include "core/sha256.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quorvil::core {
namespace {

TEST(Sha256OfFileTest, TheDigestAndSizeOfTheFileWithinItsLimit) {
  struct Case {
    std::string name;
    std::string bytes;
    std::uint64_t limit;
    bool read;
  };
  const std::string blocks((std::size_t{2} << 20) + 1, 'q');  // two whole read blocks and one byte more
  const Case cases[] = {
      {"empty", "", 0, true},
      {"at the limit", "abc", 3, true},
      {"over the limit", "abc", 2, false},
      {"over two blocks", blocks, std::numeric_limits<std::uint64_t>::max(), true},
      {"over the limit in the last block", blocks, blocks.size() - 1, false},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / "file";
    testing::write_file(path, c.bytes);
    auto read = sha256_of_file(path, c.limit);
    if (!c.read) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message, path.string() + " exceeds " + std::to_string(c.limit) + " bytes");
      continue;
    }
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->size, c.bytes.size());
    EXPECT_EQ(read->digest.hex(), sha256_hex(c.bytes));
  }
  const auto missing = dir / "missing";
  EXPECT_EQ(sha256_of_file(missing).error().message, "Could not read " + missing.string());
  EXPECT_EQ(sha256_of_file(dir.path()).error().message, "Could not read " + dir.path().string());
}

}  // namespace
}  // namespace quorvil::core
