// The calendar and sharing check's meeting as files: its silent audio and its digest.
#include "selfcheck/session_workflows/workflow_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "core/sha256.h"
#include "storage/account_scope.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck::session_workflows {
namespace {

namespace fs = std::filesystem;

// Checks the fixture meeting at the level of bytes: the header and samples of its generated audio,
// and the digest taken over its five files. The digest tests write those files into a temporary
// sessions folder, rebuild the expected hash by hand, then alter one thing at a time and look for
// the matching code. The order of this list matters, since it is the order in which the files are
// hashed.
constexpr std::array<const char*, 5> kFiles = {"session.json", "audio.wav", "data/transcript.json", "data/notes.json",
                                               "summary.md"};

// Reads from the highest byte down, shifting as it goes: 24 7D 00 00 becomes 0x7D24, which is
// 32,036. The cast to unsigned char keeps bytes of 0x80 and above from being widened as negative
// numbers.
std::uint64_t le_at(const std::string& bytes, std::size_t offset, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

TEST(SilentWavTest, IsOneSecondOfMonoSixteenBitSilenceAtSixteenKilohertz) {
  const std::string wav = build_silent_wav();
  // A header of 44 bytes plus 16,000 samples of two bytes each. The assertion stops the test on
  // another size, because the reads below index into the string at fixed offsets.
  ASSERT_EQ(wav.size(), 32'044u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(wav.substr(36, 4), "data");
  struct Field {
    std::size_t offset;
    int width;
    std::uint64_t value;
  };
  // The sizes depend on one another: the RIFF size is the whole file less its first eight bytes,
  // 32,044 - 8 = 32,036; the byte rate is 16,000 samples times 2 bytes = 32,000, which for one
  // second is also the data size.
  for (const Field& f : {Field{4, 4, 32'036}, Field{16, 4, 16}, Field{20, 2, 1}, Field{22, 2, 1},
                         Field{24, 4, 16'000}, Field{28, 4, 32'000}, Field{32, 2, 2}, Field{34, 2, 16},
                         Field{40, 4, 32'000}}) {
    EXPECT_EQ(le_at(wav, f.offset, f.width), f.value) << "offset " << f.offset;
  }
  // Silence in signed 16-bit samples is zero, so no other byte may follow the header.
  EXPECT_EQ(wav.find_first_not_of('\0', 44), std::string::npos);
}

class FixtureDigestTest : public ::testing::Test {
 protected:
  FixtureDigestTest() : m_sessions(fs::canonical(m_dir.path())) {}

  // A fixed root names the folder directly, so these tests need no active account.
  storage::StorageRoot root() const { return storage::StorageRoot::fixed(m_sessions); }
  fs::path folder(const std::string& id) const { return m_sessions / id; }
  // The content depends on the file's name but not on the meeting's id. Two seeded meetings are
  // therefore equal, while two files of one meeting differ.
  void seed(const std::string& id) {
    for (const char* name : kFiles) testing::write_file(folder(id) / name, std::string(name) + " of the meeting");
  }
  std::string digest_or_code(const std::string& id) const {
    auto digest = fixture_digest(root(), id);
    return digest ? *digest : digest.error().message;
  }

  // Must stay declared before m_sessions, which is initialised from its path.
  testing::TempDir m_dir;
  fs::path m_sessions;
};

TEST_F(FixtureDigestTest, HashesEachFilesNameLengthAndBytesInOrder) {
  seed("meeting-a");
  seed("meeting-b");
  std::string expected;
  for (const char* name : kFiles) {
    const std::string bytes = std::string(name) + " of the meeting";
    expected += name;
    // Appends the length as eight bytes, lowest first. For session.json the content has 27 bytes,
    // so 1B and seven zeros stand between the name and the content.
    for (int i = 0; i < 8; ++i) expected.push_back(static_cast<char>((bytes.size() >> (8 * i)) & 0xff));
    expected += bytes;
  }
  EXPECT_EQ(digest_or_code("meeting-a"), core::sha256_hex(expected));
  // Equal digests under different ids show that the meeting's id is not hashed.
  EXPECT_EQ(digest_or_code("meeting-a"), digest_or_code("meeting-b"));

  // The same bytes under swapped names hash differently.
  const std::string notes = testing::read_file(folder("meeting-b") / "data/notes.json");
  // The notes were read into a string above, since this write replaces them before they are needed
  // for the summary.
  testing::write_file(folder("meeting-b") / "data/notes.json", testing::read_file(folder("meeting-b") / "summary.md"));
  testing::write_file(folder("meeting-b") / "summary.md", notes);
  EXPECT_NE(digest_or_code("meeting-a"), digest_or_code("meeting-b"));
}

TEST_F(FixtureDigestTest, RefusesWhatIsNotTheMeetingsOwnSmallRegularFile) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    const char* code;
  };
  const std::vector<Case> cases = {
      {"a file at the limit", [](const fs::path& f) { testing::write_file(f / "audio.wav", std::string(65'536, 'x')); },
       nullptr},
      {"a byte more", [](const fs::path& f) { testing::write_file(f / "audio.wav", std::string(65'537, 'x')); },
       "workflows_fixture_invalid"},
      {"the summary a link to the same bytes",
       [](const fs::path& f) {
         // The same bytes can still be read through the link, so the refusal rests on the kind of
         // file and not on its content.
         fs::rename(f / "summary.md", f / "summary-copy.md");
         fs::create_symlink(f / "summary-copy.md", f / "summary.md");
       },
       "workflows_fixture_invalid"},
      {"the data folder a link",
       [](const fs::path& f) {
         // The files inside stay regular; the link is a folder on the way to them, so looking at
         // the last part of the path would miss it.
         fs::rename(f / "data", f / "data-real");
         fs::create_directory_symlink(f / "data-real", f / "data");
       },
       "workflows_fixture_invalid"},
      {"the summary a folder",
       [](const fs::path& f) {
         fs::remove(f / "summary.md");
         fs::create_directory(f / "summary.md");
       },
       "workflows_fixture_invalid"},
      {"the notes missing", [](const fs::path& f) { fs::remove(f / "data/notes.json"); },
       "workflows_fixture_unreadable"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own seeded meeting. The first, meeting-0, has a file exactly at the limit
    // and is accepted, and the checks after the loop use it again.
    const std::string id = "meeting-" + std::to_string(n++);
    seed(id);
    c.change(folder(id));
    const std::string answer = digest_or_code(id);
    if (c.code) {
      EXPECT_EQ(answer, c.code) << c.name;
    } else {
      // A SHA-256 in hex has 64 characters, which none of the error codes has, so the length tells
      // a digest from a code.
      EXPECT_EQ(answer.size(), 64u) << c.name << ": " << answer;
    }
  }
  // The folder meeting-0 exists and has just been hashed, so the id that steps out with ../ is
  // what gets refused.
  EXPECT_EQ(digest_or_code("../meeting-0"), "workflows_fixture_not_owned");
  // With no active account, a root that depends on one cannot own the meeting, and the digest is
  // refused although the files are in place.
  storage::set_active_account_scope(std::nullopt);
  EXPECT_EQ(fixture_digest(storage::StorageRoot::active_account(m_sessions), "meeting-0").error().message,
            "workflows_fixture_not_owned");
}

}  // namespace
}  // namespace quorvil::selfcheck::session_workflows
