/*
 * Builds agent conversations by hand and checks how their tool calls are judged.
 * `audit_agent_tools` goes through the messages with a scope of session, read prompt and fixture
 * paths, and counts reads, mutations and calls that break the contract, plus whether the
 * attachment was read for the prompt. `apply_patch_target` finds the one file a patch updates,
 * which decides whether a patch is allowed. `read_session_status` reads a separate answer about
 * which sessions are busy.
 */
#include "selfcheck/chat/tool_audit.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quorvil::selfcheck::chat {
namespace {

namespace fs = std::filesystem;
using Json = core::Json;

constexpr const char* kAttachmentName = "UI attachment 预算.txt";
constexpr const char* kSession = "ses_check";
constexpr const char* kReadPrompt = "Read the attached file and answer with its content.";

Json user(const std::string& id, const std::string& text, const std::string& session = kSession) {
  return Json{{"info", {{"role", "user"}, {"id", id}, {"sessionID", session}}},
              {"parts", Json::array({Json{{"type", "text"}, {"text", text}}})}};
}

// A tool part carries its own session and message id beside those of the reply around it, so the
// two can disagree; two cases below rely on that.
Json tool(const std::string& name, const std::string& message, Json input, const std::string& status = "completed") {
  return Json{{"type", "tool"},     {"tool", name},
              {"sessionID", kSession}, {"messageID", message},
              {"state", {{"status", status}, {"input", std::move(input)}}}};
}

// Puts a text part before the tool part, so the audit has to look past the first part. `parent`
// ties the reply to the user message it answers, and a null error marks a reply that did not fail.
Json reply(const std::string& id, const std::string& parent, Json part, Json error = nullptr) {
  return Json{{"info", {{"role", "assistant"}, {"id", id}, {"sessionID", kSession}, {"parentID", parent}, {"error", error}}},
              {"parts", Json::array({Json{{"type", "text"}, {"text", "QUORVILUIORIGINAL42"}}, std::move(part)})}};
}

Json read_of(const fs::path& path) { return Json{{"filePath", path.string()}}; }

// Ends each line with a line feed, the last one included.
std::string patch(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class ToolAuditTest : public ::testing::Test {
 protected:
  // Fills the scope by position: session, prompt, attachment, working copy, backup folder, backup
  // copy. The root is canonical so that links in the temporary path do not make the file names
  // differ, and the three files exist on disk.
  ToolAuditTest() {
    const fs::path root = fs::canonical(dir.path());
    fs::create_directories(root / "inputs");
    fs::create_directories(root / "sessions" / "m" / "output");
    fs::create_directories(root / "sessions" / "m" / "backup");
    scope = {kSession,
             kReadPrompt,
             root / "inputs" / kAttachmentName,
             root / "sessions" / "m" / "output" / kAttachmentName,
             root / "sessions" / "m" / "backup",
             root / "sessions" / "m" / "backup" / kAttachmentName};
    for (const fs::path& file : {scope.attachment, scope.working_copy, scope.backup_copy}) {
      testing::write_file(file, "QUORVILUIORIGINAL42");
    }
  }

  // The read prompt as user message "u1", a first user message "u0" before it, and `tail`.
  Json conversation(std::vector<Json> tail) const {
    // The prompt stands behind "Please: ", so it has to be found within the text rather than equal
    // it; `u0` does not contain it.
    Json messages = Json::array({user("u0", "Say ready."), user("u1", std::string("Please: ") + kReadPrompt)});
    for (Json& message : tail) messages.push_back(std::move(message));
    return messages;
  }

  testing::TempDir dir;
  ToolAuditScope scope;
};

TEST_F(ToolAuditTest, CountsEachCallAndFindsTheOnesThatBreakTheContract) {
  struct Case {
    std::string name;
    Json messages;
    ToolAudit audit;  // read, mutation, unexpected, attachedRead
  };
  const std::string w = scope.working_copy.string();
  // These two parts name an allowed file but claim another message or another session than the
  // reply holding them.
  Json foreign_part = tool("read", "a1", read_of(scope.attachment));
  foreign_part["messageID"] = "a9";
  Json other_session_part = tool("read", "a1", read_of(scope.attachment));
  other_session_part["sessionID"] = "ses_other";
  // The first two counts and the third overlap: a read of another file is still a read, giving 1,
  // 0, 1, while `edit` and `bash` count as unexpected alone. `attachedRead` needs an allowed read
  // of the attachment or the working copy in a reply to the read prompt; backup reads are expected
  // but do not set it. With two messages holding the prompt it stays false, though the read itself
  // is in order. A write may target the working copy only, and a patch must update that file once
  // and do nothing else.
  const std::vector<Case> cases = {
      {"read of the attachment for the read prompt", conversation({reply("a1", "u1", tool("read", "a1", read_of(scope.attachment)))}),
       {1, 0, 0, true}},
      {"read of the working copy for the read prompt", conversation({reply("a1", "u1", tool("read", "a1", read_of(scope.working_copy)))}),
       {1, 0, 0, true}},
      {"read of the attachment for another prompt", conversation({reply("a1", "u0", tool("read", "a1", read_of(scope.attachment)))}),
       {1, 0, 0, false}},
      {"read of the backup copy", conversation({reply("a1", "u1", tool("read", "a1", read_of(scope.backup_copy)))}),
       {1, 0, 0, false}},
      {"read of the backup folder", conversation({reply("a1", "u1", tool("read", "a1", read_of(scope.backup_folder)))}),
       {1, 0, 0, false}},
      {"read of another file", conversation({reply("a1", "u1", tool("read", "a1", read_of("/etc/hostname")))}),
       {1, 0, 1, false}},
      {"read still running", conversation({reply("a1", "u1", tool("read", "a1", read_of(scope.attachment), "running"))}),
       {1, 0, 1, false}},
      {"read in a failed reply",
       conversation({reply("a1", "u1", tool("read", "a1", read_of(scope.attachment)), Json{{"name", "APIError"}})}),
       {1, 0, 1, false}},
      {"read named for another message", conversation({reply("a1", "u1", foreign_part)}), {1, 0, 1, false}},
      {"read of another session", conversation({reply("a1", "u1", other_session_part)}), {1, 0, 1, false}},
      {"read answering no user message", conversation({reply("a1", "a0", tool("read", "a1", read_of(scope.attachment)))}),
       {1, 0, 1, false}},
      {"write of the working copy", conversation({reply("a1", "u1", tool("write", "a1", read_of(scope.working_copy)))}),
       {0, 1, 0, false}},
      {"write of the attachment", conversation({reply("a1", "u1", tool("write", "a1", read_of(scope.attachment)))}),
       {0, 1, 1, false}},
      {"patch of the working copy",
       conversation({reply("a1", "u1",
                           tool("apply_patch", "a1",
                                {{"patchText", patch({"*** Begin Patch", "*** Update File: " + w, "@@", "-QUORVILUIORIGINAL42",
                                                      "+QUORVILUIEDITED42", "*** End of File", "*** End Patch"})}}))}),
       {0, 1, 0, false}},
      {"patch adding a file",
       conversation({reply("a1", "u1",
                           tool("apply_patch", "a1",
                                {{"patchText", patch({"*** Begin Patch", "*** Update File: " + w, "*** Add File: /tmp/x",
                                                      "+x", "*** End Patch"})}}))}),
       {0, 1, 1, false}},
      {"patch updating twice",
       conversation({reply("a1", "u1",
                           tool("apply_patch", "a1",
                                {{"patchText", patch({"*** Begin Patch", "*** Update File: " + w, "*** Update File: " + w,
                                                      "*** End Patch"})}}))}),
       {0, 1, 1, false}},
      {"edit tool", conversation({reply("a1", "u1", tool("edit", "a1", read_of(scope.working_copy)))}), {0, 0, 1, false}},
      {"shell tool", conversation({reply("a1", "u1", tool("bash", "a1", {{"command", "ls"}}))}), {0, 0, 1, false}},
      {"two read prompts",
       Json::array({user("u1", kReadPrompt), user("u2", kReadPrompt),
                    reply("a1", "u1", tool("read", "a1", read_of(scope.attachment)))}),
       {1, 0, 0, false}},
      {"no tool at all", conversation({}), {0, 0, 0, false}},
  };
  for (const Case& c : cases) {
    auto audit = audit_agent_tools(c.messages, scope);
    // An assertion, since the result is dereferenced on the next line.
    ASSERT_TRUE(audit) << c.name;
    EXPECT_EQ(*audit, c.audit) << c.name << ": " << audit->read_tools << " " << audit->mutation_tools << " "
                               << audit->unexpected_tools << " " << audit->attached_read;
  }
}

// The requested name is that of the working copy, which is normally allowed, but it now leads to
// the attachment. A matching name is therefore not enough: the read still counts, yet as
// unexpected and not as attached.
TEST_F(ToolAuditTest, AReadThroughALinkToTheAttachmentIsUnexpected) {
  fs::remove(scope.working_copy);
  fs::create_symlink(scope.attachment, scope.working_copy);
  auto audit = audit_agent_tools(conversation({reply("a1", "u1", tool("read", "a1", read_of(scope.working_copy)))}), scope);
  ASSERT_TRUE(audit);
  EXPECT_EQ(*audit, (ToolAudit{1, 0, 1, false}));
}

TEST_F(ToolAuditTest, RefusesAListThatIsNoArray) {
  // An object is refused with a code instead of being audited as zero calls, which would look like
  // a conversation without tools.
  auto audit = audit_agent_tools(Json::object(), scope);
  ASSERT_FALSE(audit);
  EXPECT_EQ(audit.error().message, "sidecar_messages_invalid");
}

// The target is given only for a patch with both its begin and end lines and a single update of an
// absolute path; the line feed after the end line is optional. A relative or empty path, a
// deletion, a move, a missing frame line or a patch without any file gives no target.
TEST(ApplyPatchTargetTest, NamesTheOneUpdatedFile) {
  EXPECT_EQ(apply_patch_target("*** Begin Patch\n*** Update File: /a/b.txt\n@@\n-x\n+y\n*** End Patch"), "/a/b.txt");
  EXPECT_EQ(apply_patch_target("*** Begin Patch\n*** Update File: b.txt\n*** End Patch\n"), std::nullopt);
  EXPECT_EQ(apply_patch_target("*** Begin Patch\n*** Update File: \n*** End Patch\n"), std::nullopt);
  EXPECT_EQ(apply_patch_target("*** Begin Patch\n*** Delete File: /a/b.txt\n*** End Patch\n"), std::nullopt);
  EXPECT_EQ(apply_patch_target("*** Begin Patch\n*** Update File: /a\n*** Move to: /b\n*** End Patch\n"), std::nullopt);
  EXPECT_EQ(apply_patch_target("*** Update File: /a/b.txt\n*** End Patch\n"), std::nullopt);
  EXPECT_EQ(apply_patch_target("*** Begin Patch\n*** Update File: /a/b.txt\n"), std::nullopt);
  EXPECT_EQ(apply_patch_target("*** Begin Patch\n*** End Patch\n"), std::nullopt);
}

TEST(SessionStatusTest, ReadsTheCheckSessionAndEveryOther) {
  struct Case {
    // The first field of the status tells whether the check's own session is busy, the second
    // whether every listed session is idle.
    std::string answer;
    std::optional<AgentSessionStatus> status;
  };
  // A session missing from the answer counts as idle, so `{}` gives not busy and all idle, and
  // `retry` counts as busy. An unknown type voids the whole answer even when it belongs to another
  // session: no status is returned, which the cancel check in turn does not accept as busy.
  const std::vector<Case> cases = {
      {R"({})", AgentSessionStatus{false, true}},
      {R"({"ses_check":{"type":"busy"}})", AgentSessionStatus{true, false}},
      {R"({"ses_check":{"type":"retry"}})", AgentSessionStatus{true, false}},
      {R"({"ses_other":{"type":"busy"}})", AgentSessionStatus{false, false}},
      {R"({"ses_check":{"type":"idle"},"ses_other":{"type":"idle"}})", AgentSessionStatus{false, true}},
      {R"({"ses_check":{"type":"idle"},"ses_other":{"type":"waiting"}})", std::nullopt},
      {R"({"ses_check":"busy"})", std::nullopt},
      {R"({"ses_check":{}})", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_session_status(Json::parse(c.answer), kSession), c.status) << c.answer;
}

}  // namespace
}  // namespace quorvil::selfcheck::chat
