// The imported transcript's cache key: its exact bytes once, and which changes of the request
// give another key.
#include "visual_commands/transcript_cache_key.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quorvil::visual_commands {
namespace {

using Terms = std::vector<std::string>;
using Relay = std::optional<std::string>;

// The settings text is checked on its own first, so a mismatch in the digest below can be told
// apart from a mismatch in the JSON. With no relay the route reads "elevenlabs", and empty terms
// and language are still written out.
TEST(TranscriptCacheKeyTest, TheDigestCoversTheMediaThenTheCompactSettings) {
  EXPECT_EQ(transcript_cache_settings("", {}, std::nullopt),
            R"({"keyterms":[],"language":"","model":"scribe_v2","route":"elevenlabs","schema":1})");
  const Terms terms{"Kestro", "Quorvil"};
  // Pinned as a literal, so any change to the hashed bytes or their order shows up here; keys made
  // before such a change would no longer match.
  const std::string expected = "4fd5914bd99733f2e9e3c6bf626de1d95aea5d0da70a6cd2e63dcd80bc3219e3";
  // The same three bytes are hashed from memory here and from a file below, with relays that
  // differ only in trailing slashes, and both must give the one digest.
  EXPECT_EQ(transcript_cache_key("abc", "en", terms, Relay("https://relay.example/v1///")), expected);
  testing::TempDir dir;
  testing::write_file(dir / "media.bin", "abc");
  EXPECT_EQ(transcript_cache_key_of_file(dir / "media.bin", "en", terms, Relay("https://relay.example/v1/")),
            expected);
  // An unreadable file yields no key at all, not the key of empty media.
  EXPECT_FALSE(transcript_cache_key_of_file(dir / "missing.bin", "en", terms, std::nullopt));
}

TEST(TranscriptCacheKeyTest, EachInputOfTheRequestChangesTheKey) {
  // Every case below departs from this request in one argument only, so a key equal to the base
  // points at the input that was left out.
  const std::string base = transcript_cache_key("media", "en", {"a", "b"}, std::nullopt);
  struct Case {
    const char* change;
    std::string key;
  };
  const Case cases[] = {
      {"media", transcript_cache_key("media!", "en", {"a", "b"}, std::nullopt)},
      {"language", transcript_cache_key("media", "de", {"a", "b"}, std::nullopt)},
      {"empty language", transcript_cache_key("media", "", {"a", "b"}, std::nullopt)},
      {"term order", transcript_cache_key("media", "en", {"b", "a"}, std::nullopt)},
      {"no terms", transcript_cache_key("media", "en", {}, std::nullopt)},
      {"relay", transcript_cache_key("media", "en", {"a", "b"}, Relay("https://relay.example"))},
  };
  for (const auto& c : cases) {
    EXPECT_NE(c.key, base) << c.change;
    EXPECT_EQ(c.key.size(), 64u) << c.change;
  }
  EXPECT_EQ(transcript_cache_key("m", "en", {}, Relay("https://r.example/")),
            transcript_cache_key("m", "en", {}, Relay("https://r.example///")));
}

}  // namespace
}  // namespace quorvil::visual_commands
