// The start decision against a running agent server that this process started for the
// signed-in account: the ADOPT road (quick health probe, listener inspection, configuration
// read and routing comparison). Target: under 200 ms median (Release). The counter
// spawn_to_healthy_ms reports how long the first start took to spawn the real server and see
// it healthy.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fmt/format.h>
#include <string>

#include "agent/opencode_agent_service.h"
#include "agent/sidecar_start.h"
#include "core/runtime.h"
#include "settings/api_keys_config.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::uint16_t unused_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::abort();
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

class StartScratch {
 public:
  StartScratch() {
    std::string pattern = (fs::temp_directory_path() / "quorvil-start-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    m_path = pattern;
    ::setenv("XDG_DATA_HOME", (m_path / "xdg").c_str(), 1);
    ::setenv("QUORVIL_DATA_DIR", (m_path / "data").c_str(), 1);
    ::setenv("QUORVIL_ARTIFACTS_DIR", (m_path / "artifacts").c_str(), 1);
    ::unsetenv("QUORVIL_SESSIONS_DIR");
    quorvil::app::override_api_keys_toml_path(m_path / "api_keys.toml");
    fs::create_directories(m_path / "work");
    m_previous = fs::current_path();
    fs::current_path(m_path / "work");
  }
  ~StartScratch() {
    fs::current_path(m_previous);
    quorvil::app::override_api_keys_toml_path(std::nullopt);
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }

 private:
  fs::path m_path;
  fs::path m_previous;
};

bool started(quorvil::agent::OpencodeAgentService service) {
  auto result = quorvil::core::Runtime::global().block_on(quorvil::agent::start(std::move(service)), 120s);
  return result && result->has_value();
}

void BM_AdoptRunningSidecar(benchmark::State& state) {
  StartScratch scratch;
  quorvil::app::OpencodeConfig config = quorvil::app::default_opencode_config();
  config.override_global_config = true;
  config.base_url.clear();  // the address follows the port
  // Model traffic through a relay: credentials the expected-state check can compare.
  config.use_velterand_server = true;
  config.server_base_url = "http://127.0.0.1:9";
  config.user_token = "relay-token";
  config.port = unused_port();
  auto service = quorvil::agent::create_opencode_agent_service(config);
  service.sidecar_manager = std::make_shared<quorvil::sidecars::SidecarManager>();

  const auto spawn_began = std::chrono::steady_clock::now();
  if (!started(service)) {
    state.SkipWithError("the agent server did not start");
    return;
  }
  const auto spawn_to_healthy = std::chrono::steady_clock::now() - spawn_began;
  auto& runtime = quorvil::core::Runtime::global();
  const auto spawned = runtime.block_on(service.sidecar_manager->sidecar_pid("opencode"), 10s);

  for (auto _ : state) {
    if (!started(service)) {
      state.SkipWithError("the running agent server was not adopted");
      break;
    }
  }
  // Adopted every time: the server that answers is still the one spawned above.
  const auto answering = runtime.block_on(service.sidecar_manager->sidecar_pid("opencode"), 10s);
  if (!spawned || !answering || *answering != *spawned) {
    state.SkipWithError("the agent server was replaced instead of adopted");
  }
  state.counters["spawn_to_healthy_ms"] =
      std::chrono::duration<double, std::milli>(spawn_to_healthy).count();
  quorvil::core::Runtime::global().block_on(service.sidecar_manager->stop_all_sidecars(), 60s);
}
BENCHMARK(BM_AdoptRunningSidecar)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
