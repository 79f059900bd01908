/*
 * Checks how a bound command turns a request into a handler call and the handler's result into an
 * answer. The small handlers below are named with a mode in kIndex and tied to their parameter
 * names in kRows, and test_table joins the two once for all tests. Each test calls commands by
 * name through a harness on that table and compares the answer's value or its exact error text.
 * State that a handler needs must be managed on the harness before the call. Handlers that wait at
 * a Gate go on once the test opens it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_binding.h"
#include "commands/command_table.h"
#include "core/record.h"
#include "core/runtime.h"
#include "host/caller.h"
#include "host/command_envelope.h"
#include "host/error_event.h"
#include "support/command_harness.h"

namespace quorvil::commands {
namespace {

using testing::CallOptions;
using testing::CommandHarness;

// State for counting handler calls. It is atomic because handlers can run on another thread than
// the test that reads it.
struct Counter {
  std::atomic<int> calls{0};
};

// Holds a handler back until the test lets it go. open is read and written only under the mutex,
// so a waiter cannot miss a change between testing it and falling asleep.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
};

enum class ChatMode { Preview, Pinned, Hidden };
// Gives the JSON spelling of each mode. The unnamed parameter only selects this overload by type.
// The order matters too: error texts list the accepted names in this order.
constexpr auto json_variants(ChatMode) {
  return core::variants<ChatMode>("ChatMode",
                                  {{ChatMode::Preview, "preview"}, {ChatMode::Pinned, "pinned"}, {ChatMode::Hidden, "hidden"}});
}

// A request whose JSON key sessionId differs from the member's name. Both fields are required, and
// unknown keys are ignored.
struct AddRequest {
  std::string session_id;
  std::string description;
  static constexpr auto fields() {
    return core::record<AddRequest>("AddRequest", core::field("sessionId", &AddRequest::session_id),
                                    core::field("description", &AddRequest::description));
  }
};

// An error with a structure of its own, which reaches the caller as a JSON object and not as a
// text.
struct ProfileError {
  std::string kind;
  static constexpr auto fields() { return core::record<ProfileError>("ProfileError", core::field("kind", &ProfileError::kind)); }
};

// Answers a word in place of the missing value, so a test can tell an absent argument from a given
// one.
core::Json echo_optional(std::optional<std::string> text) { return text ? core::Json(*text) : core::Json("absent"); }

// Takes its state by reference, where argument_then_state takes it as a shared pointer, so both
// forms are covered.
int count_call(Counter& counter) { return ++counter.calls; }

// Mixes what the caller's request supplies with what the payload supplies and writes all of it
// into one text. The ending "/app" appears only if the handle carries the states.
std::string caller_then_arguments(host::AppHandle app, host::CallingWindow window, const std::string& session_id,
                                  std::int64_t expected_user_id) {
  return window.label + "@" + window.url + "/" + session_id + "/" + std::to_string(expected_user_id) + (app.states ? "/app" : "");
}

// The payload argument stands before the state on purpose, so a test can see which of the two is
// reported first when both are missing.
int argument_then_state(const std::string&, std::shared_ptr<Counter> counter) { return ++counter->calls; }

std::string own_webview(host::CallingWebviewWindow window, host::CallingWebview webview) { return window.label + ":" + webview.label; }

core::Result<std::string> echo_later(const std::string& text) { return text; }

// Waits at most ten seconds, so a test that fails to open the gate gets the answer "never
// released" and does not hang. The condition also covers a gate that was opened before the wait
// began.
std::string hold(Gate& gate) {
  std::unique_lock lock(gate.mutex);
  gate.changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate.open; });
  return gate.open ? "released" : "never released";
}

// Held until the gate opens, then tells the windows and counts itself in the state: its last steps
// come after its caller may have stopped waiting for it.
int count_once_open(host::AppHandle app) {
  auto& gate = app.states->state<Gate>();
  {
    // The inner block releases the mutex before the event is sent and the count is raised.
    std::unique_lock lock(gate.mutex);
    gate.changed.wait_for(lock, std::chrono::seconds(60), [&] { return gate.open; });
  }
  host::emit_generic_error(app, "counted");
  return ++app.states->state<Counter>().calls;
}

std::string quick() { return "quick"; }

// A failure expressed as a returned value: the command itself succeeds and the envelope carries
// the error.
host::CommandEnvelope<> envelope_failure() { return host::CommandEnvelope<>::failure("disk full"); }

host::CommandEnvelope<std::vector<std::string>> envelope_success() { return host::CommandEnvelope<std::vector<std::string>>::ok(); }

// A failure expressed as an error result, which rejects the call with this text.
core::Status plain_failure() { return core::fail("Recording transition in progress; retry when it completes"); }

std::expected<std::string, ProfileError> object_failure() { return std::unexpected(ProfileError{"profileLookupUnavailable"}); }

int throws_now() { throw std::runtime_error("boom"); }

// The byte 0xff cannot occur in UTF-8, so the handler succeeds but its result cannot be written as
// JSON text.
std::string invalid_text() { return std::string("ab\xff"); }

// A coroutine handler. It takes its argument by value, so its own copy lasts across the pause, and
// the pause comes first so that both the result and the error are produced after a real
// suspension.
core::Task<core::Result<int>> doubled_later(std::int32_t value) {
  co_await core::sleep_for(std::chrono::milliseconds(1));
  if (value < 0) co_return core::fail("negative");
  co_return value * 2;
}

std::string add_request(const AddRequest& request) { return request.session_id + ":" + request.description; }

std::string chat_mode(ChatMode mode) { return core::to_json_value(mode).get<std::string>(); }

void nothing() {}

using enum CommandMode;
using enum CommandArea;

// The index of the test table. The mode here has to equal the one in kRows, or the table is
// refused. not_bound is the only entry without a row, kept for the test of commands that have no
// handler.
constexpr std::array<IndexEntry, 21> kIndex{{
    {"echo_opt", Inline, Windows},          {"count_call", Sync, Windows},         {"caller_first", Sync, Windows},
    {"needs_state", Sync, Windows},         {"own_webview", Inline, Windows},      {"echo_later", Async, Windows},
    {"hold", Async, Windows},               {"quick", Async, Windows},             {"envelope_failure", Async, Windows},
    {"envelope_success", Sync, Windows},    {"plain_failure", Async, Windows},     {"object_failure", Async, Windows},
    {"throws_sync", Sync, Windows},         {"throws_async", Async, Windows},      {"invalid_text", Sync, Windows},
    {"doubled_later", Async, Windows},      {"add_request", Async, Windows},       {"chat_mode", Inline, Windows},
    {"nothing", Sync, Windows},             {"not_bound", Async, Windows},     {"count_once_open", Async, Windows},
}};

// The names after each handler match its parameters one for one, in order. For a payload argument
// the name is the JSON key. For a state it is only the name used in the error text, and for caller
// parameters nothing is read from the payload.
constexpr auto kRows = rows(bind_as<Inline, "echo_opt", &echo_optional, "text">(),
                            bind_as<Sync, "count_call", &count_call, "state">(),
                            bind_as<Sync, "caller_first", &caller_then_arguments, "app", "window", "sessionId",
                                    "expectedUserId">(),
                            bind_as<Sync, "needs_state", &argument_then_state, "x", "counter">(),
                            bind_as<Inline, "own_webview", &own_webview, "window", "webview">(),
                            bind_as<Async, "echo_later", &echo_later, "text">(), bind_as<Async, "hold", &hold, "gate">(),
                            bind_as<Async, "quick", &quick>(),
                            bind_as<Async, "count_once_open", &count_once_open, "app">(), bind_as<Async, "envelope_failure", &envelope_failure>(),
                            bind_as<Sync, "envelope_success", &envelope_success>(),
                            bind_as<Async, "plain_failure", &plain_failure>(),
                            bind_as<Async, "object_failure", &object_failure>(),
                            bind_as<Sync, "throws_sync", &throws_now>(), bind_as<Async, "throws_async", &throws_now>(),
                            bind_as<Sync, "invalid_text", &invalid_text>(),
                            bind_as<Async, "doubled_later", &doubled_later, "value">(),
                            bind_as<Async, "add_request", &add_request, "request">(),
                            bind_as<Inline, "chat_mode", &chat_mode, "mode">(), bind_as<Sync, "nothing", &nothing>());

// Builds the table on first use and keeps it for the rest of the run, so the pointer given to each
// harness stays valid.
const CommandTable& test_table() {
  static const CommandTable table = [] {
    std::array<std::span<const CommandBinding>, 1> areas{kRows};
    return CommandTable::build(kIndex, areas).value();
  }();
  return table;
}

// Each test gets a harness of its own on the shared table, so state managed in one test is not
// seen by the next.
class CommandWrapperTest : public ::testing::Test {
 protected:
  CommandWrapperTest() : harness(&test_table()) {}

  // Sends one call and waits for its answer. A rejected command is still an answer, with ok false.
  // Only a call that brings no answer fails here, and an empty answer is then returned so the test
  // can go on to its other checks.
  testing::CommandAnswer call(const std::string& name, core::Json payload = core::Json::object(), CallOptions options = {}) {
    auto answer = harness.call(name, std::move(payload), std::move(options));
    EXPECT_TRUE(answer) << name << ": " << answer.error().message;
    return answer.value_or(testing::CommandAnswer{});
  }

  CommandHarness harness;
};

// A missing key, a null and a payload that is no object all count as "not given", and keys the
// handler does not know are ignored. A value of the wrong type is still an error, although the
// argument is optional.
TEST_F(CommandWrapperTest, OptionalArgumentTreatsAbsentNullAndNonObjectAlike) {
  EXPECT_EQ(call("echo_opt").value, "absent");
  EXPECT_EQ(call("echo_opt", {{"text", nullptr}}).value, "absent");
  EXPECT_EQ(call("echo_opt", core::Json::array({1})).value, "absent");
  EXPECT_EQ(call("echo_opt", {{"text", "hi"}, {"other", 1}}).value, "hi");
  auto wrong = call("echo_opt", {{"text", 5}});
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.value, "invalid args `text` for command `echo_opt`: invalid type: integer `5`, expected a string");
  // Raw bytes are refused even for an optional argument, unlike a JSON payload that is not an
  // object.
  auto bytes = harness.invoke_bytes("echo_opt", {1}).wait();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->value,
            "invalid args `text` for command `echo_opt`: command echo_opt expected a value for key text but the IPC call "
            "used a bytes payload");
}

// With no payload argument to read, the payload's form does not matter: an object, a text and raw
// bytes all get through. The answers 1, 2 and 3 also show that the calls share one counter.
TEST_F(CommandWrapperTest, CommandWithoutArgumentsRunsWithAnyPayload) {
  harness.states().manage(std::make_shared<Counter>());
  EXPECT_EQ(call("count_call").value, 1);
  EXPECT_EQ(call("count_call", core::Json("text")).value, 2);
  auto bytes = harness.invoke_bytes("count_call", {0xff, 0x00}).wait();
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(bytes->ok);
  EXPECT_EQ(bytes->value, 3);
  auto unit = call("nothing", {{"x", 1}});
  EXPECT_TRUE(unit.ok);
  // A handler that returns nothing answers null.
  EXPECT_TRUE(unit.value.is_null());
}

TEST_F(CommandWrapperTest, CallerParametersComeFromTheRequestNeverThePayload) {
  // The payload also has a key "window", the same name as a caller parameter. The answer still
  // starts with chatbot, the label from the call options, then the page address, s1, -4 and the
  // app mark.
  auto answer = call("caller_first", {{"sessionId", "s1"}, {"expectedUserId", -4}, {"window", "forged"}},
                     CallOptions{.window_label = "chatbot", .page_url = "app://localhost/chat"});
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, "chatbot@app://localhost/chat/s1/-4/app");

  auto bytes = harness.invoke_bytes("caller_first", {1}).wait();
  ASSERT_TRUE(bytes);
  // Both payload arguments are unavailable here, and the error names sessionId, the first of them
  // in parameter order.
  EXPECT_EQ(bytes->value,
            "invalid args `sessionId` for command `caller_first`: command caller_first expected a value for key "
            "sessionId but the IPC call used a bytes payload");

  // Numbers are not converted: the text "4" and the fraction 4.5 are both refused for a whole
  // number.
  auto string_id = call("caller_first", {{"sessionId", "s1"}, {"expectedUserId", "4"}});
  EXPECT_EQ(string_id.value,
            "invalid args `expectedUserId` for command `caller_first`: invalid type: string \"4\", expected i64");
  auto fraction = call("caller_first", {{"sessionId", "s1"}, {"expectedUserId", 4.5}});
  EXPECT_EQ(fraction.value,
            "invalid args `expectedUserId` for command `caller_first`: invalid type: floating point `4.5`, expected i64");
}

TEST_F(CommandWrapperTest, ArgumentsComeBeforeStateAndAMissingStateIsReported) {
  // Argument and state are both missing here, and the argument is reported because parameters are
  // filled in order. Once x is given, the missing state comes to light.
  auto missing_argument = call("needs_state");
  EXPECT_EQ(missing_argument.value,
            "invalid args `x` for command `needs_state`: command needs_state missing required key x");
  auto missing_state = call("needs_state", {{"x", "1"}});
  EXPECT_FALSE(missing_state.ok);
  EXPECT_EQ(missing_state.value,
            "state not managed for field `counter` on command `needs_state`. You must call `.manage()` before using "
            "this command");
  // State may be added after failed calls. The count of 1 shows that the handler did not run
  // during the two refusals.
  harness.states().manage(std::make_shared<Counter>());
  EXPECT_EQ(call("needs_state", {{"x", "1"}}).value, 1);
}

// With the window's own webview both labels are the same, hence "profile:profile". Without it the
// call is refused before the handler runs.
TEST_F(CommandWrapperTest, WindowWithWebviewNeedsTheWindowsOwnWebview) {
  EXPECT_EQ(call("own_webview", {}, CallOptions{.window_label = "profile"}).value, "profile:profile");
  auto refused = call("own_webview", {}, CallOptions{.window_label = "profile", .window_webview = false});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "current web view is not the web view of a window");
}

TEST_F(CommandWrapperTest, AsyncMissingArgumentIsDispatchedThenRejectedByTheTask) {
  auto pending = harness.invoke("echo_later", core::Json::object());
  // Dispatch succeeds although the argument is missing, because the arguments of an asynchronous
  // command are read in its task. The error therefore arrives as the answer.
  EXPECT_TRUE(pending.dispatched());
  auto answer = pending.wait();
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->value, "invalid args `text` for command `echo_later`: command echo_later missing required key text");
  EXPECT_EQ(call("echo_later", {{"text", "later"}}).value, "later");
}

// hold starts first and blocks at the gate, so quick can only answer if the two run side by side.
TEST_F(CommandWrapperTest, LongAsyncCommandsRunAtOnceAndAnswerInAnyOrder) {
  auto gate = std::make_shared<Gate>();
  harness.states().manage(gate);
  auto first = harness.invoke("hold", core::Json::object());
  auto second = harness.invoke("quick", core::Json::object());
  EXPECT_TRUE(first.dispatched());
  EXPECT_TRUE(second.dispatched());
  auto quick_answer = second.wait();
  ASSERT_TRUE(quick_answer);
  EXPECT_EQ(quick_answer->value, "quick");
  // Checked while the gate is still closed. After it opens, the answer order must be quick first
  // and hold second, the reverse of the calls.
  EXPECT_FALSE(first.answered());
  {
    // The lock ends with this block, before the notification, so the woken handler can take the
    // mutex at once.
    std::lock_guard lock(gate->mutex);
    gate->open = true;
  }
  gate->changed.notify_all();
  auto held = first.wait();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->value, "released");
  EXPECT_EQ(second.answer_order(), 1);
  EXPECT_EQ(first.answer_order(), 2);
}

// A harness ending while its command still runs: it goes only once the command's last step, which
// uses its state, has run.
TEST(CommandHarnessEndTest, AHarnessGoesOnlyAfterTheCommandsItStarted) {
  // The test keeps its own shares of the gate and the counter, so it can still use them after the
  // harness is gone.
  auto gate = std::make_shared<Gate>();
  auto counter = std::make_shared<Counter>();
  // Held by pointer so that the test can end the harness at a chosen moment.
  auto harness = std::make_unique<CommandHarness>(&test_table());
  harness->states().manage(gate);
  harness->states().manage(counter);
  std::atomic<int> emitted = 0;
  harness->shell().set_event_observer([&](const shell::EmittedEvent&) { ++emitted; });
  auto pending = harness->invoke("count_once_open", core::Json::object());
  std::atomic<bool> ending = false;
  std::thread opener([&] {
    // Returns once the flag is no longer false. If the flag was already set before this thread got
    // here, it does not wait at all.
    ending.wait(false);
    {
      std::lock_guard lock(gate->mutex);
      gate->open = true;
    }
    gate->changed.notify_all();
  });
  // The gate opens only after this signal, so the command cannot have finished before the harness
  // is about to end.
  ending = true;
  ending.notify_all();
  // Has to block until the command has passed the gate, sent its event and counted. Returning
  // earlier would leave the command using states that no longer exist.
  harness.reset();
  // Joined before the results are read and before the locals that the thread refers to go away.
  opener.join();
  EXPECT_EQ(counter->calls, 1);
  EXPECT_EQ(emitted, 1);
  // The answer outlives the harness. Checking that it has arrived first means the wait below
  // returns at once.
  ASSERT_TRUE(pending.answered());
  EXPECT_EQ(pending.wait()->value, 1);
}

// A failed envelope is an ok answer with success false, while an error result is a rejection.
// Comparing the dumped text also fixes the key order and shows that a key without a value is left
// out.
TEST_F(CommandWrapperTest, AnswerForms) {
  auto failed_envelope = call("envelope_failure");
  EXPECT_TRUE(failed_envelope.ok);
  EXPECT_EQ(failed_envelope.value.dump(), R"({"success":false,"error":"disk full"})");
  EXPECT_EQ(call("envelope_success").value.dump(), R"({"success":true})");

  auto plain = call("plain_failure");
  EXPECT_FALSE(plain.ok);
  EXPECT_EQ(plain.value, "Recording transition in progress; retry when it completes");
  auto object = call("object_failure");
  EXPECT_FALSE(object.ok);
  EXPECT_EQ(object.value.dump(), R"({"kind":"profileLookupUnavailable"})");

  // 21 doubles to 42 and -1 is turned down by the coroutine itself. 3000000000 lies above
  // 2147483647, the largest 32-bit signed value, so it is refused while reading and the handler
  // does not start.
  EXPECT_EQ(call("doubled_later", {{"value", 21}}).value, 42);
  EXPECT_EQ(call("doubled_later", {{"value", -1}}).value, "negative");
  EXPECT_EQ(call("doubled_later", {{"value", 3000000000u}}).value,
            "invalid args `value` for command `doubled_later`: invalid value: integer `3000000000`, expected i32");
}

// An exception thrown by a handler becomes a rejection that names the command, with the same
// wording for the synchronous and the asynchronous mode.
TEST_F(CommandWrapperTest, FaultsInsideAHandlerAnswerARejection) {
  EXPECT_EQ(call("throws_sync").value, "command throws_sync failed: boom");
  EXPECT_EQ(call("throws_async").value, "command throws_async failed: boom");
  // This fault arises only after the handler has returned, when its text is turned into JSON. Just
  // a part of the message is compared.
  auto invalid = call("invalid_text");
  EXPECT_FALSE(invalid.ok);
  EXPECT_NE(invalid.error_text().find("invalid UTF-8"), std::string::npos) << invalid.error_text();
}

// Unknown keys in a record are ignored, while a missing field and a null one give different
// errors.
TEST_F(CommandWrapperTest, RecordAndEnumerationArgumentsUseTheReaderTexts) {
  EXPECT_EQ(call("add_request", {{"request", {{"sessionId", "s"}, {"description", "d"}, {"extra", 1}}}}).value, "s:d");
  EXPECT_EQ(call("add_request", {{"request", {{"sessionId", "s"}}}}).value,
            "invalid args `request` for command `add_request`: missing field `description`");
  EXPECT_EQ(call("add_request", {{"request", {{"sessionId", "s"}, {"description", nullptr}}}}).value,
            "invalid args `request` for command `add_request`: invalid type: null, expected a string");
  EXPECT_EQ(call("chat_mode", {{"mode", "pinned"}}).value, "pinned");
  // A variant may also be written as an object with its name as the key and null as the value.
  // Capitals matter: "Pinned" is unknown although "pinned" exists.
  EXPECT_EQ(call("chat_mode", {{"mode", {{"hidden", nullptr}}}}).value, "hidden");
  EXPECT_EQ(call("chat_mode", {{"mode", "Pinned"}}).value,
            "invalid args `mode` for command `chat_mode`: unknown variant `Pinned`, expected one of `preview`, "
            "`pinned`, `hidden`");
}

// A table may be built with an indexed command that has no row. Calling it is still dispatched,
// and the answer says that the build lacks the command.
TEST_F(CommandWrapperTest, IndexedNameWithoutBindingIsUnavailable) {
  auto pending = harness.invoke("not_bound", core::Json::object());
  EXPECT_TRUE(pending.dispatched());
  auto answer = pending.wait();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->value, "command not_bound is not available in this build");
}

}  // namespace
}  // namespace quorvil::commands
