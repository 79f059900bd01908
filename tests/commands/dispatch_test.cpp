/*
 * Sends commands by name and checks whether each is run, declined or rejected, and with what
 * reply. Most tests use CommandHarness: invoke returns a pending call, dispatched() tells whether
 * the name was taken, and wait() yields the answer. A name that is not in the command table is
 * declined and then answered as not found, whereas a listed command without a handler is taken and
 * rejected with its own text. Two tests go below the harness, to deliver_command_request and
 * ReplyChannel, and the last one lets exit_app end a child process.
 */
#include <gtest/gtest.h>

#include <string>
#include <ostream>
#include <thread>

#include "app/program_command_table.h"
#include "app/sidecar_manager_state.h"
#include "commands/command_request.h"
#include "commands/dispatch.h"
#include "support/command_harness.h"

namespace quorvil::commands {
namespace {

using testing::CommandHarness;

// The full answer for the name Ada, shared by the harness test and the delivery test.
constexpr const char* kGreeting = "Hello, Ada! You've been greeted from C++!";

struct UnknownName {
  // Becomes part of the generated test name, so it must be unique and made of letters, digits and
  // underscores. The name that is sent may hold blanks or punctuation and could not serve for
  // that.
  std::string label;
  std::string name;
  // GoogleTest finds this through the argument's type and prints the label for a failing case.
  friend void PrintTo(const UnknownName& c, std::ostream* os) { *os << c.label; }
};

class UnknownNameTest : public ::testing::TestWithParam<UnknownName> {};

// Declined does not mean unanswered: the caller still gets a failed reply that quotes the name as
// it was sent. The count of one shows that the call was not answered twice.
TEST_P(UnknownNameTest, IsDeclinedAndAnsweredNotFoundWithTheNameAsSent) {
  CommandHarness harness;
  auto pending = harness.invoke(GetParam().name, core::Json{{"name", "Ada"}});
  EXPECT_FALSE(pending.dispatched());
  auto answer = pending.wait();
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->value, "Command " + GetParam().name + " not found");
  EXPECT_EQ(pending.answer_count(), 1);
}

// Several names differ from greet only by a capital, a blank or a prefix, so the lookup must
// neither trim nor fold case. The closing lambda replaces the default numbering of the cases with
// their labels.
INSTANTIATE_TEST_SUITE_P(Names, UnknownNameTest,
                         ::testing::Values(UnknownName{"wrong_case", "Greet"}, UnknownName{"trailing_blank", "greet "},
                                           UnknownName{"leading_blank", " greet"}, UnknownName{"empty", ""},
                                           UnknownName{"seven_characters", "logouts"},
                                           UnknownName{"seven_of_a_prefix", "get_tod"},
                                           UnknownName{"plugin_prefix", "plugin:greet"},
                                           UnknownName{"longer_than_any", std::string(37, 'a')},
                                           UnknownName{"shell_operation", "plugin:window|set_size"}),
                         [](const auto& info) { return info.param.label; });

TEST(DispatchTest, GreetResolvesBeforeTheDispatcherReturns) {
  CommandHarness harness;
  auto pending = harness.invoke("greet", core::Json{{"name", "Ada"}, {"unused", [] { return 1; }()}});
  EXPECT_TRUE(pending.dispatched());
  // Has to be read before wait(): only then does it show that the reply was already there when
  // invoke returned.
  EXPECT_TRUE(pending.answered());
  auto answer = pending.wait();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->value, kGreeting);
}

TEST(DispatchTest, GreetArgumentFailuresCarryTheBridgeTexts) {
  CommandHarness harness;
  struct Case {
    RequestPayload payload;
    std::string expected;
  };
  // A missing key and a wrong type give different texts: null counts as present with the wrong
  // type, while "Name" counts as missing because keys are case-sensitive. An array has no keys and
  // reads like an empty object. Raw bytes get a text of their own, since no key can be looked up
  // in them.
  Case cases[] = {
      {core::Json::object(), "invalid args `name` for command `greet`: command greet missing required key name"},
      {core::Json::array(), "invalid args `name` for command `greet`: command greet missing required key name"},
      {core::Json{{"name", nullptr}},
       "invalid args `name` for command `greet`: invalid type: null, expected a string"},
      {core::Json{{"Name", "Ada"}}, "invalid args `name` for command `greet`: command greet missing required key name"},
      {core::Json{{"name", 42}}, "invalid args `name` for command `greet`: invalid type: integer `42`, expected a string"},
      {std::vector<std::uint8_t>{1, 2, 3},
       "invalid args `name` for command `greet`: command greet expected a value for key name but the IPC call used a "
       "bytes payload"},
  };
  for (auto& c : cases) {
    auto answer = harness.invoke("greet", std::move(c.payload)).wait();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value, c.expected);
  }
}

TEST(DispatchTest, CommandWithoutHandlerInThisBuildIsRejectedNotDeclined) {
  CommandHarness harness;
  const auto unbound = app::command_table().unbound();
  // Must stop the test here, as front() and back() on an empty list are undefined.
  ASSERT_FALSE(unbound.empty());
  for (const auto* entry : {unbound.front(), unbound.back()}) {
    auto pending = harness.invoke(std::string(entry->name), core::Json::object());
    // True here, unlike for an unknown name: the table knows the command, so the dispatcher takes
    // the call and rejects it itself.
    EXPECT_TRUE(pending.dispatched());
    auto answer = pending.wait();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value, "command " + std::string(entry->name) + " is not available in this build");
  }
}

TEST(DispatchTest, ShellSideDeliveryAnswersDeclinedNames) {
  std::mutex mutex;
  std::vector<std::pair<std::string, CommandReply>> replies;
  // Folds the target into one string, such as greet#7/8 for callback 7 and error 8, so a single
  // comparison shows that a reply went back to the request it belongs to.
  auto responder = [&](const ReplyTarget& target, CommandReply reply) {
    std::lock_guard lock(mutex);
    replies.emplace_back(target.command + "#" + std::to_string(target.callback_id) + "/" +
                             std::to_string(target.error_id),
                         std::move(reply));
  };
  CallerRef caller{"main", "main", true, {}};
  deliver_command_request(app::command_table(), make_request(caller, "greet", core::Json{{"name", "Ada"}}, 7, 8, responder));
  deliver_command_request(app::command_table(), make_request(caller, "GREET", core::Json{{"name", "Ada"}}, 9, 10, responder));
  // There is no wait before this, so both replies must have arrived by the time the deliver calls
  // return.
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].first, "greet#7/8");
  EXPECT_TRUE(replies[0].second.ok);
  // The reply holds JSON text and not a plain string, so the expected greeting is dumped too,
  // which adds the quotes.
  EXPECT_EQ(replies[0].second.json, core::Json(kGreeting).dump());
  EXPECT_EQ(replies[1].first, "GREET#9/10");
  EXPECT_FALSE(replies[1].second.ok);
  EXPECT_EQ(replies[1].second.json, R"("Command GREET not found")");
}

TEST(DispatchTest, ReplyChannelAnswersOnceAcrossCopies) {
  int answers = 0;
  ReplyChannel channel(ReplyTarget{{}, "greet", 1, 2}, [&](const ReplyTarget&, CommandReply) { ++answers; });
  ReplyChannel copy = channel;
  EXPECT_FALSE(channel.answered());
  // The copy answers first and the original is then refused, so the answered state is shared
  // between copies and not kept in each.
  EXPECT_TRUE(copy.answer(CommandReply::resolved("null")));
  auto second = channel.answer(CommandReply::resolved("null"));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "resolver consumed");
  EXPECT_TRUE(channel.answered());
  EXPECT_EQ(answers, 1);
}

TEST(DispatchTest, ExitAppEndsTheProcessWithoutAnswering) {
  // In this style the child process runs the test binary afresh, so it does not depend on threads
  // that a plain fork would leave behind.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Code 0 can only come from exit_app ending the process. If the command is declined, or returns
  // an answer, the statement runs on to _Exit(3) and the test fails on the code.
  EXPECT_EXIT(
      {
        CommandHarness harness;
        harness.states().manage(std::make_shared<app::SidecarManagerState>(
            app::SidecarManagerState{std::make_shared<sidecars::SidecarManager>()}));
        auto pending = harness.invoke("exit_app", core::Json::object());
        if (pending.dispatched()) (void)pending.wait();
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quorvil::commands
