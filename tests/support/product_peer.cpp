#include "support/product_peer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "core/net/http_client.h"
#include "support/net_helpers.h"

namespace quorvil::testing {

core::Result<ProductServer> ProductServer::start() {
  auto peer = QV_TRY(PeerProcess::start("product_peer.py"));
  return ProductServer(std::move(peer));
}

std::unique_ptr<ProductServer> start_suite_product_server() {
  auto started = ProductServer::start();
  // The fatal gtest assertions need a void function, so the failure is recorded here and null goes
  // back to the suite.
  if (!started) {
    ADD_FAILURE() << started.error().message;
    return nullptr;
  }
  return std::make_unique<ProductServer>(std::move(*started));
}

void ProductServer::configure(const core::Json& config) const {
  auto client = core::net::HttpClient::build();
  // A failed ASSERT leaves only this method; the calling test goes on with the failure recorded.
  ASSERT_TRUE(client) << client.error().message;
  core::net::HttpRequest request;
  request.method = "POST";
  request.url = m_peer.url("/__peer/config");
  request.json(config);
  auto answer = await_result((*client)->send(std::move(request)), std::chrono::seconds(10));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 200);
}

std::vector<core::Json> ProductServer::requests() const {
  auto list = fetch_json(m_peer.url("/__peer/requests"));
  // A failed fetch looks like an empty record, so count gives 0 for it too.
  if (!list || !list->is_array()) return {};
  return std::vector<core::Json>(list->begin(), list->end());
}

std::size_t ProductServer::count(const std::string& path) const {
  std::size_t found = 0;
  for (const auto& request : requests()) found += request.value("path", "") == path ? 1 : 0;
  return found;
}

void ProductServer::forget() const {
  auto client = core::net::HttpClient::build();
  ASSERT_TRUE(client) << client.error().message;
  core::net::HttpRequest request;
  request.method = "DELETE";
  request.url = m_peer.url("/__peer/requests");
  auto answer = await_result((*client)->send(std::move(request)), std::chrono::seconds(10));
  ASSERT_TRUE(answer) << answer.error().message;
}

StubBrowser::StubBrowser() : m_log(m_dir / "browser.jsonl") {
  const std::string folder = std::string(QUORVIL_TEST_DIR) + "/peers/browser";
  const char* path = std::getenv("PATH");
  // With PATH "/usr/bin" the value becomes "<folder>:/usr/bin", so other programs are still found.
  m_env.set("PATH", folder + ":" + (path ? path : "/usr/bin:/bin"));
  m_env.set("QUORVIL_STUB_BROWSER_LOG", m_log.string());
}

std::vector<core::Json> StubBrowser::visits() const {
  std::vector<core::Json> out;
  std::ifstream in(m_log);
  for (std::string line; std::getline(in, line);) {
    // A line that is not JSON becomes a discarded value instead of an exception, and still counts
    // as a visit.
    if (!line.empty()) out.push_back(core::Json::parse(line, nullptr, false));
  }
  return out;
}

}  // namespace quorvil::testing
