// The signed-in program of the sign-in tests with a stored token, scripted answers of the
// fake product server and a browser that records what it was asked to open.
#pragma once

#include <mutex>

#include "account_switch/sign_in_fixture.h"
#include "support/wait.h"

namespace quorvil::account_switch {

// Exact, or a prefix ending in "*".
inline bool matches_text(const std::string& expected, const std::string& text) {
  if (expected.ends_with('*')) return text.starts_with(expected.substr(0, expected.size() - 1));
  return text == expected;
}

class ProductCallTest : public SignInTest {
 protected:
  ProductCallTest() {
    login_settings->opener = [this](const std::string& url) -> core::Status {
      std::lock_guard lock(opened_mutex);
      opened.push_back(url);
      if (opener_failure) return core::fail(*opener_failure);
      return core::ok();
    };
  }
  // The opener writes to what goes before the harness.
  ~ProductCallTest() override { harness.await_tasks(); }

  void sign_in_with_token() {
    ASSERT_TRUE(harness.states().state<account::AuthState>().token_store->save("tok-test"));
  }

  void script(const std::string& route, int status, const std::string& body) {
    product->configure({{"routes", {{route, {{"status", status}, {"body", body}, {"content_type", "application/json"}}}}}});
  }

  std::vector<core::Json> requests_to(const std::string& path) const {
    std::vector<core::Json> out;
    for (auto& request : product->requests()) {
      if (request["path"] == path) out.push_back(request);
    }
    return out;
  }

  static std::string bearer_of(const core::Json& request) {
    for (const auto& header : request["headers"]) {
      if (header[0] == "Authorization") return header[1].get<std::string>();
    }
    return {};
  }

  std::vector<std::string> opened_urls() {
    std::lock_guard lock(opened_mutex);
    return opened;
  }

  std::mutex opened_mutex;
  std::vector<std::string> opened;
  std::optional<std::string> opener_failure;
};

}  // namespace quorvil::account_switch
