// The agent server's events as the application's agent events of one session, their JSON
// form, the progress markers in the agent's text, and a short read of the event stream.
#include "agent/agent_event.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent/todo_progress.h"
#include "support/agent_peer.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

namespace quorvil::agent {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Builds the text of a part update as the server would send it. The extra fields are merged into
// the properties beside the part, where a streamed delta stands; a field of the same name would
// replace the one set here.
std::string part_event(const std::string& session, const json& part, const json& extra = json::object()) {
  json properties = {{"sessionID", session}, {"part", part}};
  properties.update(extra);
  return json{{"type", "message.part.updated"}, {"properties", properties}}.dump();
}

// Each row is converted for the session s1. An empty result means that the event is dropped,
// either because it belongs to another session or because it has nothing to show.
TEST(AgentEventTest, Conversions) {
  using namespace agent_events;
  struct Case {
    std::string name;
    std::string event_name;
    std::string data;
    std::optional<AgentEvent> event;
  };
  const std::string marker = "```todo_progress\n{\"id\":\"t1\",\"status\":\"completed\",\"summary\":\"ok\"}\n```";
  // The state is a plain string here and gives "running". The row with a state object expects
  // "unknown", even though the object holds a status.
  const json tool = {{"type", "tool"}, {"tool", "bash"}, {"state", "running"}};
  // Some rows rest on less obvious rules. A session id beside the payload counts as well, so s2
  // there drops an event whose part says s1. A message or command without any session is taken as
  // the asked one's, but an idle event is not. The event name matters when the data has no type or
  // isn't JSON. A delta of a field other than text comes back whole as a message. Error objects
  // are written with sorted keys, so "data" comes before "name".
  const std::vector<Case> cases = {
      {"tool part", "", part_event("s1", tool), Action{"tool:bash:running", "s1"}},
      {"tool state object", "", part_event("s1", {{"type", "tool"}, {"tool", "bash"}, {"state", {{"status", "running"}}}}),
       Action{"tool:bash:unknown", "s1"}},
      {"tool without name", "", part_event("s1", {{"type", "tool"}}), Action{"tool:tool:unknown", "s1"}},
      {"other session", "", part_event("s2", tool), std::nullopt},
      {"payload of other session", "", json{{"payload", json::parse(part_event("s1", tool))}, {"sessionId", "s2"}}.dump(),
       std::nullopt},
      {"idle without session", "", R"({"type":"session.idle","properties":{}})", std::nullopt},
      {"status of the session", "", R"({"type":"session.status","properties":{"sessionID":"s1"}})", std::nullopt},
      {"message without session", "", R"({"type":"message.updated","properties":{},"content":"hi"})", MessageSent{"hi"}},
      {"message text parts", "", R"({"type":"message.updated","parts":[{"type":"text","text":"a"},{"type":"x"},{"type":"text","text":"b"}]})",
       MessageSent{"a\nb"}},
      {"message payload text", "", R"({"payload":{"type":"message.updated","message":"m"}})", MessageSent{"m"}},
      {"text with marker", "", part_event("s1", {{"type", "text"}, {"text", "Done.\n" + marker}}), Thinking{"Done.\n"}},
      {"marker only", "", part_event("s1", {{"type", "text"}, {"text", marker}}), std::nullopt},
      {"blank text", "", part_event("s1", {{"type", "text"}, {"text", " \n"}}), std::nullopt},
      {"text from delta", "", part_event("s1", {{"type", "text"}}, {{"delta", "d"}}), Thinking{"d"}},
      {"data file part", "", part_event("s1", {{"type", "file"}, {"url", "data:x"}, {"filename", "a.png"}}), std::nullopt},
      {"file part", "", part_event("s1", {{"type", "file"}, {"url", "file:///a"}, {"filename", "a.png"}}),
       FileModified{"a.png"}},
      {"file part url", "", part_event("s1", {{"type", "file"}, {"url", "file:///a"}}), FileModified{"file:///a"}},
      {"patch part", "", part_event("s1", {{"type", "patch"}, {"files", {"/x/a.md", "/x/b.md"}}}), FileModified{"/x/a.md"}},
      {"empty patch, delta", "", part_event("s1", {{"type", "patch"}, {"files", json::array()}}, {{"delta", " x "}}),
       Thinking{" x "}},
      {"other part, blank delta", "", part_event("s1", {{"type", "reasoning"}}, {{"delta", "  "}}), std::nullopt},
      {"step start", "", part_event("s1", {{"type", "step-start"}}), Action{"step-start", "s1"}},
      {"step finish", "", part_event("s1", {{"type", "step-finish"}}), Action{"step-finish", "s1"}},
      {"command defaults", "", R"({"type":"command.executed","properties":{"sessionID":"s1"}})",
       Action{"command.executed:command ", "s1"}},
      {"command", "", R"({"type":"command.executed","properties":{"name":"init","arguments":"-f"}})",
       Action{"command.executed:init -f", "s1"}},
      {"session error object", "", R"({"type":"session.error","properties":{"sessionID":"s1","error":{"name":"X","data":{"m":1}}}})",
       Error{R"({"data":{"m":1},"name":"X"})"}},
      {"session error string", "", R"({"type":"session.error","properties":{"sessionID":"s1","error":"boom"}})",
       Error{"\"boom\""}},
      {"session error bare", "", R"({"type":"session.error","properties":{"sessionID":"s1"}})", Error{"session.error"}},
      {"session created", "", R"({"type":"session.created","properties":{"info":{"id":"s1","title":"t"}}})",
       SessionCreated{"s1"}},
      {"session created without id", "", R"({"type":"session.created","sessionID":"s1"})", SessionCreated{"s1"}},
      {"delta", "", R"({"type":"message.part.delta","properties":{"sessionID":"s1","field":"text","delta":"ab"}})",
       Thinking{"ab"}},
      {"delta of another field", "", R"({"type":"message.part.delta","properties":{"field":"reasoning","delta":"ab"}})",
       MessageSent{R"({"type":"message.part.delta","properties":{"field":"reasoning","delta":"ab"}})"}},
      {"file edited", "", R"({"type":"file.edited","properties":{"file":"/w/a.md","path":"/w/b.md"}})",
       FileModified{"/w/a.md"}},
      {"file edited, path in value", "", R"({"type":"file.edited","properties":{},"filePath":"/w/c.md"})",
       FileModified{"/w/c.md"}},
      {"other file event", "", R"({"type":"file.watcher","file":"/w/f","path":"/w/p"})", FileModified{"/w/p"}},
      {"file event without path", "", R"({"type":"file.watcher"})", std::nullopt},
      {"unknown type", "", R"({"type":"lsp.updated","properties":{}})", std::nullopt},
      {"not json, named message", "message.updated", "plain words", MessageSent{"plain words"}},
      {"not json, named part", "message.part.updated", "plain words", std::nullopt},
      {"type from the name", "message.part.updated", R"({"properties":{"part":{"type":"step-start"}}})",
       Action{"step-start", "s1"}},
  };
  for (const Case& c : cases) {
    // The case name is printed on a failure, as the rows share this one line.
    EXPECT_EQ(convert_agent_event("s1", c.event_name, c.data), c.event) << c.name;
  }
}

// Each case gives the updates read from the markers and the text that remains once they are cut
// out.
TEST(AgentEventTest, TodoProgressMarkers) {
  struct Case {
    std::string text;
    std::vector<TodoProgressUpdate> updates;
    std::string rest;
  };
  const std::string open = "```todo_progress";
  // A missing status counts as completed. A marker without an id or with broken JSON gives no
  // update but is still cut out, so "x", marker, "y" leaves "xy". A marker that is never closed
  // stays in the text, since its end may not have arrived.
  const std::vector<Case> cases = {
      {"a" + open + R"( {"id":"t1","summary":"s"} ```b)", {{"t1", "completed", "s", std::nullopt}}, "ab"},
      {open + R"({"id":"t1","status":"failed","error":"e"}```)" + open + R"({"id":"t2"}```)",
       {{"t1", "failed", std::nullopt, "e"}, {"t2", "completed", std::nullopt, std::nullopt}}, ""},
      {"x" + open + R"({"status":"failed"}```y)", {}, "xy"},
      {"x" + open + "not json```y", {}, "xy"},
      {"x" + open + R"({"id":"t1"})", {}, "x" + open + R"({"id":"t1"})"},
      {"no marker", {}, "no marker"},
      // Removing a marker joins the text around it into another marker, which is read too.
      {"``" + open + R"({"id":"t1"}```)" + "`todo_progress" + R"({"id":"t2"}```z)",
       {{"t1", "completed", std::nullopt, std::nullopt}, {"t2", "completed", std::nullopt, std::nullopt}}, "z"},
  };
  for (const Case& c : cases) {
    auto found = extract_todo_progress(c.text);
    EXPECT_EQ(found.updates, c.updates) << c.text;
    EXPECT_EQ(found.text, c.rest) << c.text;
  }
}

TEST(AgentEventTest, JsonForms) {
  using namespace agent_events;
  // 1500 ms after the epoch is chosen so that both parts of the timestamp are filled: 1 second and
  // 500000000 nanoseconds.
  AgentTaskResult result{"s1", "done", {"/a.md"}, std::chrono::system_clock::time_point(1500ms), TaskStatus::Failed};
  struct Case {
    AgentEvent event;
    std::string json;
  };
  const std::vector<Case> cases = {
      {SessionCreated{"s1"}, R"({"SessionCreated":{"session_id":"s1"}})"},
      {MessageSent{"m"}, R"({"MessageSent":{"content":"m"}})"},
      {Thinking{"t"}, R"({"Thinking":{"message":"t"}})"},
      {Action{"a", std::nullopt}, R"({"Action":{"action":"a","target":null}})"},
      {Action{"a", "s1"}, R"({"Action":{"action":"a","target":"s1"}})"},
      {FileModified{"/a"}, R"({"FileModified":{"path":"/a"}})"},
      {Completed{result},
       R"({"Completed":{"result":{"session_id":"s1","status":"Failed","modified_files":["/a.md"],"message":"done",)"
       R"("timestamp":{"secs_since_epoch":1,"nanos_since_epoch":500000000}}}})"},
      {Error{"e"}, R"({"Error":{"error":"e"}})"},
  };
  for (const Case& c : cases) {
    auto value = agent_event_json(c.event);
    ASSERT_TRUE(value) << c.json;
    // The text is compared exactly, so the order of the keys counts. In a completed result it is
    // session_id, status, modified_files, message, timestamp, which is not alphabetical.
    EXPECT_EQ(value->dump(), c.json);
  }
  // The byte 0xff can't occur in UTF-8, so this path has no JSON form. The conversion must report
  // that through an empty result and not throw.
  EXPECT_FALSE(agent_event_json(FileModified{"/a\xff"}));
  result.completed_at = std::chrono::system_clock::time_point(-1s);
  // A time before the epoch has no form as seconds since the epoch, so it is refused and not
  // written as a negative number.
  EXPECT_FALSE(agent_event_json(Completed{result}));
}

// The first half reads a live stream through the fallback path; the second shows that a server
// failure ends the read with an error.
TEST(AgentEventTest, StreamReadsTheSessionsEventsForAWhile) {
  using namespace agent_events;
  testing::TempDir dir;
  // Three events, each closed by a blank line: one of s1, one of s2 that must be dropped, and
  // plain text that is understood by its event name alone.
  const std::string events = "data: " + part_event("s1", {{"type", "step-start"}}) + "\n\n" + "data: " +
                             part_event("s2", {{"type", "step-start"}}) + "\n\n" +
                             "event: message.updated\ndata: hello\n\n";
  // The 404 on /global/event sends the reader on to /event. The second chunk waits an hour, which
  // keeps the stream open, so the read has to end by its own 300 ms limit and still return what it
  // has collected.
  auto peer = testing::scripted_agent_peer(
      dir, json::array({{{"method", "GET"}, {"path", "/global/event"}, {"status", 404}, {"body", "none"}},
                        {{"method", "GET"},
                         {"path", "/event"},
                         {"headers", {{"Content-Type", "text/event-stream"}}},
                         {"chunks", {{{"data", events}}, {{"data", ""}, {"delay_ms", 3600 * 1000}}}}}}));
  auto read = testing::run(stream_events(testing::agent_service_at(peer.url("")), "s1", 300ms));
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, (std::vector<AgentEvent>{Action{"step-start", "s1"}, MessageSent{"hello"}}));

  testing::TempDir failing_dir;
  // A 500 is a failure and not a sign of a missing path, so no second address is scripted and the
  // error must carry the status and the body.
  auto failing = testing::scripted_agent_peer(
      failing_dir, json::array({{{"method", "GET"}, {"path", "/global/event"}, {"status", 500}, {"body", "down"}}}));
  auto refused = testing::run(stream_events(testing::agent_service_at(failing.url("")), "s1", 300ms));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Event stream error: HTTP 500 Internal Server Error: down");
}

}  // namespace
}  // namespace quorvil::agent
