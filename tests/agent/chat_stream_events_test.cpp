// What the front end sees of the agent's events during one subscription: the turn's reply
// text held until its message is known, snapshots against deltas, foreign sessions, the turn's
// close, the filter on the meeting's own files and the step lines.
#include "agent/chat_stream_events.h"

#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "sealed_case/chat_observers.h"
#include "shell/headless/headless_shell.h"
#include "support/log_capture.h"

namespace quorvil::agent {
namespace {

using nlohmann::json;
const std::string kAgentSession = "ses_a";

// One piece of text to append to a part. The session can be replaced so that a case can send the
// same piece from a foreign session.
std::string delta(const std::string& message, const std::string& part, const std::string& text,
                  const std::string& session = kAgentSession) {
  return json{{"type", "message.part.delta"},
              {"properties",
               {{"sessionID", session}, {"messageID", message}, {"partID", part}, {"field", "text"}, {"delta", text}}}}
      .dump();
}

// Carries the whole text of the part so far, not an addition, and names its message and session
// inside the part instead of beside it.
std::string snapshot(const std::string& message, const std::string& part, const std::string& text) {
  return json{{"type", "message.part.updated"},
              {"properties",
               {{"part", {{"id", part}, {"messageID", message}, {"sessionID", kAgentSession}, {"type", "text"}, {"text", text}}}}}}
      .dump();
}

// The parent is the id of the user message being answered; comparing it with the tracked turn id
// tells a reply to this turn from a reply to an older one.
std::string updated(const std::string& message, const std::string& role, const std::string& parent) {
  return json{{"type", "message.updated"},
              {"properties",
               {{"info", {{"id", message}, {"sessionID", kAgentSession}, {"role", role}, {"parentID", parent}}}}}}
      .dump();
}

std::string status(const std::string& value) {
  return json{{"type", "session.status"}, {"properties", {{"sessionID", kAgentSession}, {"status", {{"type", value}}}}}}
      .dump();
}

// Works on a copy and adds the session, because an event that names no session is ignored.
std::string step(const json& part) {
  json full = part;
  full["sessionID"] = kAgentSession;
  return json{{"type", "message.part.updated"}, {"properties", {{"part", full}}}}.dump();
}

// The events a context emitted, in order.
struct Emitted {
  shell::HeadlessShell shell;
  std::mutex mutex;
  std::vector<std::pair<std::string, core::Json>> events;

  // The observer holds a pointer to this object, so its address must not change; the mutex member
  // already rules out copying and moving it.
  Emitted() {
    shell.set_event_observer([this](const shell::EmittedEvent& event) {
      std::lock_guard lock(mutex);
      events.emplace_back(event.event, event.payload);
    });
  }
  // Payloads are compared as dumped text, so the expectations pin the order of the members as well
  // as their values.
  std::vector<std::string> dumps(const std::string& name) {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& [event, payload] : events) {
      if (event == name) out.push_back(payload.dump());
    }
    return out;
  }
};

// The context keeps a pointer to the shell inside `emitted`, which therefore has to outlive it.
// With `run`, reply text goes out as chat:event tokens; without it, as opencode:event running
// text. With `tracking`, replies are matched against the turn id msg_user.
ChatStreamContext chat_context(Emitted& emitted, bool tracking, bool run) {
  ChatStreamContext context;
  context.request.emitter = ShellTarget{&emitted.shell};
  context.request.agent_session_id = kAgentSession;
  context.request.app_session_id = "meeting1";
  if (run) context.request.run = ChatRun{"run1", "chat1"};
  if (tracking) {
    context.tracking = TurnTracking{};
    context.tracking->turn_id->set("msg_user");
  }
  return context;
}

// State builds up in the context from one event to the next, so a second call with the same
// context continues the same stream.
void feed(ChatStreamContext& context, const std::vector<std::string>& events) {
  for (const std::string& data : events) handle_chat_stream_event(context, std::nullopt, data);
}

TEST(ChatStreamEventsTest, ReplyTextOfTheTurnAsTokens) {
  struct Case {
    std::string name;
    std::vector<std::string> events;
    std::vector<std::string> tokens;
  };
  const std::string reply = updated("m1", "assistant", "msg_user");
  // In the first row "a" and "b" wait because nothing has told whose message m1 is; the update
  // releases them as the single token "ab", and "c" then passes straight through. In the growing
  // snapshots "Hello world" yields the new tail " world", while "Hi" does not extend the text
  // already sent and yields nothing. Whichever form a part uses first, delta or snapshot, is the
  // one it keeps.
  const std::vector<Case> cases = {
      {"held until the message is known", {delta("m1", "p1", "a"), delta("m1", "p1", "b"), reply, delta("m1", "p1", "c")},
       {"ab", "c"}},
      {"parts released in their order", {delta("m1", "p2", "x"), delta("m1", "p1", "y"), reply}, {"xy"}},
      {"reply to another turn", {updated("m1", "assistant", "msg_old"), delta("m1", "p1", "a")}, {}},
      {"the user's own message", {updated("m1", "user", "msg_user"), delta("m1", "p1", "a")}, {}},
      {"snapshots grow", {reply, snapshot("m1", "p1", "Hello"), snapshot("m1", "p1", "Hello world"), snapshot("m1", "p1", "Hi")},
       {"Hello", " world"}},
      {"snapshots of a delta part ignored", {reply, delta("m1", "p1", "a"), snapshot("m1", "p1", "ab"), delta("m1", "p1", "c")},
       {"a", "c"}},
      {"deltas of a snapshot part ignored", {reply, snapshot("m1", "p1", "x"), delta("m1", "p1", "y")}, {"x"}},
      {"another session", {reply, delta("m1", "p1", "a", "ses_b")}, {}},
      {"another session in the properties",
       {reply, json{{"payload", json::parse(delta("m1", "p1", "a", "ses_b"))}, {"sessionID", kAgentSession}}.dump()},
       {}},
      {"no session named", {reply, R"({"type":"message.part.delta","properties":{"messageID":"m1","partID":"p1","field":"text","delta":"a"}})"},
       {}},
      {"not text", {reply, R"({"type":"message.part.delta","properties":{"sessionID":"ses_a","messageID":"m1","partID":"p1","field":"reasoning","delta":"a"}})"},
       {}},
  };
  for (const Case& c : cases) {
    Emitted emitted;
    ChatStreamContext context = chat_context(emitted, true, true);
    feed(context, c.events);
    std::vector<std::string> tokens;
    for (const std::string& dump : emitted.dumps("chat:event")) tokens.push_back(json::parse(dump)["token"]);
    EXPECT_EQ(tokens, c.tokens) << c.name;
    // Counts tokens sent, not pieces received: the held "a" and "b" add one, not two.
    EXPECT_EQ(context.emitted_tokens, c.tokens.size()) << c.name;
  }
  Emitted emitted;
  ChatStreamContext context = chat_context(emitted, true, true);
  feed(context, {reply, delta("m1", "p1", "ab")});
  // The ids are those of the chat run, run1 and chat1, and not the agent session or the meeting.
  EXPECT_EQ(emitted.dumps("chat:event"),
            (std::vector<std::string>{R"({"type":"token","runId":"run1","sessionId":"chat1","token":"ab"})"}));
}

// Without a chat run the agent's running text is re-sent whole, to-do markers taken out once
// complete; the markers reach the to-do progress receiver.
TEST(ChatStreamEventsTest, RunningTextWithoutAChatRun) {
  Emitted emitted;
  // With neither tracking nor a run nothing is held back: "a" is shown although no update has told
  // the role of m1.
  ChatStreamContext context = chat_context(emitted, false, false);
  std::vector<TodoProgressUpdate> progress;
  context.request.todo_progress = [&](TodoProgressUpdate update) { progress.push_back(std::move(update)); };
  // Five pieces give four events, as the one from ses_b is dropped. While the marker is open its
  // raw text is shown; the closing fence lets the whole block be cut out, leaving the space before
  // it and the one after it, hence two spaces in "ab  c".
  feed(context, {delta("m1", "p1", "a"), delta("m1", "p1", "b"), delta("m9", "p1", "!", "ses_b"),
                 delta("m1", "p1", " ```todo_progress {\"id\":\"t1\"}"), delta("m1", "p1", "``` c")});
  auto thinking = [](const std::string& text) {
    return core::Json{{"sessionId", "meeting1"}, {"event", {{"Thinking", {{"message", text}}}}}}.dump();
  };
  EXPECT_EQ(emitted.dumps("opencode:event"),
            (std::vector<std::string>{thinking("a"), thinking("ab"), thinking("ab ```todo_progress {\"id\":\"t1\"}"),
                                      thinking("ab  c")}));
  // The marker gives just an id; the status "completed" is filled in for it.
  EXPECT_EQ(progress, (std::vector<TodoProgressUpdate>{{"t1", "completed", std::nullopt, std::nullopt}}));
  EXPECT_TRUE(context.todo_marker);

  // A marker whose opening is split between two pieces of text is found all the same.
  feed(context, {delta("m1", "p1", "```todo_"), delta("m1", "p1", "progress {\"id\":\"t2\"}```!")});
  EXPECT_EQ(emitted.dumps("opencode:event").back(), thinking("ab  c!"));
  EXPECT_EQ(progress.back().id, "t2");
}

TEST(ChatStreamEventsTest, TurnClosesWhenIdleAfterBusyWithAReply) {
  struct Case {
    std::string name;
    std::vector<std::string> events;
    std::uint8_t state;
  };
  const std::string reply = updated("m1", "assistant", "msg_user");
  // The second way a session reports idle, as an event type of its own with no status member.
  const std::string idle = json{{"type", "session.idle"}, {"properties", {{"sessionID", kAgentSession}}}}.dump();
  // Closing takes three things: a busy report, a reply whose parent is the tracked turn, and an
  // idle that names this session. Each row ending in kTurnOpen lacks one of them, so a stale or
  // foreign idle cannot end the turn early.
  const std::vector<Case> cases = {
      {"busy, reply, idle", {status("busy"), reply, status("idle")}, kTurnClosed},
      {"busy, reply, session.idle", {status("busy"), reply, idle}, kTurnClosed},
      {"status as text", {R"({"type":"session.status","properties":{"sessionID":"ses_a","status":"busy"}})", reply, idle},
       kTurnClosed},
      {"idle alone", {reply, idle}, kTurnOpen},
      {"no reply of the turn", {status("busy"), updated("m1", "assistant", "msg_old"), idle}, kTurnOpen},
      {"another session's idle", {status("busy"), reply, R"({"type":"session.idle","properties":{"sessionID":"ses_b"}})"},
       kTurnOpen},
      {"idle naming no session", {status("busy"), reply, R"({"type":"session.idle","properties":{}})"}, kTurnOpen},
  };
  for (const Case& c : cases) {
    Emitted emitted;
    ChatStreamContext context = chat_context(emitted, true, true);
    feed(context, c.events);
    EXPECT_EQ(context.tracking->turn_state->get(), c.state) << c.name;
  }
  // A new turn id starts a new turn: the old turn's busy report no longer counts.
  Emitted emitted;
  ChatStreamContext context = chat_context(emitted, true, true);
  feed(context, {status("busy")});
  context.tracking->turn_id->set("msg_next");
  // Reply and idle both fit msg_next, but the busy report came while msg_user was the turn, so the
  // new turn stays open.
  feed(context, {updated("m2", "assistant", "msg_next"), idle});
  EXPECT_EQ(context.tracking->turn_state->get(), kTurnOpen);
}

TEST(ChatStreamEventsTest, OtherAgentEventsOfTheSession) {
  struct Case {
    std::string data;
    std::optional<std::string> event;  // the "event" member emitted, when any
  };
  // Edits under a sessions folder's data directory are the meeting's own files and are not
  // announced, with either kind of path separator; the doubled backslashes are JSON escapes for
  // single ones. The tool's name and state are joined into one action string.
  const std::vector<Case> cases = {
      {R"({"type":"file.edited","properties":{"sessionID":"ses_a","file":"/home/u/Documents/plan.md"}})",
       R"({"FileModified":{"path":"/home/u/Documents/plan.md"}})"},
      {R"({"type":"file.edited","properties":{"sessionID":"ses_a","file":"/q/sessions/u1/m1/data/transcript.json"}})",
       std::nullopt},
      {R"({"type":"file.edited","properties":{"sessionID":"ses_a","file":"C:\\q\\sessions\\m1\\data\\x.json"}})",
       std::nullopt},
      {R"({"type":"file.edited","properties":{"sessionID":"ses_b","file":"/home/u/x.md"}})", std::nullopt},
      {step({{"type", "tool"}, {"tool", "read"}, {"state", "running"}}),
       R"({"Action":{"action":"tool:read:running","target":"ses_a"}})"},
      {step({{"type", "text"}, {"text", "thinking aloud"}}), std::nullopt},
  };
  for (const Case& c : cases) {
    Emitted emitted;
    ChatStreamContext context = chat_context(emitted, true, true);
    feed(context, {c.data});
    std::vector<std::string> expected;
    // These events carry the meeting's id, not the agent session's, and go out as opencode:event
    // even though the context has a chat run.
    if (c.event) expected.push_back(R"({"sessionId":"meeting1","event":)" + *c.event + "}");
    EXPECT_EQ(emitted.dumps("opencode:event"), expected) << c.data;
  }
}

TEST(ChatStreamEventsTest, StepLines) {
  testing::LogCapture logs;
  Emitted emitted;
  ChatStreamContext context = chat_context(emitted, false, false);
  feed(context, {step({{"type", "step-start"}}), step({{"type", "tool"}, {"tool", "read"}}),
                 step({{"type", "step-finish"}, {"reason", "tool-calls"}}), step({{"type", "step-start"}}),
                 step({{"type", "text"}, {"text", "```todo_progress {\"id\":\"t1\"}```"}}),
                 step({{"type", "step-finish"}, {"finishReason", "stop"}}), step({{"type", "step-finish"}})});
  std::vector<std::string> lines;
  for (const auto& line : logs.matching("[tes2-10]")) lines.push_back(line.text);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[tes2-10] step finished session=meeting1 reason=tool-calls tool_call=true todo_marker=false",
                       "[tes2-10] step finished session=meeting1 reason=stop tool_call=false todo_marker=true",
                       "[tes2-10] step finished session=meeting1 reason=unknown tool_call=false todo_marker=false"}));
}

TEST(ChatStreamEventsTest, SelfCheckObserversSeeTheirRunsChatEvents) {
  auto& registry = sealed_case::ChatObserverRegistry::process();
  // The registry is shared by the whole process, so it is emptied here and again at the end to
  // keep observers from leaking between tests.
  registry.reset();
  registry.activate(sealed_case::ChatObserverRegistry::Dispatch::AllObservers);
  auto cancellations = std::make_shared<std::atomic<std::uint64_t>>(0);
  // Observers 1 and 2 watch the same run with different kinds, and 3 watches another run of the
  // same chat session, so a match on the session alone would wrongly reach it.
  registry.put(1, sealed_case::ChatObserver{.run_id = "run1", .session_id = "chat1", .kind = 2, .cancellations = cancellations});
  registry.put(2, sealed_case::ChatObserver{.run_id = "run1", .session_id = "chat1", .kind = 4});
  registry.put(3, sealed_case::ChatObserver{.run_id = "run2", .session_id = "chat1", .kind = 4});
  Emitted emitted;
  ChatStreamContext context = chat_context(emitted, true, true);
  // The reply is announced first, so neither delta is held and joined with the other; that is why
  // two tokens are expected.
  feed(context, {updated("m1", "assistant", "msg_user"), delta("m1", "p1", "QUORVIL"), delta("m1", "p1", "UI")});
  EXPECT_TRUE(registry.get(1)->in_flight) << "streaming, the turn has not ended";
  // The surrounding space and line break must not spoil the match. Of the two errors after it,
  // "cancelled" is expected as one cancellation and "boom" as one anomaly.
  sealed_case::observe_chat_event({"final", "run1", "chat1", {}, {}, " QUORVILUIRECOVERED42\n", {}});
  sealed_case::observe_chat_event({"error", "run1", "chat1", {}, {}, {}, "cancelled"});
  sealed_case::observe_chat_event({"error", "run1", "chat1", {}, {}, {}, "boom"});

  // A copy taken at this point; the final sent further down does not alter it.
  const auto recovered = registry.get(1).value();
  EXPECT_EQ(recovered.tokens, 2u);
  EXPECT_EQ(recovered.text, "QUORVILUI");
  EXPECT_TRUE(recovered.final_matched);
  EXPECT_TRUE(recovered.cancelled);
  EXPECT_EQ(recovered.anomalies, 1u);
  EXPECT_EQ(cancellations->load(), 1u);
  EXPECT_EQ(recovered.cancelled_events, 1u);
  EXPECT_FALSE(recovered.in_flight);
  EXPECT_TRUE(registry.get(3)->in_flight);
  EXPECT_TRUE(registry.get(2)->final_matched);
  EXPECT_EQ(registry.get(3)->tokens, 0u) << "another run's events leave the observer untouched";
  EXPECT_EQ(registry.get(3)->finals, 0u);
  // The match is judged anew for each final: this text turns observer 1 back to unmatched, while
  // kind 4 still holds for it.
  sealed_case::observe_chat_event({"final", "run1", "chat1", {}, {}, "QUORVILUIORIGINAL42", {}});
  EXPECT_FALSE(registry.get(1)->final_matched);
  EXPECT_TRUE(registry.get(2)->final_matched);
  registry.reset();
}

}  // namespace
}  // namespace quorvil::agent
