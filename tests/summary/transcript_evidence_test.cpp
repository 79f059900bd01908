// The transcript evidence file of a summary, and the size-bounded file digest.
#include "summary/transcript_evidence.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/meeting_fixture.h"

namespace quorvil::summary {
namespace {

namespace fs = std::filesystem;
using storage::TranscriptLine;

// Every test starts with a ready meeting "m1" and one transcript line; what varies is the summary
// passed in and the file on disk.
class TranscriptEvidenceTest : public sessions::MeetingStoreTest {
 public:
  TranscriptEvidenceTest() { make_meeting("m1", storage::SessionState::Ready); }
  storage::StorageResult<bool> changed(std::optional<std::string> summary) {
    return summary_transcript_evidence_changed(root(), "m1", summary, m_lines);
  }
  std::vector<TranscriptLine> m_lines = {line("1", "hello", "A")};
};

TEST_F(TranscriptEvidenceTest, ChangedCases) {
  const fs::path path = summary_transcript_evidence_path(root(), "m1");
  EXPECT_EQ(path, data("m1") / "summary_transcript_evidence.json");
  const std::string current = transcript_evidence_text(transcript_evidence_digest(m_lines));
  std::string other = current;
  // Index 0 is the bracket, so this alters the first digit of the first number. Choosing between 8
  // and 9 makes the text differ whatever that digit was.
  other[1] = other[1] == '9' ? '8' : '9';
  struct Case {
    const char* label;
    std::optional<std::string> file;
    bool changed;
  };
  // A missing file counts as unchanged, while a file that cannot be parsed counts as changed
  // instead of failing the call. "33 numbers" puts a 0 before the 32 bytes; "256 as an element"
  // replaces the first number, keeping the text from the first comma on.
  const std::vector<Case> cases = {
      {"no evidence file", std::nullopt, false},
      {"the digest of the lines", current, false},
      {"followed by a newline", current + "\n", false},
      {"another digest", other, true},
      {"empty array", "[]", true},
      {"33 numbers", "[0," + current.substr(1), true},
      {"256 as an element", "[256" + current.substr(current.find(',')), true},
      {"trailing text", current + "x", true},
      {"not JSON", "digest", true},
      {"not UTF-8", "\xff\xfe", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears the previous case's file, which the case without a file depends on.
    fs::remove(path);
    if (c.file) write(path, *c.file);
    auto answer = changed("Summary");
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(*answer, c.changed);
  }
}

TEST_F(TranscriptEvidenceTest, ABlankSummaryNeverReadsTheFile) {
  const fs::path path = summary_transcript_evidence_path(root(), "m1");
  fs::create_directories(path);  // a folder: reading it would fail
  EXPECT_FALSE(changed(std::nullopt).value());
  // U+3000, the ideographic space, counts as blank too.
  EXPECT_FALSE(changed(" \n\t\u3000").value());
  auto unreadable = changed("Summary");
  // The control: the same folder gives an Io error once the summary has text, which proves that
  // the two calls above did not read it.
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind(), storage::SessionStorageError::Kind::Io);
}

TEST_F(TranscriptEvidenceTest, EvidenceTextIsTheCompactByteArray) {
  TranscriptEvidence evidence{};
  evidence[0] = 255;
  evidence[31] = 7;
  std::string expected = "[255";
  // Thirty zeros for indexes 1 to 30, which with the two ends make 32 numbers.
  for (int i = 1; i < 31; ++i) expected += ",0";
  EXPECT_EQ(transcript_evidence_text(evidence), expected + ",7]");
}

TEST_F(TranscriptEvidenceTest, HashBoundedFile) {
  const fs::path file = dir() / "file.bin";
  write(file, "abcd");
  // The file's length goes in before its content, as eight little-endian bytes. The prefix here is
  // fixed at 4, so the helper suits four-byte contents.
  auto digest_of = [](std::string_view bytes) {
    core::Sha256 expected;
    // The explicit 8 is needed: without it the view would end at the first NUL and hold one byte.
    expected.update(std::string_view("\x04\0\0\0\0\0\0\0", 8));
    expected.update(bytes);
    return expected.finish();
  };
  core::Sha256 at_limit;
  // The limit is inclusive: four bytes pass with 4 and fail with 3.
  EXPECT_TRUE(hash_bounded_file(at_limit, file, 4));
  EXPECT_EQ(at_limit.finish(), digest_of("abcd"));

  core::Sha256 over;
  EXPECT_FALSE(hash_bounded_file(over, file, 3));
  fs::create_symlink(file, dir() / "link.bin");
  core::Sha256 linked;
  // A link is refused even though its target is a regular file well under the limit.
  EXPECT_FALSE(hash_bounded_file(linked, dir() / "link.bin", 100));
  core::Sha256 folder;
  EXPECT_FALSE(hash_bounded_file(folder, dir(), 1 << 20));
  core::Sha256 missing;
  EXPECT_FALSE(hash_bounded_file(missing, dir() / "none", 100));

  // Bigger than one read: the whole file is fed.
  const std::string big(200000, 'q');
  write(file, big);
  core::Sha256 whole;
  ASSERT_TRUE(hash_bounded_file(whole, file, big.size()));
  core::Sha256 expected;
  const std::uint64_t size = big.size();
  char prefix[8];
  // Shifting fixes the byte order on any host: 200000 is 0x030D40, so the prefix starts 40 0D 03
  // and the rest is zero.
  for (int i = 0; i < 8; ++i) prefix[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  expected.update(std::string_view(prefix, 8));
  expected.update(big);
  EXPECT_EQ(whole.finish(), expected.finish());
}

}  // namespace
}  // namespace quorvil::summary
