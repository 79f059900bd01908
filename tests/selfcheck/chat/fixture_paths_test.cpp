/*
 * Checks how paths and ids are turned into permission patterns and which folder layouts are
 * refused. The two pattern functions work on text alone; `build_files_permission` combines them
 * with a path answer (directory and worktree), the sessions root and the three fixture paths, and
 * yields an object that denies by default and allows the listed paths. That object is what the
 * agent configuration takes for its files agent. Refusals come back as codes, which the tables
 * compare as plain strings.
 */
#include "selfcheck/chat/fixture_paths.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quorvil::selfcheck::chat {
namespace {

namespace fs = std::filesystem;
using Json = core::Json;

// Holds a space and non-ASCII characters, both of which must come through patterns and JSON keys
// unchanged.
constexpr const char* kName = "UI attachment 预算.txt";

// Folds the value and the error message into one string, so a table row can expect either in the
// same column.
std::string code_of(const core::Result<std::string>& result) { return result ? *result : result.error().message; }

TEST(PermissionPatternTest, KeepsPlainPathsAndRefusesWildcardsAndDotSegments) {
  struct Case {
    std::string path;
    std::string pattern;
  };
  // The `\\?\` prefix is stripped and backslashes become slashes; the prefix alone leaves nothing
  // and is refused like an empty path. Only whole segments `.` and `..` are refused, so `.hidden`
  // and `..x` pass, and a doubled slash is kept. The NUL case passes its length of 14 because a
  // plain literal would end at the NUL, and `\xff` is not valid UTF-8.
  const std::vector<Case> cases = {
      {"\\\\?\\C:\\data\\file.txt", "C:/data/file.txt"},
      {"\\\\?\\", "fixture_path_invalid"},
      {"", "fixture_path_invalid"},
      {"/check//inputs", "/check//inputs"},
      {"/check/./inputs", "fixture_path_invalid"},
      {"/check/../inputs", "fixture_path_invalid"},
      {"/check/..", "fixture_path_invalid"},
      {"/check/.hidden/..x", "/check/.hidden/..x"},
      {"/check/in*puts", "fixture_path_invalid"},
      {"/check/inputs?", "fixture_path_invalid"},
      {"/check/in\nputs", "fixture_path_invalid"},
      {"/check/in\rputs", "fixture_path_invalid"},
      {std::string("/check/in\0puts", 14), "fixture_path_invalid"},
      {"/check/\xff", "fixture_path_invalid"},
      {std::string("/check/inputs/") + kName, std::string("/check/inputs/") + kName},
  };
  for (const Case& c : cases) EXPECT_EQ(code_of(permission_pattern(c.path)), c.pattern) << c.path;
}

TEST(WorktreeRelativePatternTest, AnswersOnlyPathsStrictlyBelowTheWorktree) {
  struct Case {
    std::string worktree;
    std::string path;
    std::string pattern;
  };
  // The comparison goes by path segment: `/checker` begins with the text `/check` but is not below
  // it. Equal paths are refused too, as no relative part would remain. A dot segment gets the
  // worktree code, whereas a wildcard below the worktree gets the path code.
  const std::vector<Case> cases = {
      {"/check", "/check/sessions/a", "sessions/a"},
      {"/", "/check/sessions/a", "check/sessions/a"},
      {"/check", "/check", "fixture_worktree_invalid"},
      {"/check/sessions", "/check/sessions", "fixture_worktree_invalid"},
      {"/check", "/other/sessions", "fixture_worktree_invalid"},
      {"/check", "/checker/sessions", "fixture_worktree_invalid"},
      {"/check", "/check/sessions/../a", "fixture_worktree_invalid"},
      {"/check", "/check/./a", "fixture_worktree_invalid"},
      {"/check", "/check/a*", "fixture_path_invalid"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code_of(worktree_relative_pattern(c.worktree, c.path)), c.pattern) << c.worktree << " " << c.path;
  }
}

TEST(FixtureIdentifierTest, BoundsTheLengthAndTheBytes) {
  // The two predicates differ on the empty string: an identifier may be empty, an id may not. An
  // id holds 1 to 199 bytes of ASCII letters, digits, `_` and `-`.
  EXPECT_TRUE(is_fixture_identifier(""));
  EXPECT_FALSE(is_fixture_id(""));
  EXPECT_TRUE(is_fixture_id(std::string(199, 'a')));
  EXPECT_FALSE(is_fixture_id(std::string(200, 'a')));
  EXPECT_TRUE(is_fixture_id("Meeting_2026-12-28"));
  for (std::string id : {"a.b", "a b", "a/b", "预算"}) EXPECT_FALSE(is_fixture_id(id)) << id;
}

// Lays out a sessions root with one meeting and an inputs folder beside it. Only folders are
// created; the attachment and the working copy are paths without a file behind them, so the
// permission does not depend on their existence.
class FilesPermissionTest : public ::testing::Test {
 protected:
  FilesPermissionTest() {
    // Directories are compared in canonical form, so a temporary folder reached through a link
    // would otherwise not match the expected strings.
    root = fs::canonical(dir.path());
    sessions = root / "sessions";
    session = sessions / "meeting-1";
    fs::create_directories(session / "output");
    fs::create_directories(session / "backup");
    fs::create_directories(root / "inputs");
    files = {root / "inputs" / kName, session / "output" / kName, session / "backup"};
  }

  Json answer(const fs::path& directory, const fs::path& worktree) const {
    return Json{{"directory", directory.string()}, {"worktree", worktree.string()}};
  }

  // Hides the function of the same name for string results; here a success is just "ok", since the
  // table below lists refusals only.
  std::string code_of(const core::Result<Json>& result) const {
    return result ? std::string("ok") : result.error().message;
  }

  testing::TempDir dir;
  fs::path root, sessions, session;
  FixtureFiles files;
};

TEST_F(FilesPermissionTest, AllowsTheFixtureFilesAndDeniesTheRestInSortedOrder) {
  auto permission = build_files_permission(answer(sessions, root), sessions, files);
  ASSERT_TRUE(permission) << permission.error().message;
  const std::string a = files.attachment.string(), w = files.working_copy.string();
  const std::string b = files.backup_folder.string(), f = (files.backup_folder / kName).string();
  // Compared as dumped text, so the key order counts: `*` comes first, then the paths in byte
  // order. The `edit` patterns are relative to the worktree, while the other sections use absolute
  // paths. The backup folder and the copy in it appear under `read` alone, so they can be read but
  // not written.
  const std::string expected =
      R"({"*":"deny",)"
      R"("edit":{"*":"deny","inputs/UI attachment 预算.txt":"allow","sessions/meeting-1/output/UI attachment 预算.txt":"allow"},)"
      R"("external_directory":{"*":"deny",")" + (root / "inputs").string() + R"(":"allow",")" +
      (root / "inputs").string() + R"(/*":"allow",")" + (session / "output").string() + R"(":"allow",")" +
      (session / "output").string() + R"(/*":"allow"},)"
      R"("read":{"*":"deny",")" + a + R"(":"allow",")" + b + R"(":"allow",")" + f + R"(":"allow",")" + w +
      R"(":"allow"},)"
      R"("write":{"*":"deny",")" + a + R"(":"allow",")" + w + R"(":"allow"}})";
  EXPECT_EQ(permission->dump(), expected);
}

TEST_F(FilesPermissionTest, FilesInOneFolderShareTheirFolderEntries) {
  files.attachment = files.working_copy;
  auto permission = build_files_permission(answer(sessions, root), sessions, files);
  ASSERT_TRUE(permission) << permission.error().message;
  const Json& external = (*permission)["external_directory"];
  EXPECT_EQ(external.size(), 3u);
  EXPECT_EQ(external[(session / "output").string() + "/*"], "allow");
}

TEST_F(FilesPermissionTest, ALinkedDirectoryIsComparedInItsCanonicalForm) {
  // `linked` differs from the sessions root as text but resolves to it, so the answer is accepted
  // and the directory returned is the target, not the link.
  fs::create_directory_symlink(sessions, root / "linked");
  EXPECT_TRUE(build_files_permission(answer(root / "linked", root), sessions, files));
  EXPECT_EQ(path_info_directory(answer(root / "linked", root), "directory"), sessions);
}

TEST_F(FilesPermissionTest, RefusesEachBrokenRuleWithItsCode) {
  struct Case {
    std::string name;
    Json answer;
    FixtureFiles files;
    std::string code;
  };
  const fs::path other = root / "inputs";
  // Each copy has one path changed from the valid set, so a refusal can be traced to that path.
  FixtureFiles renamed = files, elsewhere = files, outside = files, misplaced = files, wild = files;
  FixtureFiles foreign = files, unlisted = files;
  renamed.working_copy = session / "output" / "other.txt";
  elsewhere.working_copy = session / "outputs" / kName;
  // Keeps the folder name `output` and the right file name, so the refusal can only come from
  // lying outside the sessions root.
  outside.working_copy = root / "inputs" / "output" / kName;
  misplaced.backup_folder = session / "output";
  wild.attachment = root / "inputs" / "a*.txt";
  foreign.attachment = "/elsewhere/inputs/file.txt";
  // Still below the sessions root, but in another meeting than the working copy, which shows that
  // being under the root is not enough.
  unlisted.backup_folder = sessions / "meeting-2" / "backup";
  // The worktree has to lie strictly above the sessions root: the same folder and one below it are
  // both refused. A directory that is relative, absent, not on disk or simply a different folder
  // shares one code, as does an answer that is no object.
  const std::vector<Case> cases = {
      {"directory elsewhere", answer(other, root), files, "fixture_directory_invalid"},
      {"relative directory", Json{{"directory", "sessions"}, {"worktree", root.string()}}, files,
       "fixture_directory_invalid"},
      {"no directory", Json{{"worktree", root.string()}}, files, "fixture_directory_invalid"},
      {"no object", Json::array(), files, "fixture_directory_invalid"},
      {"missing directory", answer(root / "gone", root), files, "fixture_directory_invalid"},
      {"no worktree", Json{{"directory", sessions.string()}}, files, "fixture_worktree_invalid"},
      {"worktree is the sessions root", answer(sessions, sessions), files, "fixture_worktree_invalid"},
      {"worktree below the sessions root", answer(sessions, session), files, "fixture_worktree_invalid"},
      {"working copy outside", answer(sessions, root), outside, "fixture_output_outside_scope"},
      {"working copy renamed", answer(sessions, root), renamed, "fixture_output_invalid"},
      {"working copy in another folder", answer(sessions, root), elsewhere, "fixture_output_invalid"},
      {"backup in the output", answer(sessions, root), misplaced, "fixture_backup_outside_session"},
      {"backup of another meeting", answer(sessions, root), unlisted, "fixture_backup_outside_session"},
      {"attachment with a wildcard", answer(sessions, root), wild, "fixture_path_invalid"},
      {"attachment outside the worktree", answer(sessions, root), foreign, "fixture_worktree_invalid"},
  };
  for (const Case& c : cases) EXPECT_EQ(code_of(build_files_permission(c.answer, sessions, c.files)), c.code) << c.name;
}

TEST(MountedUiAgentConfigTest, HoldsTheToolFreeChatAgentAndTheFilesAgent) {
  // Given the all-deny permission, the files agent has three tools switched on and still no path
  // it may use; access comes only from a built permission. The chat agent has its tools switched
  // off as well.
  const Json config = build_mounted_ui_agent_config(all_deny_files_permission());
  const std::string deny_all = R"({"*":"deny","edit":{"*":"deny"},"external_directory":{"*":"deny"},)"
                               R"("read":{"*":"deny"},"write":{"*":"deny"}})";
  EXPECT_EQ(config.dump(),
            R"({"agent":{"quorvil-mounted-ui-chat":{"hidden":true,"mode":"primary","options":{},)"
            R"("permission":{"*":"deny"},"tools":{"*":false}},)"
            R"("quorvil-mounted-ui-files":{"hidden":true,"mode":"primary","options":{},"permission":)" +
                deny_all + R"(,"tools":{"*":false,"apply_patch":true,"read":true,"write":true}}}})");
}

}  // namespace
}  // namespace quorvil::selfcheck::chat
