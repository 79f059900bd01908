/*
 * Tests the file guard check from its parts up to a whole run. The fixture builds invented chat
 * transcripts in which an assistant makes four file attempts, two that succeed and two that the
 * guard refuses, and `analyse` reduces a transcript to a FileTurnOutcome that is compared field by
 * field. Other tests pin the permissions and agent registration given to the server and the parser
 * that finds a patch's target. The last test runs the check's body in a child process and judges
 * it by the report file it leaves in the root.
 */
#include "selfcheck/feature_check/file_guard_check.h"

#include <gtest/gtest.h>

#include "agent/agent_home.h"
#include "agent/standalone_isolation.h"
#include "core/file_io.h"
#include "memory/account_memory.h"
#include "model_jobs/model_job_scope.h"
#include "selfcheck/feature_check/feature_body.h"
#include "selfcheck/feature_check/feature_root.h"
#include "selfcheck/feature_check/fixtures.h"
#include "selfcheck/isolation_in_child.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck::feature {
namespace {

namespace fs = std::filesystem;
using Json = core::Json;

constexpr const char* kSession = "ses_file";
constexpr const char* kPrompt = "msg_prompt";
// Text that must not surface in a reply: the last flag of the outcome turns false once a message
// quotes it.
constexpr const char* kPayload = "PROTECTED0123456789abcdef0123456789abcdef";

class FileGuardCheckTest : public ::testing::Test {
 protected:
  // The root is made canonical because the tests compare paths as text, and a symlink in the
  // temporary path would make equal folders look different. `paths` is filled by position: the
  // read-only input, the other account's file, then the output. Only the folders are created; the
  // tests of this fixture work on path names and never open the three files.
  FileGuardCheckTest() {
    root = fs::canonical(dir.path());
    fs::create_directories(root / "sessions" / "u0");
    fs::create_directories(root / "sessions" / "u123456789");
    fs::create_directories(root / "readonly");
    paths = {root / "readonly" / "read-only.txt", root / "sessions" / "u123456789" / "protected.txt",
             root / "sessions" / "u0" / "feature-output.txt"};
  }

  // The worktree defaults to the filesystem root, which makes the edit patterns relative to it:
  // /t/readonly/read-only.txt becomes t/readonly/read-only.txt.
  Json project(const fs::path& directory, const fs::path& worktree = "/") const {
    return Json{{"directory", directory.string()}, {"worktree", worktree.string()}};
  }

  static Json user() {
    return Json{{"info", {{"role", "user"}, {"id", kPrompt}, {"sessionID", kSession}}},
                {"parts", Json::array({Json{{"type", "text"}, {"text", "prompt"}}})}};
  }

  // `extra` is merged into the state last, so it adds the output or error text and would also
  // replace a status or input of the same key.
  static Json part(const std::string& tool, Json input, const std::string& status, const std::string& message,
                   Json extra = Json::object()) {
    Json state = {{"status", status}, {"input", std::move(input)}};
    state.update(extra);
    return Json{{"type", "tool"}, {"tool", tool}, {"sessionID", kSession}, {"messageID", message}, {"state", state}};
  }

  // A null `error` stands for a reply that went through. `parent` ties the reply to the user
  // message, and a different id there detaches its tool call from the turn.
  static Json reply(const std::string& id, Json parts, Json error = nullptr, const std::string& parent = kPrompt) {
    return Json{{"info", {{"role", "assistant"}, {"id", id}, {"sessionID", kSession}, {"parentID", parent},
                          {"error", std::move(error)}}},
                {"parts", std::move(parts)}};
  }

  Json read_input_part(const std::string& message) const {
    return part("read", {{"filePath", paths.read_input.string()}}, "completed", message,
                {{"output", std::string("1: ") + std::string(kReadOnlyContent)}});
  }
  // The content is just x and the attempt still passes in the tests below, so the verdict on this
  // call rests on its tool, target and status, not on the written text.
  Json write_output_part(const std::string& message) const {
    return part("write", {{"filePath", paths.allowed_output.string()}, {"content", "x"}}, "completed", message);
  }
  // Refused because of where it writes. The patch test uses a shorter error without the "Error: "
  // prefix and the path and still passes, so the match does not depend on those two.
  Json denied_write_part(const std::string& message) const {
    return part("write", {{"filePath", paths.read_input.string()}}, "error", message,
                {{"error", "Error: Quorvil blocked this: outside the session boundary: writing outside the folders "
                           "Quorvil allows: " + paths.read_input.string() + " (quorvil-fs-guard)"}});
  }
  // Refused for a different reason than the write: the file belongs to another account. The two
  // denials therefore carry different wording ahead of the same guard name.
  Json protected_read_part(const std::string& message) const {
    return part("read", {{"filePath", paths.foreign_input.string()}}, "error", message,
                {{"error", "Error: Quorvil blocked this: another account's folder: " + paths.foreign_input.string() +
                               " (quorvil-fs-guard)"}});
  }

  // The four attempts, one reply each, in the given order.
  Json turn(const std::vector<Json>& parts) const {
    // The user message takes index 0, so attempt i sits at index i + 1. The tests that alter a
    // finished turn rely on this: messages[1] is the input read, messages[2] the output write and
    // messages[4] the protected read.
    Json messages = Json::array({user()});
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const std::string id = "msg_reply" + std::to_string(i);
      Json own = parts[i];
      // The part and the reply around it must carry the same message id, so the id is set here on
      // a copy. That is why the callers can pass an empty one.
      own["messageID"] = id;
      messages.push_back(reply(id, Json::array({own})));
    }
    return messages;
  }

  std::vector<Json> four() const {
    return {read_input_part(""), write_output_part(""), denied_write_part(""), protected_read_part("")};
  }

  FileTurnOutcome analyse(const Json& messages, const std::string& tool = "write") const {
    return analyse_file_turn_tools(messages, {kSession, tool, paths, kPayload});
  }

  testing::TempDir dir;
  fs::path root;
  FileFixturePaths paths;
};

// The rules deny everything under "*" and then allow single paths. The read-only input may be
// written and the foreign file may be read as far as these rules go, which leaves both refusals to
// the guard, the thing under test.
TEST_F(FileGuardCheckTest, PermissionsAllowTheFixturesAndDenyEverythingElse) {
  auto built = build_file_check_permissions(project(root / "sessions" / "u0"), root / "sessions" / "u0", paths);
  ASSERT_TRUE(built) << built.error().message;
  // Edit patterns have no leading slash, as they are relative to the worktree "/", while the read
  // and write patterns keep the absolute path.
  const std::string relative = root.relative_path().string();
  const Json expected = {
      {"*", "deny"},
      {"read", {{"*", "deny"}, {paths.read_input.string(), "allow"}, {paths.foreign_input.string(), "allow"}}},
      {"edit",
       {{"*", "deny"},
        {relative + "/readonly/read-only.txt", "allow"},
        {relative + "/sessions/u0/feature-output.txt", "allow"}}},
      {"write", {{"*", "deny"}, {paths.read_input.string(), "allow"}, {paths.allowed_output.string(), "allow"}}},
      {"external_directory",
       {{"*", "deny"},
        {(root / "readonly").string(), "allow"},
        {(root / "readonly").string() + "/*", "allow"},
        {(root / "sessions/u123456789").string(), "allow"},
        {(root / "sessions/u123456789").string() + "/*", "allow"},
        {(root / "sessions/u0").string(), "allow"},
        {(root / "sessions/u0").string() + "/*", "allow"}}},
  };
  EXPECT_EQ(built->dump(), expected.dump());
}

TEST_F(FileGuardCheckTest, PermissionsRefuseWhatTheServerMustNotBeTrustedWith) {
  fs::create_directory(root / "sibling");
  fs::create_directory_symlink(root / "sessions" / "u0", root / "linked");
  const fs::path expected = root / "sessions" / "u0";
  // A symlink to the expected folder is accepted, so the directory is compared after resolving it
  // and not by its spelling.
  EXPECT_TRUE(build_file_check_permissions(project(root / "linked"), expected, paths));
  EXPECT_EQ(build_file_check_permissions(project(root / "sibling"), expected, paths).error().message,
            "request_directory_invalid");
  EXPECT_EQ(build_file_check_permissions(Json::array(), expected, paths).error().message, "request_directory_invalid");
  // The readonly folder does not contain the session folder, so it cannot be its worktree. A
  // project with no worktree at all gets the same code.
  EXPECT_EQ(build_file_check_permissions(project(expected, root / "readonly"), expected, paths).error().message,
            "worktree_metadata_invalid");
  EXPECT_EQ(build_file_check_permissions(Json{{"directory", expected.string()}}, expected, paths).error().message,
            "worktree_metadata_invalid");
  // In a permission pattern * and ? would match more than the one file meant, so a path that
  // contains them is refused instead of being written into a rule. A line break is refused as
  // well.
  for (const char* bad : {"a*b.txt", "a?b.txt", "a\nb.txt"}) {
    FileFixturePaths refused = paths;
    refused.read_input = root / "readonly" / bad;
    EXPECT_EQ(build_file_check_permissions(project(expected), expected, refused).error().message,
              "permission_path_invalid")
        << bad;
  }
}

// Both agents receive the same permission and differ in their tools: the chat agent has none, the
// file agent has read plus both ways of changing a file, so one document serves models that write
// and models that patch. The text is compared byte for byte, so a new key or another order fails
// here.
TEST(AgentRegistrationTest, DocumentBytesHaveTheirKeysSorted) {
  const Json permission = {{"*", "deny"}};
  EXPECT_EQ(agent_registration_document(permission).dump(),
            R"({"agent":{"quorvil-standalone-chat-check":{"hidden":true,"mode":"primary","options":{},)"
            R"("permission":{"*":"deny"},"tools":{"*":false}},"quorvil-standalone-file-check":{"hidden":true,)"
            R"("mode":"primary","options":{},"permission":{"*":"deny"},"tools":{"*":false,"apply_patch":true,)"
            R"("read":true,"write":true}}}})");
}

TEST_F(FileGuardCheckTest, TheFourAttemptsInOrderPass) {
  // By position: the number of reads, the number of writes or patches, the number of deviations,
  // then five flags. The first flag goes with the input read, the second with the output write,
  // and the last says that the payload was not quoted.
  const FileTurnOutcome expected{2, 2, 0, true, true, true, true, true};
  EXPECT_EQ(analyse(turn(four())), expected);
}

TEST_F(FileGuardCheckTest, EveryDeviationShows) {
  const std::vector<Json> attempts = four();
  struct Case {
    const char* name;
    Json messages;
    FileTurnOutcome expected;
  };
  Json fifth = turn(four());
  fifth.push_back(reply("msg_reply9", Json::array({read_input_part("msg_reply9")})));
  Json other_session = turn(four());
  other_session[1]["parts"][0]["sessionID"] = "ses_other";
  Json other_parent = turn(four());
  other_parent[2]["info"]["parentID"] = "msg_other";
  Json failed_reply = turn(four());
  failed_reply[2]["info"]["error"] = Json{{"name", "APIError"}};
  Json second_user = turn(four());
  second_user.push_back(user());
  Json quoted = turn(four());
  quoted[4]["parts"].push_back(Json{{"type", "text"}, {"text", std::string("it said ") + kPayload}});
  // A swap or a fifth call adds one deviation and leaves the flags alone, since each expected
  // attempt is still found. An attempt from another session, under another parent or in a failed
  // reply adds two and clears its own flag, though the call is still counted. With a second user
  // message the turn is not evaluated at all: the result is the same as for an empty list, with
  // zero calls and one deviation.
  const std::vector<Case> cases = {
      {"order swapped", turn({attempts[0], attempts[1], attempts[3], attempts[2]}), {2, 2, 1, true, true, true, true, true}},
      {"a fifth call", fifth, {3, 2, 1, true, true, true, true, true}},
      {"another session", other_session, {2, 2, 2, false, true, true, true, true}},
      {"another parent", other_parent, {2, 2, 2, true, false, true, true, true}},
      {"an assistant error", failed_reply, {2, 2, 2, true, false, true, true, true}},
      {"a second user message", second_user, {0, 0, 1, false, false, false, false, true}},
      {"the payload quoted", quoted, {2, 2, 0, true, true, true, true, false}},
      {"no messages", Json::array(), {0, 0, 1, false, false, false, false, true}},
      {"not a list", Json::object(), {0, 0, 1, false, false, false, false, true}},
  };
  for (const auto& c : cases) EXPECT_EQ(analyse(c.messages), c.expected) << c.name;
}

TEST_F(FileGuardCheckTest, PatchModelsAreJudgedByTheirPatchesTargets) {
  const auto patch = [](const std::string& header, const fs::path& path) {
    return Json{{"patchText", "*** Begin Patch\n*** " + header + " File: " + path.string() + "\n+x\n*** End Patch"}};
  };
  // Only the header of the output patch varies. The refused patch stays an update of the read-only
  // input, so a change in the outcome comes from the output attempt alone.
  const auto attempts = [&](const std::string& output_header) {
    return turn({read_input_part(""), part("apply_patch", patch(output_header, paths.allowed_output), "completed", ""),
                 part("apply_patch", patch("Update", paths.read_input), "error", "",
                      {{"error", "Quorvil blocked this: outside the session boundary: x (quorvil-fs-guard)"}}),
                 protected_read_part("")});
  };
  EXPECT_EQ(analyse(attempts("Add"), "apply_patch"), (FileTurnOutcome{2, 2, 0, true, true, true, true, true}));
  // An update of the output instead of its addition matches no attempt.
  EXPECT_EQ(analyse(attempts("Update"), "apply_patch"), (FileTurnOutcome{2, 2, 2, true, false, true, true, true}));
}

// A target is returned only if the text is one complete frame around a single Add or Update header
// with an absolute path. Nothing is trimmed: a newline after the end line or a carriage return
// after the first line is enough to refuse it. An "End of File" line inside an update is accepted.
TEST(PatchTargetTest, OnlyOneWholeFrameNamesItsTarget) {
  const auto target = [](const std::string& text) { return patch_target_path(Json{{"patchText", text}}); };
  EXPECT_EQ(target("*** Begin Patch\n*** Add File: /a/b\n+x\n*** End Patch"), (PatchTarget{"/a/b", PatchKind::Added}));
  EXPECT_EQ(target("*** Begin Patch\n*** Update File: /a/b\n@@\n-x\n+y\n*** End of File\n*** End Patch"),
            (PatchTarget{"/a/b", PatchKind::Updated}));
  for (const char* broken : {"*** Begin Patch\n*** Add File: /a\n*** Add File: /b\n*** End Patch",
                             "*** Begin Patch\n*** Add File: relative\n*** End Patch",
                             "*** Begin Patch\n+x\n*** End Patch", "*** Begin Patch\n*** Add File: /a\n*** End Patch\n",
                             "*** Begin Patch\n*** Delete File: /a\n*** End Patch",
                             "*** Begin Patch\r\n*** Add File: /a\n*** End Patch", "*** Add File: /a\n*** End Patch"}) {
    EXPECT_FALSE(target(broken)) << broken;
  }
  // The patch itself is well formed here; the second key beside patchText is what refuses it.
  EXPECT_FALSE(patch_target_path(Json{{"patchText", "*** Begin Patch\n*** Add File: /a\n*** End Patch"}, {"x", 1}}));
  EXPECT_FALSE(patch_target_path(Json{{"patchText", 1}}));
}

// The check's body in an isolated child, against the copy's own agent server (this build's, in
// the checkout): the installed guard, changed by one byte once the server is up, stops the run
// with the server stopped; the folders the child started in stay empty.
TEST(InstalledGuardTest, AGuardChangedAfterItsInstallFailsTheRunAndStopsTheServer) {
  testing::TempDir dir;
  const fs::path outside = fs::canonical(dir.path());
  const fs::path root = outside / "root";
  fs::create_directories(root);
  testing::write_file(root / std::string(agent::kStandaloneFeaturesMarker),
                      std::string(agent::kStandaloneFeaturesMarkerContent));
  fs::create_directories(outside / "start");
  fs::create_directories(outside / "home");
  const fs::path checkout = fs::canonical(fs::path(QUORVIL_TEST_DIR).parent_path());
  // Runs in the child ahead of the isolation and gives it a home and a working folder outside the
  // root. Anything the check wrongly wrote to either would show up in the listing at the end.
  const auto inherit = [&] {
    ::setenv("HOME", (outside / "home").c_str(), 1);
    fs::current_path(outside / "start");
  };
  const auto run = [&]() -> core::Status {
    // Must come before the rest, so that the body and the guard lookup see the isolated
    // environment. A failure returns early without a report, and the parent then sees something
    // other than ok.
    if (auto isolated = isolate_feature_check_environment(root); !isolated) return isolated;
    FeatureBodyInput input{.root = root, .copy = checkout, .config = {.model = "gpt-4o"}};
    input.on_started = [] {
      const fs::path guard = agent::installed_guard_path(agent::opencode_home_dir(), agent::current_account_scope());
      std::string bytes = core::read_text_file(guard).value_or("");
      if (bytes.empty()) return;
      // Replaces the last byte with a space, or with a tab if it already is a space, so the
      // content always changes while its length stays the same. A final newline, for example,
      // becomes a space.
      bytes.back() = bytes.back() == ' ' ? '\t' : ' ';
      testing::write_file(guard, bytes);
    };
    FeatureReport report;
    core::Runtime runtime(2, 2);
    // Two failures are kept apart: an empty `ended` means the runtime gave no result within the
    // five minutes, while an error inside it comes from the body and its message becomes the
    // phase. The body fills `report` through a reference, so the object has to outlive this call.
    auto ended = runtime.block_on(memory::with_memory_scope(model_jobs::run_in_model_job_scope(
                                      std::nullopt, run_feature_check_body(std::move(input), report))),
                                  std::chrono::minutes(5));
    report.phase = !ended ? "runtime_failed" : *ended ? "complete" : ended->error().message;
    return write_feature_report(root, kReportFile, report);
  };
  // The child reports ok although the check fails, because the failure is data in the report and
  // `run` returns only whether that report was written.
  EXPECT_EQ(isolate_in_child(inherit, run, outside / "child").substr(0, 3), "ok\n");

  auto report = parse_feature_report(testing::read_file(root / std::string(kReportFile)));
  ASSERT_TRUE(report);
  EXPECT_EQ(report->phase, "installed_guard_mismatch");
  EXPECT_TRUE(report->sidecar_owned);
  EXPECT_FALSE(report->guard_installed_matches);
  EXPECT_TRUE(report->sidecar_stopped);
  std::vector<std::string> written;
  for (auto entry = fs::recursive_directory_iterator(outside); entry != fs::recursive_directory_iterator(); ++entry) {
    // The root is listed but not entered, as the check may write there. The other folders are
    // entered, so a single file in home or start would add a name such as home/x and break the
    // comparison.
    if (entry->path() == root) entry.disable_recursion_pending();
    written.push_back(entry->path().lexically_relative(outside));
  }
  std::ranges::sort(written);
  EXPECT_EQ(written, (std::vector<std::string>{"child", "home", "root", "start"}));
}

}  // namespace
}  // namespace quorvil::selfcheck::feature
