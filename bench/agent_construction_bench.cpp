// Building an agent service: the private home, the guard copy and check, and the launch
// environment, whose protected roots list every scope folder of four data folders. Target:
// under 3 ms with 50 scope folders in each (Release).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fmt/format.h>
#include <string>

#include "agent/opencode_agent_service.h"
#include "settings/api_keys_config.h"

namespace {

namespace fs = std::filesystem;

class ConstructionScratch {
 public:
  ConstructionScratch() {
    std::string pattern = (fs::temp_directory_path() / "quorvil-agent-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    m_path = pattern;
    ::setenv("XDG_DATA_HOME", (m_path / "xdg").c_str(), 1);
    ::setenv("QUORVIL_DATA_DIR", (m_path / "data").c_str(), 1);
    ::setenv("QUORVIL_ARTIFACTS_DIR", (m_path / "artifacts").c_str(), 1);
    ::unsetenv("QUORVIL_SESSIONS_DIR");
    for (const char* base : {"data/sessions", "data/user", "artifacts", "work/.quorvil/opencode-home"}) {
      for (int i = 1; i <= 50; ++i) fs::create_directories(m_path / base / fmt::format("u{:010x}", i * 7919));
    }
    m_previous = fs::current_path();
    fs::current_path(m_path / "work");
  }
  ~ConstructionScratch() {
    fs::current_path(m_previous);
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }

 private:
  fs::path m_path;
  fs::path m_previous;
};

void BM_CreateAgentService(benchmark::State& state) {
  ConstructionScratch scratch;
  quorvil::app::OpencodeConfig config = quorvil::app::default_opencode_config();
  config.override_global_config = true;
  for (auto _ : state) {
    auto service = quorvil::agent::create_opencode_agent_service(config);
    benchmark::DoNotOptimize(service);
  }
}
BENCHMARK(BM_CreateAgentService)->Unit(benchmark::kMillisecond);

}  // namespace
