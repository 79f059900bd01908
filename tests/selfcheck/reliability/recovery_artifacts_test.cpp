// The prefix test: the first 2 x samples bytes hash to the digest, for a count of one sample
// or more that fits a signed 64-bit number and the buffer.
#include "selfcheck/reliability/recovery_artifacts.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/sha256.h"

namespace quorvil::selfcheck {
namespace {

TEST(RecoveryArtifactsTest, APrefixMatchesOnlyTheBytesItCounts) {
  const std::string pcm = "abcdefgh";
  const std::string four = core::sha256_hex("abcd");
  const std::uint64_t too_many = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  const std::tuple<const char*, std::string_view, RecordingPrefix, bool> cases[] = {
      {"two samples", pcm, {2, four}, true},
      {"the whole buffer", pcm, {4, core::sha256_hex(pcm)}, true},
      {"one byte changed", "abce", {2, four}, false},
      {"no samples", pcm, {0, core::sha256_hex("")}, false},
      {"longer than the buffer", "abcd", {3, four}, false},
      {"past a signed count", pcm, {too_many, four}, false},
      {"the largest unsigned count", pcm, {std::numeric_limits<std::uint64_t>::max(), four}, false},
  };
  for (const auto& [name, bytes, prefix, matches] : cases) EXPECT_EQ(pcm_prefix_matches(bytes, prefix), matches) << name;
}

}  // namespace
}  // namespace quorvil::selfcheck
