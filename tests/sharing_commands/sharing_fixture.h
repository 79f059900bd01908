// A program signed in as one account of the fake product server, for the sharing commands:
// the token of user 1 or 2 stored and known to the server, that user's account active, and
// small helpers over the server's record of what it received.
#pragma once

#include "account_switch/product_call_fixture.h"
#include "host/chat_cancel_state.h"
#include "sharing/shared_package.h"
#include "support/scoped_env.h"
#include "storage/account_scope.h"

namespace quorvil::sharing_commands {

class SharingTest : public account_switch::ProductCallTest {
 protected:
  SharingTest() {
    m_artifacts_env.set("QUORVIL_ARTIFACTS_DIR", (dir() / "artifacts").string());
    harness.states().manage(chat_turns);
  }

  void sign_in_as(storage::UserId user) {
    const std::string token = "tok-user-" + std::to_string(user);
    product->configure({{"tokens", {{token, user}}}});
    ASSERT_TRUE(harness.states().state<account::AuthState>().token_store->save(token));
    storage::set_active_account_scope(user);
  }

  core::Result<testing::CommandAnswer> share(const std::string& operation, core::Json id, core::Json body,
                                             core::Json expected_user = 1) {
    return call("sharing_request",
                {{"operation", operation}, {"id", id}, {"body", body}, {"expectedUserId", expected_user}});
  }

  // The one request that reached the server since the last forget().
  core::Json only_request() const {
    auto list = product->requests();
    EXPECT_EQ(list.size(), 1u);
    return list.empty() ? core::Json() : list.back();
  }

  std::shared_ptr<host::ChatCancelState> chat_turns = std::make_shared<host::ChatCancelState>();
  testing::ScopedEnv m_artifacts_env;

  static std::string body_text(const core::Json& request) {
    const auto& body = request["body"];
    return body.is_object() && body.contains("text") ? body["text"].get<std::string>() : std::string();
  }
};

// A small valid package: two lines, a note and a to-do.
sharing::SharedSessionPackage sample_package();

}  // namespace quorvil::sharing_commands
