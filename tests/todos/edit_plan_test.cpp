// Edit plans: how a plan is found in an answer, and the files byte for byte after each plan,
// with the backups it leaves and the restore after a failed write.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "storage/file_system_seam.h"
#include "support/scoped_cwd.h"
#include "support/refused_rename.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "todos/edit_plan.h"

namespace quorvil::todos {
namespace {

namespace fs = std::filesystem;

// Passing {} for from or to gives an empty optional, which the table keeps apart from an empty
// string: "append without text" has no to at all, while "empty replacement refused" passes "".
EditOperation op(std::string name, std::optional<std::string> from, std::optional<std::string> to) {
  return {std::move(name), std::move(from), std::move(to)};
}

// Gives a test its own folder as working directory and as the place for backups, so a target can
// be named relatively, as "a.txt", while the allowed files are given as absolute paths.
class EditPlanTest : public ::testing::Test {
 protected:
  // The backups folder is named here but not created, so its later presence comes from the plan
  // under test. The second a.txt, under sub, has the same file name as the first, so a check by
  // bare name would confuse the two.
  EditPlanTest() : m_cwd(m_dir.path()), m_env("QUORVIL_BACKUP_DIR", (m_dir.path() / "backups").string()) {
    testing::write_file(m_dir.path() / "a.txt", "one two one one");
    testing::write_file(m_dir.path() / "b.txt", "bee");
    testing::write_file(m_dir.path() / "sub" / "a.txt", "elsewhere");
  }
  // Only the folder is made canonical and the name is appended as it stands, so the named file
  // need not exist. If the temporary folder is reached through a symbolic link, the result differs
  // from m_dir.path().
  std::string at(const char* name) const { return (fs::canonical(m_dir.path()) / name).string(); }
  std::string read(const char* name) const { return testing::read_file(m_dir.path() / name); }
  // Before the first backup the folder is missing: the iterator then sets ec instead of throwing,
  // and the count is 0. Every directory entry counts, so a stray temporary file left beside the
  // backups would also fail a test that expects an exact number.
  std::size_t backups() const {
    std::error_code ec;
    auto count = std::distance(fs::directory_iterator(m_dir.path() / "backups", ec), fs::directory_iterator());
    return ec ? 0 : static_cast<std::size_t>(count);
  }

 private:
  // Declaration order matters: the folder must exist before m_cwd and m_env use its path, and
  // since members are destroyed in reverse, it outlives both of them.
  testing::TempDir m_dir;
  testing::ScopedCwd m_cwd;
  testing::ScopedEnv m_env;
};

// Operations of one target build on each other and end in one write: "one two one one" becomes "1
// two 1 1", then "1 two 1 1!", then "> 1 two 1 1!", with a single backup. A refused operation
// leaves both the file and the backup count untouched.
TEST_F(EditPlanTest, FilesAfterEachPlan) {
  const struct {
    const char* label;
    std::vector<EditTarget> targets;
    bool allow_files;  // the allowed files are a.txt and b.txt; else none
    std::string result;  // the error's text, or the written files joined by ","
    std::string a, b;
    // Entries expected in the case's own backup folder. In "second target fails" it is 1: a.txt
    // was already written, and b.txt fails on its missing pattern before a backup of it is made.
    std::size_t backups;
  } cases[] = {
      {"no targets", {}, true, "Invalid input: edit plan has no targets", "one two one one", "bee", 0},
      {"three operations, one write",
       {{"a.txt", {op("replace_text", "one", "1"), op("append_text", {}, "!"), op("prepend_text", {}, "> ")}}},
       true, "a", "> 1 two 1 1!", "bee", 1},
      {"empty replacement refused", {{"a.txt", {op("replace_text", "one", "")}}}, true,
       "Invalid input: replace_text requires non-empty from/to", "one two one one", "bee", 0},
      {"pattern missing", {{"a.txt", {op("replace_text", "zzz", "y")}}}, true,
       "Invalid input: replace_text did not find pattern: zzz", "one two one one", "bee", 0},
      {"unknown operation", {{"a.txt", {op("Replace_text", "one", "y")}}}, true,
       "Invalid input: unsupported edit operation: Replace_text", "one two one one", "bee", 0},
      {"append without text", {{"b.txt", {op("append_text", {}, {})}}}, true,
       "Invalid input: append_text requires non-empty to", "one two one one", "bee", 0},
      {"relative to the working folder", {{"sub/../b.txt", {op("append_text", {}, "s")}}}, true, "b", "one two one one",
       "bees", 1},
      {"not an allowed file", {{"sub/a.txt", {op("append_text", {}, "x")}}}, true,
       "Invalid input: target not in allowed files: sub/a.txt", "one two one one", "bee", 0},
      {"second target fails: the first stays written",
       {{"a.txt", {op("append_text", {}, ".")}}, {"b.txt", {op("replace_text", "x", "y")}}}, true,
       "Invalid input: replace_text did not find pattern: x", "one two one one.", "bee", 1},
      {"missing file", {{"c.txt", {op("append_text", {}, ".")}}}, true,
       "IO error: path error: No such file or directory", "one two one one", "bee", 0},
      {"no allowed files: under the working folder", {{"sub/a.txt", {op("prepend_text", {}, "x")}}}, false, "sub/a.txt",
       "one two one one", "bee", 1},
      {"no allowed files: outside refused", {{"/etc/hostname", {op("append_text", {}, "x")}}}, false,
       "Invalid input: target must be under workspace: /etc/hostname", "one two one one", "bee", 0},
  };
  for (const auto& c : cases) {
    testing::TempDir fresh;  // every case starts from the same files
    // Replaces the fixture's working folder and backup folder for one turn of the loop, so neither
    // files nor version numbers carry over from the case before.
    testing::ScopedCwd cwd(fresh.path());
    testing::ScopedEnv env("QUORVIL_BACKUP_DIR", (fresh.path() / "backups").string());
    testing::write_file(fresh.path() / "a.txt", "one two one one");
    testing::write_file(fresh.path() / "b.txt", "bee");
    testing::write_file(fresh.path() / "sub" / "a.txt", "elsewhere");
    const fs::path root = fs::canonical(fresh.path());
    // Left empty when allow_files is false. An empty list switches the rule from "is it listed" to
    // "is it under the working folder", which is why sub/a.txt passes there but is refused when
    // the list is given.
    std::vector<std::string> allowed;
    if (c.allow_files) allowed = {(root / "a.txt").string(), (root / "b.txt").string()};
    auto got = apply_edit_plan(c.targets, allowed);
    std::string result;
    if (!got) {
      result = got.error().message();
    } else {
      for (const std::string& file : *got) result += (result.empty() ? "" : ",") + fs::relative(file, root).string();
      // Shortens a lone a.txt or b.txt to its letter, as the table writes it. "sub/../b.txt" comes
      // back as b.txt and so reads "b", while "sub/a.txt" keeps its full relative path.
      if (result == "a.txt" || result == "b.txt") result = result.substr(0, 1);
    }
    EXPECT_EQ(result, c.result) << c.label;
    EXPECT_EQ(testing::read_file(root / "a.txt"), c.a) << c.label;
    EXPECT_EQ(testing::read_file(root / "b.txt"), c.b) << c.label;
    std::error_code ec;
    auto count = std::distance(fs::directory_iterator(root / "backups", ec), fs::directory_iterator());
    EXPECT_EQ(ec ? 0u : static_cast<std::size_t>(count), c.backups) << c.label;
  }
}

// A list whose entries do not exist is not the same as an empty list: a.txt lies under the working
// folder, yet it is refused instead of falling back to the folder rule.
TEST_F(EditPlanTest, NoAllowedFileResolvesRefusesEveryTarget) {
  auto got = apply_edit_plan({{"a.txt", {op("append_text", {}, "x")}}}, {"/nowhere/a.txt"});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "Invalid input: target not in allowed files: a.txt");
}

// A backup holds the text from just before its plan: v1 is the starting text, v2 already has the
// "1" of the first plan, and the file itself ends in "12". The second plan must take a new number,
// or the oldest text would be lost.
TEST_F(EditPlanTest, BackupsAreWholeVersionedCopies) {
  ASSERT_TRUE(apply_edit_plan({{"a.txt", {op("append_text", {}, "1")}}}, {at("a.txt")}));
  ASSERT_TRUE(apply_edit_plan({{"a.txt", {op("append_text", {}, "2")}}}, {at("a.txt")}));
  EXPECT_EQ(read("backups/a_v1_backup.txt"), "one two one one");
  EXPECT_EQ(read("backups/a_v2_backup.txt"), "one two one one1");
  EXPECT_EQ(read("a.txt"), "one two one one12");
  EXPECT_EQ(backups(), 2u);
}

TEST_F(EditPlanTest, FailedWriteRestoresEveryTarget) {
  ::chmod(at("a.txt").c_str(), 0640);
  // The second file's replacement is refused once: both files come back from their backups.
  testing::RefusedRenameOnce refusing("b.txt");
  // Must be in place before the plan runs, and is declared after refusing so that it is gone
  // before the object it refers to.
  storage::ScopedFileSystemSeam seam(refusing);
  auto got = apply_edit_plan({{"a.txt", {op("append_text", {}, "A")}}, {"b.txt", {op("append_text", {}, "B")}}},
                             {at("a.txt"), at("b.txt")});
  ASSERT_FALSE(got);
  // The caller sees the write's own error, although a restore ran after it.
  EXPECT_EQ(got.error().message(), "IO error: write error: No space left on device");
  EXPECT_EQ(read("a.txt"), "one two one one");
  EXPECT_EQ(read("b.txt"), "bee");
  EXPECT_EQ(fs::status(at("a.txt")).permissions() & fs::perms::all, fs::perms(0640));
  // Restoring does not use up the backups: both copies remain in the folder.
  EXPECT_EQ(backups(), 2u);
}

// Matches are taken from the left and do not overlap, and inserted text is not searched again: in
// "aaa" the pattern "aa" matches once, giving "bbbb" plus the remaining "a". The other rows put
// matches at the start, the end and both ends, with replacements that grow, shrink or keep the
// length.
TEST_F(EditPlanTest, ReplacementsLongerShorterAndOfTheSameLength) {
  const struct {
    const char* text;
    const char* from;
    const char* to;
    const char* after;
  } cases[] = {
      {"a-b-a", "a", "xyz", "xyz-b-xyz"},         {"xyz-b-xyz", "xyz", "a", "a-b-a"},
      {"one two one", "one", "1!1", "1!1 two 1!1"}, {"aaaa", "aa", "b", "bb"},
      {"aaa", "aa", "bbbb", "bbbba"},               {"head body", "head", "top", "top body"},
      {"body tail", "tail", "end of it", "body end of it"},
  };
  // The cases share one folder, so backups pile up from row to row; they are not counted here.
  for (const auto& c : cases) {
    testing::write_file(at("a.txt"), c.text);
    auto got = apply_edit_plan({{"a.txt", {op("replace_text", c.from, c.to)}}}, {at("a.txt")});
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(read("a.txt"), c.after) << c.text << " " << c.from << " -> " << c.to;
  }
}

// A plan is found bare, inside a code fence or between sentences, and unknown keys such as
// riskLevel do not spoil it. An empty target list still parses; it is apply_edit_plan that refuses
// it. A target without operations, or an operation without op, makes the whole answer count as no
// plan.
TEST(EditPlanParseTest, PlansInAnswers) {
  const std::string plan = R"({"targets":[{"file":"a.txt","operations":[{"op":"append_text","to":"x","from":null}]}]})";
  const struct {
    std::string answer;
    bool found;
  } cases[] = {
      {plan, true},
      {"  ```json\n" + plan + "\n```  ", true},
      {"Here is the plan:\n" + plan + "\nDone.", true},
      {R"({"targets":[],"riskLevel":"low","rollback":null})", true},
      {"", false},
      {"no plan at all", false},
      {R"({"targets":[{"file":"a","operations":[],"file":"b"}]})", false},  // a key given twice
      {R"({"targets":[{"file":"a"}]})", false},
      {R"({"targets":[{"file":"a","operations":[{"to":"x"}]}]})", false},
      {"} targets {", false},  // the last closing bracket lies before the first opening one
  };
  for (const auto& c : cases) EXPECT_EQ(parse_edit_plan(c.answer).has_value(), c.found) << c.answer;
  auto parsed = parse_edit_plan(plan);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->targets.size(), 1u);
  EXPECT_EQ(parsed->targets[0].file, "a.txt");
  EXPECT_EQ(parsed->targets[0].operations[0].to, "x");
  // An explicit null in the JSON reads as no value, not as an empty string.
  EXPECT_EQ(parsed->targets[0].operations[0].from, std::nullopt);
}

}  // namespace
}  // namespace quorvil::todos
