#include "app/chat_turn_seam.h"

#include <gtest/gtest.h>

#include "account_switch/busy_check.h"
#include "account_switch/sign_in_fixture.h"

namespace quorvil::app {
namespace {

using namespace std::chrono_literals;

// The program's sign-in with the chat's registry of running turns behind its busy check.
class ChatTurnSeamTest : public account_switch::SignInTest {
 protected:
  ChatTurnSeamTest() {
    harness.states().manage(turns);
    register_chat_turn_seam(harness.states());
  }

  std::optional<std::string> busy() {
    return core::Runtime::global().block_on(account_switch::account_busy_reason(harness.app()), 10s).value_or("no answer");
  }

  std::shared_ptr<host::ChatCancelState> turns = std::make_shared<host::ChatCancelState>();
};

// Each way a turn's entry comes and goes, and the busy check's answer after it.
TEST_F(ChatTurnSeamTest, ATurnInFlightKeepsTheAccountBusyUntilItsEntryIsGone) {
  EXPECT_EQ(busy(), std::nullopt);
  auto first = turns->register_run("2026-03-01_090000", "run-1");
  EXPECT_EQ(busy(), "busy:chat");
  {
    // A newer turn of the meeting replaces the entry: the earlier turn's end leaves it.
    auto second = turns->register_run("2026-03-01_090000", "run-2");
    first.release();
    EXPECT_EQ(busy(), "busy:chat");
  }
  EXPECT_EQ(busy(), std::nullopt);
  // A stopped turn (abort_chat takes its entry) no longer counts while its task winds down.
  auto third = turns->register_run("2026-03-02_090000", "run-3");
  ASSERT_TRUE(turns->take("2026-03-02_090000"));
  EXPECT_EQ(busy(), std::nullopt);
}

TEST_F(ChatTurnSeamTest, SigningInDuringAChatTurnIsRefusedBeforeTheBrowserOpens) {
  ASSERT_TRUE(product);
  storage::set_active_account_scope(5);
  {
    auto turn = turns->register_run("2026-03-01_090000", "run-1");
    auto answer = call("start_login");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error_text(), "busy:chat");
    EXPECT_EQ(product->count("/api/desktop-login/start"), 0u);
    EXPECT_EQ(storage::active_account_scope(), 5);
  }
  // The turn ended: the same sign-in goes through.
  auto answer = call("start_login");
  ASSERT_TRUE(answer && answer->ok) << (answer ? answer->error_text() : answer.error().message);
  EXPECT_EQ(storage::active_account_scope(), 1);
}

}  // namespace
}  // namespace quorvil::app
