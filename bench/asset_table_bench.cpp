// Serving the front end from the compiled-in table: resolving the path, decompressing the
// stored brotli stream and building the answer, as the page scheme does for each request.
#include <benchmark/benchmark.h>

#include <string>

#include "commands/asset_table.h"
#include "shell/assets.h"

namespace {

using quorvil::commands::AssetProvider;
using quorvil::commands::embedded_asset_table;

std::string script_key(const AssetProvider& assets) {
  for (const auto& entry : assets.table().entries) {
    if (entry.key.starts_with("/assets/index-") && entry.key.ends_with(".js")) return std::string(entry.key);
  }
  return "/index.html";
}

void BM_ServeScriptBundle(benchmark::State& state) {
  AssetProvider assets(embedded_asset_table());
  auto key = script_key(assets);
  size_t bytes = 0;
  for (auto _ : state) {
    auto served = quorvil::shell::serve_asset(assets, key);
    bytes = served->bytes.size();
    benchmark::DoNotOptimize(served);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetLabel(key + " (" + std::to_string(bytes) + " bytes)");
}
BENCHMARK(BM_ServeScriptBundle)->Unit(benchmark::kMicrosecond);

void BM_ServePageForARoute(benchmark::State& state) {
  AssetProvider assets(embedded_asset_table());
  for (auto _ : state) {
    auto served = quorvil::shell::serve_asset(assets, "/settings");
    benchmark::DoNotOptimize(served);
  }
}
BENCHMARK(BM_ServePageForARoute)->Unit(benchmark::kMicrosecond);

}  // namespace
