// Small helpers for tests that talk to peers: awaiting tasks from the test thread, fetching
// what a peer recorded, and digests of test data.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"

namespace quorvil::testing {

// Runs `task` on the global runtime and waits for it on the test thread.
template <class T>
core::Result<T> await_result(core::Task<core::Result<T>> task,
                             std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
  auto outer = core::Runtime::global().block_on(std::move(task), deadline);
  if (!outer) return std::unexpected(outer.error());
  return std::move(*outer);
}

// GET <url> with a fresh client and the JSON it answers (a peer's /__peer/requests).
core::Result<core::Json> fetch_json(const std::string& url);

// GET <url> and the body it answers; a failure fails the calling test and gives "".
std::string fetch_text(const std::string& url);

std::string sha256_hex(std::string_view data);

// A loopback TCP port that nothing listens on at the moment of asking.
std::uint16_t free_tcp_port();

// How long cancellations took, measured over a few runs: a busy machine can delay any one run,
// while a slow cancellation path delays them all, so the fastest run is held to `bound` and
// every run to a generous limit.
void expect_quick(const std::vector<std::chrono::steady_clock::duration>& runs, std::chrono::milliseconds bound);

// Deterministic bytes of every value, for upload tests.
std::string pattern_bytes(std::size_t size);

}  // namespace quorvil::testing
