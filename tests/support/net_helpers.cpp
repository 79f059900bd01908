/*
 * Fetches from peers, picks free ports, checks timings and makes or digests test data. The fetches
 * block the test thread through await_result; fetch_json returns its errors, while fetch_text
 * records them as test failures.
 */
#include "support/net_helpers.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/net/http_client.h"
#include "support/free_port.h"

namespace quorvil::testing {

core::Result<core::Json> fetch_json(const std::string& url) {
  auto client = QV_TRY(core::net::HttpClient::build());
  core::net::HttpRequest request;
  request.url = url;
  auto response = QV_TRY(await_result(client->send(std::move(request))));
  return response.json();
}

std::string fetch_text(const std::string& url) {
  auto client = core::net::HttpClient::build();
  if (!client) {
    ADD_FAILURE() << client.error().message;
    return {};
  }
  core::net::HttpRequest request;
  request.url = url;
  auto response = await_result((*client)->send(std::move(request)), std::chrono::seconds(10));
  if (!response) {
    ADD_FAILURE() << url << ": " << response.error().message;
    return {};
  }
  return response->body;
}

std::uint16_t free_tcp_port() {
  if (auto port = free_loopback_port()) return *port;
  ADD_FAILURE() << "no free port";
  return 0;
}

void expect_quick(const std::vector<std::chrono::steady_clock::duration>& runs, std::chrono::milliseconds bound) {
  // An empty list has no minimum to dereference. With a bound of 200 ms, runs of 50 and 900 ms
  // pass; 300 and 900 ms fail.
  ASSERT_FALSE(runs.empty());
  auto [fastest, slowest] = std::minmax_element(runs.begin(), runs.end());
  EXPECT_LT(*fastest, bound);
  EXPECT_LT(*slowest, std::chrono::seconds(3));
}

std::string sha256_hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0xAF gives index 10, 'a', then 15, 'f'.
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

std::string pattern_bytes(std::size_t size) {
  std::string out(size, '\0');
  // The xorshift state must not start at zero, or it would stay zero. The fixed seed makes a
  // shorter result a prefix of a longer one.
  std::uint32_t state = 2463534242u;
  for (auto& c : out) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state & 0xFF);
  }
  return out;
}

}  // namespace quorvil::testing
