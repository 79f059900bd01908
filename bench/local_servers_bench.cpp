// The local servers' costs: a companion bridge health request on a new connection through the
// whole admission (the socket owner from the kernel, the Host, the token), reported with its
// median and 99th percentile (the aim in Release: under 2 ms); and the debug server's sessions page over a
// thousand meetings (the aim: under 300 ms).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_size.h"
#include "scratch_dir.h"
#include "local_servers/debug_pages.h"
#include "local_servers/kestro_bridge.h"
#include "platform/peer_uid/peer_uid.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "storage/storage_root.h"
#include "support/free_port.h"
#include "support/raw_connection.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvil;

class ScratchDir : public bench::ScratchDir {
 public:
  ScratchDir() {
    use_own_sessions_dir();
    fs::create_directories(path() / "sessions");
  }
};

void BM_BridgeHealthOnANewConnection(benchmark::State& state) {
  const std::string token(32, 'k');
  const auto port = testing::free_loopback_port();
  if (!port) return state.SkipWithError("no free port");
  local_servers::KestroBridgeOptions options{token, *port, &platform::loopback_peer_uid,
                                             static_cast<std::uint32_t>(::getuid())};
  auto server = local_servers::serve_kestro_bridge(std::move(options), local_servers::KestroRoutes{});
  if (!server) return state.SkipWithError(server.error().message.c_str());
  const std::string request = fmt::format(
      "GET /kestro/health HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer {}\r\nConnection: close\r\n\r\n", *port,
      token);
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto connection = testing::RawConnection::open(*port);
    if (!connection) return state.SkipWithError("cannot connect");
    connection->send(request);
    const auto reply = testing::parse_http_reply(connection->read_response());
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    if (reply.status != 200) return state.SkipWithError("the health request was not answered 200");
  }
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  core::Runtime::global().block_on((*server)->stop(std::chrono::seconds(2)), std::chrono::seconds(10));
}
BENCHMARK(BM_BridgeHealthOnANewConnection)->Iterations(bench::iterations(2000))->Unit(benchmark::kMicrosecond);

void BM_DebugSessionsPage(benchmark::State& state) {
  ScratchDir scratch;
  storage::set_active_account_scope(7);
  const auto root = storage::resolve_sessions_root();
  const int meetings = bench::sized(1000, 20);
  for (int i = 0; i < meetings; ++i) {
    storage::SessionMetadata record;
    record.id = fmt::format("meeting-{:04}", i);
    record.name = fmt::format("Weekly <sync> #{}", i);
    record.state = storage::SessionState::Completed;
    record.created_at = fmt::format("2026-03-01T10:{:02}:{:02}+00:00", i / 60 % 60, i % 60);
    record.updated_at = record.created_at;
    record.meeting = storage::MeetingMetadata{"live", record.created_at, record.created_at, std::nullopt};
    fs::create_directories(storage::session_dir_path(root, record.id) / "data");
    if (!storage::save_session_metadata(root, record)) return state.SkipWithError("cannot write a meeting");
  }
  for (auto _ : state) {
    auto page = local_servers::debug_view("/debug/sessions");
    if (page.status != 200) return state.SkipWithError(page.body.c_str());
    benchmark::DoNotOptimize(page.body);
  }
  storage::set_active_account_scope(std::nullopt);
}
BENCHMARK(BM_DebugSessionsPage)->Iterations(bench::iterations(10))->Unit(benchmark::kMillisecond);

}  // namespace
