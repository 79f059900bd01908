// The fake product server (tests/peers/product_peer.py) and the stand-in browser
// (tests/peers/browser/xdg-open) for the sign-in tests: the browser folder goes first on PATH
// and writes what it opened into a log the test reads.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "support/peer_process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::testing {

class ProductServer {
 public:
  static core::Result<ProductServer> start();

  std::string base_url() const { return m_peer.url("", "http"); }
  // POST /__peer/config
  void configure(const core::Json& config) const;
  // The requests that arrived (method, path, query, headers, body), /__peer/* left out.
  std::vector<core::Json> requests() const;
  std::size_t count(const std::string& path) const;
  // Forgets the requests received so far.
  void forget() const;

 private:
  explicit ProductServer(PeerProcess peer) : m_peer(std::move(peer)) {}
  PeerProcess m_peer;
};

// One product server for a whole suite, started in its SetUpTestSuite: a failed start is a
// failure of the suite and answers null.
std::unique_ptr<ProductServer> start_suite_product_server();

// Puts the stand-in browser first on PATH for the life of the object.
class StubBrowser {
 public:
  StubBrowser();
  // One record per opened address, in order: {"opened", "final", "status", "body"}.
  std::vector<core::Json> visits() const;
  const std::filesystem::path& log() const { return m_log; }

 private:
  TempDir m_dir;
  std::filesystem::path m_log;
  ScopedEnv m_env;
};

}  // namespace quorvil::testing
