// One scan exchange with a reader child that answers at once: the request drawn, written,
// the reply read, checked and its scan validated, as the participant observer asks twice a
// second (target: p99 under 1 ms, reported as "p99_us").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

#include "bench_size.h"
#include "core/runtime.h"
#include "roster_reader/reader_supervisor.h"

namespace {

using namespace quorvil;
using namespace quorvil::roster_reader;

// The adjacent literals join with no line break between them, so the reply stays on one line; the
// script written below gives each of its entries a line of its own.
constexpr std::string_view kScan =
    R"json({"kind":"scan","result":{"status":"complete","surface":1,"layout":"roster",)json"
    R"json("build":{"kind":"linux_reader_version","name":"quorvil","version":"1"},)json"
    R"json("participants":[{"name":"Dana Li","activity":"active","isSelf":true,"handRaised":false},)json"
    R"json({"name":"Sam Roe","activity":"inactive","isSelf":false,"handRaised":false}]}})json";

// Times each exchange alone: the worker is launched before the first clock reading and stopped
// after the last. An empty result means failure, whether the launch or a later exchange failed,
// and in the latter case the samples already taken are dropped so that a partial run never reaches
// the percentiles.
core::Task<std::vector<double>> exchanges(std::shared_ptr<const SupervisorSettings> settings, int count) {
  std::vector<double> micros;
  auto worker = co_await launch_reader_worker(settings);
  if (!worker) co_return micros;
  for (int i = 0; i < count; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto response = co_await exchange_with_worker(**worker, Operation::Scan, std::chrono::seconds(2));
    const auto took = std::chrono::steady_clock::now() - start;
    if (!response) co_return std::vector<double>{};
    micros.push_back(std::chrono::duration<double, std::micro>(took).count());
  }
  (void)co_await stop_reader_worker(**worker);
  co_return micros;
}

void BM_ScanExchangeWithAnImmediateReader(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / ("reader-exchange-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // The stream is a temporary, so the script is flushed and closed at the end of this statement,
  // before a reader is launched.
  std::ofstream(folder / "script") << "hello\nserve " << kScan << "\n";
  // create_symlink throws when the name already exists, so a link left by an earlier process with
  // the same id has to go first.
  std::filesystem::remove(folder / "reader");
  std::filesystem::create_symlink(QUORVIL_SCRIPTED_READER, folder / "reader");
  SupervisorSettings settings;
  settings.executable = folder / "reader";
  auto shared = std::make_shared<const SupervisorSettings>(settings);
  std::vector<double> all;
  for (auto _ : state) {
    auto micros =
        core::Runtime::global().block_on(exchanges(shared, quorvil::bench::sized(2000, 2)), std::chrono::minutes(2));
    // Two failures meet here: block_on giving no value, and the empty vector by which exchanges
    // reports its own.
    if (!micros || micros->empty()) return state.SkipWithError("an exchange failed");
    all.insert(all.end(), micros->begin(), micros->end());
  }
  std::filesystem::remove_all(folder);
  std::sort(all.begin(), all.end());
  // The vector is not empty here, since an empty run returned above. With 2000 sorted samples the
  // median is index 1000 and p99 is index 1980; with 2 samples both are index 1.
  state.counters["p50_us"] = all[all.size() / 2];
  state.counters["p99_us"] = all[std::min(all.size() - 1, all.size() * 99 / 100)];
}
BENCHMARK(BM_ScanExchangeWithAnImmediateReader)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
