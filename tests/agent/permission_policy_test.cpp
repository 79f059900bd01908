// The answers the turn guard gives to the agent's permission requests, and what it reads from
// one event of the agent server's stream.
#include "agent/permission_policy.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "agent/guard_events.h"
#include "core/json_tree.h"
#include "support/temp_dir.h"

namespace quorvil::agent {
namespace {

namespace fs = std::filesystem;

TEST(PermissionPolicyTest, WritePolicyMessageIsTheFixedText) {
  EXPECT_EQ(WRITE_POLICY_MESSAGE.size(), 301u);
  // The text is pasted in unescaped, so this holds only while the message has no character that
  // JSON must escape, such as a quote or a line break. An approval carries no message at all.
  EXPECT_EQ(permission_reply_body(PermissionAnswer::Reject),
            std::string(R"({"message":")") + std::string(WRITE_POLICY_MESSAGE) + R"(","reply":"reject"})");
  EXPECT_EQ(permission_reply_body(PermissionAnswer::Once), R"({"reply":"once"})");
}

// Blocked folders win over everything, even a read tool or a granted root. Then the permission
// name decides: read, glob, grep and list pass without a path, while edit and bash are refused
// even with a matching root or a read call. Only external_directory goes on to look at the calling
// tool and the roots.
TEST(PermissionPolicyTest, Decisions) {
  testing::TempDir dir;
  // Resolves links in the temporary directory's own path, so that the only links that matter in
  // the cases are the two made below.
  const fs::path base = fs::canonical(dir.path());
  fs::create_directories(base / "allowed/sub");
  fs::create_directories(base / "other-account/notes");
  fs::create_directory_symlink(base / "allowed", base / "via-link");
  // The target is never created, so a path through this link cannot be resolved; it is refused
  // even when the link itself is listed as a root.
  fs::create_symlink(base / "nowhere", base / "dangling");
  const std::string allowed = (base / "allowed").string();
  const std::string other = (base / "other-account").string();
  // Maps call ids to tool names. A call id that is not in it, such as c-none, earns nothing and
  // leaves the decision to the roots.
  const std::map<std::string, std::string> tools = {{"c-read", "read"}, {"c-write", "write"}, {"c-grep", "grep"}};

  struct Case {
    std::string name;
    PermissionAsk ask;
    std::vector<std::string> roots;
    PermissionAnswer answer;
  };
  using enum PermissionAnswer;
  // An external_directory request in which only the call and the path vary. Either may be absent:
  // a reading call passes without a path, but with neither there is nothing to approve.
  auto ext = [](std::optional<std::string> call, std::optional<std::string> path) {
    return PermissionAsk{"p1", "external_directory", std::move(call), std::move(path)};
  };
  const std::vector<Case> cases = {
      {"read", {"p1", "read", std::nullopt, std::nullopt}, {}, Once},
      {"glob", {"p1", "glob", std::nullopt, "/anywhere"}, {}, Once},
      {"grep", {"p1", "grep", std::nullopt, std::nullopt}, {}, Once},
      {"list", {"p1", "list", std::nullopt, std::nullopt}, {}, Once},
      {"edit", {"p1", "edit", std::nullopt, allowed}, {allowed}, Reject},
      {"bash", {"p1", "bash", "c-read", std::nullopt}, {}, Reject},
      {"empty name", {"p1", "", std::nullopt, std::nullopt}, {}, Reject},
      {"read tool anywhere", ext("c-read", "/etc/x"), {}, Once},
      {"grep tool without path", ext("c-grep", std::nullopt), {}, Once},
      {"write tool outside", ext("c-write", "/etc/x"), {allowed}, Reject},
      {"unknown call", ext("c-none", "/etc/x"), {}, Reject},
      {"no path", ext(std::nullopt, std::nullopt), {allowed}, Reject},
      {"below root", ext(std::nullopt, "/Users/me/project/*"), {"/Users/me/project"}, Once},
      {"sibling with common prefix", ext(std::nullopt, "/Users/me/project/*"), {"/Users/me/proj"}, Reject},
      {"root with wildcard", ext(std::nullopt, allowed + "/sub/new.txt"), {allowed + "/*"}, Once},
      {"root with separators", ext(std::nullopt, allowed), {allowed + "//"}, Once},
      {"second root", ext("c-write", allowed + "/sub"), {"/Users/me/proj", allowed}, Once},
      {"through a link to a root", ext(std::nullopt, (base / "via-link/sub/f").string()), {allowed}, Once},
      {"through a dangling link", ext(std::nullopt, (base / "dangling/f").string()), {(base / "dangling").string()},
       Reject},
      {"other style, any case", ext(std::nullopt, "C:\\Work\\File.txt"), {"c:/work"}, Once},
      {"other style, outside", ext(std::nullopt, "C:\\Workshop\\a"), {"c:/work"}, Reject},
      {"other style, empty key", ext(std::nullopt, "\\*"), {"\\"}, Reject},
      {"another account's folder, read tool", ext("c-read", other + "/notes/*"), {}, Reject},
      {"another account's folder, granted", ext(std::nullopt, other + "/notes"), {other}, Reject},
      {"another account's folder via ..", ext("c-read", allowed + "/../other-account/x"), {}, Reject},
  };
  for (const Case& c : cases) {
    // The second member holds the blocked folders. They apply to each case, so the last three are
    // refused whatever their tool or roots, including the path that reaches the folder through
    // "..".
    PermissionRoots roots{c.roots, {other}};
    EXPECT_EQ(decide_permission(c.ask, tools, roots), c.answer) << c.name;
  }
}

// The session id may stand in several places: in the properties as sessionID or sessionId, in
// their info or part, or at the top as session_id, with or without a payload wrapper. A value that
// is not a string is passed over, so sessionID 7 still leads to the id in info. Events of another
// session, or with no id, are ignored.
TEST(PermissionPolicyTest, GuardEventsOfOneSession) {
  struct Case {
    std::string data;
    GuardEvent event;
  };
  // Stops right after the status key; each case adds the value and the four closing braces.
  // Pending and running both mean started, completed and error both mean finished, and a status
  // that is not a string is mere progress.
  const std::string part = R"("part":{"type":"tool","callID":"c1","tool":"bash","sessionID":"s1","state":{"status":)";
  // For a reply, requestID is preferred to id; a request or reply without an id is ignored, as
  // there is nothing to match it by. The path of a request is the first pattern, else the parent
  // directory from the metadata, and stays empty when neither is a string. A missing permission
  // name becomes empty, which decide_permission rejects.
  const std::vector<Case> cases = {
      {"not json", GuardIgnored{}},
      {"", GuardIgnored{}},
      {R"({"type":"session.idle","properties":{}})", GuardIgnored{}},
      {R"({"type":"session.idle","properties":{"sessionID":"s2"}})", GuardIgnored{}},
      {R"({"type":"session.idle","properties":{"sessionID":"s1"}})", GuardProgress{}},
      {R"({"payload":{"type":"session.status","properties":{"sessionId":"s1"}}})", GuardProgress{}},
      // The server trying a failing model again is no progress of the turn.
      {R"({"type":"session.status","properties":{"sessionID":"s1","status":{"type":"retry","attempt":3}}})",
       GuardIgnored{}},
      {R"({"type":"session.status","properties":{"sessionID":"s1","status":{"type":"busy"}}})", GuardIgnored{}},
      {R"({"type":"session.status","properties":{"sessionID":"s1","status":"busy"}})", GuardIgnored{}},
      {R"({"type":"x","session_id":"s1"})", GuardProgress{}},
      {R"({"type":"message.updated","properties":{"info":{"sessionID":"s1"}}})", GuardProgress{}},
      {R"({"type":"message.updated","properties":{"sessionID":7,"info":{"sessionID":"s1"}}})", GuardProgress{}},
      {R"({"type":"message.part.updated","properties":{)" + part + R"("running"}}}})",
       GuardToolStarted{"c1", "bash"}},
      {R"({"type":"message.part.updated","properties":{)" + part + R"("pending"}}}})",
       GuardToolStarted{"c1", "bash"}},
      {R"({"type":"message.part.removed","properties":{)" + part + R"("completed"}}}})", GuardToolFinished{"c1"}},
      {R"({"type":"message.part.updated","properties":{)" + part + R"("error"}}}})", GuardToolFinished{"c1"}},
      {R"({"type":"message.part.updated","properties":{)" + part + R"(7}}}})", GuardProgress{}},
      {R"({"type":"message.part.updated","properties":{"part":{"type":"text","sessionID":"s1"}}})", GuardProgress{}},
      {R"({"type":"message.part.updated","properties":{"part":{"type":"tool","sessionID":"s1","state":{"status":"running"}}}})",
       GuardToolStarted{"", ""}},
      {R"({"type":"permission.replied","properties":{"sessionID":"s1","requestID":"p1","id":"p2"}})",
       GuardPermissionReplied{"p1"}},
      {R"({"type":"permission.replied","properties":{"sessionID":"s1","id":"p2"}})", GuardPermissionReplied{"p2"}},
      {R"({"type":"permission.replied","properties":{"sessionID":"s1"}})", GuardIgnored{}},
      {R"({"type":"permission.asked","properties":{"sessionID":"s1","permission":"edit"}})", GuardIgnored{}},
      {R"({"type":"permission.asked","properties":{"sessionID":"s1","id":"p1","permission":"external_directory",)"
       R"("patterns":["/a/*","/b"],"tool":{"callID":"c1"},"metadata":{"parentDir":"/c"}}})",
       GuardPermissionAsked{{"p1", "external_directory", "c1", "/a/*"}}},
      {R"({"type":"permission.asked","properties":{"sessionID":"s1","id":"p1","permission":"external_directory",)"
       R"("patterns":[],"metadata":{"parentDir":"/c"}}})",
       GuardPermissionAsked{{"p1", "external_directory", std::nullopt, "/c"}}},
      {R"({"type":"permission.asked","properties":{"sessionID":"s1","id":"p1","patterns":[3]}})",
       GuardPermissionAsked{{"p1", "", std::nullopt, std::nullopt}}},
  };
  for (const Case& c : cases) {
    // Text that does not parse, the empty string included, arrives as a discarded value, and the
    // classifier has to accept it and ignore it.
    EXPECT_EQ(classify_guard_event(core::parse_json_or_discarded(c.data), "s1"), c.event) << c.data;
  }
}

TEST(PermissionPolicyTest, RetriesTheAgentServerReportsForOneSession) {
  struct Case {
    std::string data;
    std::optional<TurnRetry> retry;
  };
  // Closes only the status object; the cases add the braces of the properties and the event. The
  // next field is not kept in the result.
  const std::string retry = R"("status":{"type":"retry","attempt":2,"message":"Internal Server Error","next":9})";
  // The event type, the session and the status type must all fit: the same status under
  // session.error gives nothing. A retry that lacks its details still counts, with attempt 0 and
  // an empty message.
  const std::vector<Case> cases = {
      {R"({"type":"session.status","properties":{"sessionID":"s1",)" + retry + "}}", TurnRetry{2, "Internal Server Error"}},
      {R"({"payload":{"type":"session.status","properties":{"sessionID":"s1",)" + retry + "}}}",
       TurnRetry{2, "Internal Server Error"}},
      {R"({"type":"session.status","properties":{"sessionID":"s2",)" + retry + "}}", std::nullopt},
      {R"({"type":"session.error","properties":{"sessionID":"s1",)" + retry + "}}", std::nullopt},
      {R"({"type":"session.status","properties":{"sessionID":"s1","status":{"type":"busy"}}})", std::nullopt},
      {R"({"type":"session.status","properties":{"sessionID":"s1","status":{"type":"retry"}}})", TurnRetry{0, ""}},
      {"not json", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(turn_retry_of(core::parse_json_or_discarded(c.data), "s1"), c.retry) << c.data;
    // A retry of the session is no progress of its turn.
    if (c.retry) {
      EXPECT_EQ(classify_guard_event(core::parse_json_or_discarded(c.data), "s1"), GuardEvent{GuardIgnored{}}) << c.data;
    }
  }
}

}  // namespace
}  // namespace quorvil::agent
