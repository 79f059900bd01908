// Whole new file contents in a skill answer: which answers hold them, which files they may
// write, the backups, and every file put back when a write fails; the duration's debug form.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <span>

#include "core/base64.h"
#include "storage/file_system_seam.h"
#include "support/refused_rename.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "todo_commands/skill_executor.h"

namespace quorvil::todo_commands {
namespace {

namespace fs = std::filesystem;

// The encoder takes bytes, so the characters are viewed as std::uint8_t through a span with the
// text's own length; no terminator is needed or encoded.
std::string b64(std::string_view text) {
  return core::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Gives each test three known files and a backup directory of its own. QUORVIL_BACKUP_DIR points
// inside the temp directory, so backups() counts what this test caused and nothing else. The
// backup directory is not created here; a test that backs up nothing leaves it absent.
class SkillAnswerFilesTest : public ::testing::Test {
 protected:
  SkillAnswerFilesTest() : m_env("QUORVIL_BACKUP_DIR", (m_dir.path() / "backups").string()) {
    testing::write_file(m_dir.path() / "a.txt", "alpha");
    testing::write_file(m_dir.path() / "b.txt", "beta");
    testing::write_file(m_dir.path() / "other.txt", "other");
  }
  // The directory is made canonical, not the file, so the name need not exist. This matters when
  // the temp directory itself lies behind a link: the paths in answers and error texts are
  // canonical.
  std::string at(const char* name) const { return (fs::canonical(m_dir.path()) / name).string(); }
  std::string read(const char* name) const { return testing::read_file(m_dir.path() / name); }
  // The path goes into the JSON without escaping, so it must hold no quotes or backslashes.
  std::string entry(const std::string& path, std::string_view text) const {
    return R"({"path":")" + path + R"(","contentBase64":")" + b64(text) + R"("})";
  }
  // A missing directory is an ordinary result here: the iterator reports through ec instead of
  // throwing, and the count is 0.
  std::size_t backups() const {
    std::error_code ec;
    auto count = std::distance(fs::directory_iterator(m_dir.path() / "backups", ec), fs::directory_iterator());
    return ec ? 0 : static_cast<std::size_t>(count);
  }

  // Must stay ahead of m_env, whose initializer reads m_dir.path(); members are built in
  // declaration order.
  testing::TempDir m_dir;
  testing::ScopedEnv m_env;
};

TEST_F(SkillAnswerFilesTest, AnswersAndTheFilesAfterThem) {
  // The target b.txt is named through a link-free detour: the comparison is on canonical paths.
  const std::vector<std::string> targets{at("a.txt"), (m_dir.path() / "." / "b.txt").string()};
  const std::string a = entry(at("a.txt"), "ALPHA");
  // The mixed case lists a.txt, which is allowed, before other.txt, which is not. It expects
  // "alpha" and 0 backups, so every path has to be checked before the first file is touched.
  const struct {
    const char* label;
    std::string answer;
    std::string result;  // "none", the error's text, or the files written by name, ","-joined
    std::string a, b;
    std::size_t backups;
  } cases[] = {
      {"bare object", R"({"modifiedFiles":[)" + a + "]}", "a.txt", "ALPHA", "beta", 1},
      {"fenced block", "```json\n{\"modifiedFiles\":[" + a + "]}\n```", "a.txt", "ALPHA", "beta", 1},
      {"inside prose", "Done:\n{\"modifiedFiles\":[" + a + "," + entry(at("b.txt"), "B") + "]}\nBye.", "a.txt,b.txt",
       "ALPHA", "B", 2},
      {"not a target stops before any write",
       R"({"modifiedFiles":[)" + a + "," + entry(at("other.txt"), "x") + "]}",
       "Invalid input: modified file not in allowed targets: " + at("other.txt"), "alpha", "beta", 0},
      {"empty list", R"({"modifiedFiles":[]})", "none", "alpha", "beta", 0},
      {"not Base64", R"({"modifiedFiles":[{"path":")" + at("a.txt") + R"(","contentBase64":"@@"}]})", "none", "alpha",
       "beta", 0},
      {"an entry without contents", R"({"modifiedFiles":[{"path":")" + at("a.txt") + R"("}]})", "none", "alpha", "beta",
       0},
      {"no JSON", "I changed nothing.", "none", "alpha", "beta", 0},
      {"an edit plan", R"({"targets":[]})", "none", "alpha", "beta", 0},
  };
  for (const auto& c : cases) {
    testing::write_file(m_dir.path() / "a.txt", "alpha");
    testing::write_file(m_dir.path() / "b.txt", "beta");
    // Backups of the previous case would otherwise add to this one's count.
    fs::remove_all(m_dir.path() / "backups");
    auto got = apply_modified_files(c.answer, targets);
    std::string result = "none";
    // Three outcomes are told apart: an empty optional means the answer holds no usable file
    // contents, a held error means it was refused, and a held list names the files written.
    if (got && !*got) result = got->error().message();
    if (got && *got) {
      result.clear();
      for (const std::string& file : **got) result += (result.empty() ? "" : ",") + fs::path(file).filename().string();
    }
    EXPECT_EQ(result, c.result) << c.label;
    EXPECT_EQ(read("a.txt"), c.a) << c.label;
    EXPECT_EQ(read("b.txt"), c.b) << c.label;
    EXPECT_EQ(read("other.txt"), "other") << c.label;
    EXPECT_EQ(backups(), c.backups) << c.label;
  }
}

TEST_F(SkillAnswerFilesTest, AFailedWriteRestoresEveryFileOfTheAnswer) {
  ::chmod(at("a.txt").c_str(), 0640);
  // The second file's replacement is refused once: both files come back from their backups.
  testing::RefusedRenameOnce refusing("b.txt");
  storage::ScopedFileSystemSeam seam(refusing);
  auto got = apply_modified_files(R"({"modifiedFiles":[)" + entry(at("a.txt"), "A") + "," + entry(at("b.txt"), "B") + "]}",
                                  {at("a.txt"), at("b.txt")});
  // The answer counts as one with files, so the optional is filled, and the failure is the error
  // inside it.
  ASSERT_TRUE(got && !*got);
  EXPECT_EQ(got->error().message(), "IO error: write error: No space left on device");
  EXPECT_EQ(read("a.txt"), "alpha");
  EXPECT_EQ(read("b.txt"), "beta");
  // The mode set before the call has to survive the restore as well as the bytes; 0640 is checked
  // over all permission bits.
  EXPECT_EQ(fs::status(at("a.txt")).permissions() & fs::perms::all, fs::perms(0640));
  // Backups stay in place after the restore. a.txt is kept as a_v1_backup.txt, the suffix going
  // before the extension.
  EXPECT_EQ(read("backups/a_v1_backup.txt"), "alpha");
  // Two, although b.txt was never replaced: its backup is taken before its write is tried.
  EXPECT_EQ(backups(), 2u);
}

TEST(SkillDurationDebugFormTest, AsTheLimitIsWritten) {
  using namespace std::chrono_literals;
  // The largest unit giving at least 1 is used, with trailing zeros dropped: 1500ms is 1.5s, 250ms
  // stays in milliseconds, and 2001900us is 2.0019s. Zero falls to the smallest unit, 0ns.
  const struct {
    std::chrono::nanoseconds duration;
    const char* text;
  } cases[] = {{300s, "300s"}, {1500ms, "1.5s"}, {250ms, "250ms"}, {2001900us, "2.0019s"},
               {12500ns, "12.5\u00b5s"}, {7ns, "7ns"}, {0ns, "0ns"}};
  for (const auto& c : cases) EXPECT_EQ(duration_debug_form(c.duration), c.text);
}

}  // namespace
}  // namespace quorvil::todo_commands
