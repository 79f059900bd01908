// Staging a 200 MB file for a to-do run and hashing it as the execution does before the turn:
// the working copy and the pristine backup, each written under a temporary name, flushed with
// its folder and put in place, the owner recorded, then the SHA-256 of the working copy. The
// same work done with the command-line tools is the yardstick: two `cp`, `sync` of both
// copies, `sha256sum` of one. Aim: within 1.5 times the tools' time (Release), counter
// "ratio". Each round stages into a meeting of its own; the source stays in the page cache.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench_size.h"
#include "core/process.h"
#include "storage/staged_files.h"
#include "storage/storage_root.h"
#include "todo_commands/target_backups.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class StagingScratch {
 public:
  StagingScratch() {
    std::string pattern = (fs::temp_directory_path() / "quorvil-staging-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    m_path = pattern;
  }
  ~StagingScratch() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

void write_source(const fs::path& path, std::size_t bytes) {
  std::string block(1 << 20, '\0');
  std::mt19937 fill(7);
  for (auto& c : block) c = static_cast<char>(fill());
  std::ofstream out(path, std::ios::binary);
  for (std::size_t written = 0; written < bytes; written += block.size()) {
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - written)));
  }
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_StagingAndHashingAgainstTheTools(benchmark::State& state) {
  StagingScratch scratch;
  const fs::path source = scratch.path() / "docs" / "big.bin";
  fs::create_directories(source.parent_path());
  write_source(source, quorvil::bench::sized<std::size_t>(200u << 20, 1u << 20));
  const auto root = quorvil::storage::StorageRoot::fixed(scratch.path() / "sessions");
  const fs::path tools = scratch.path() / "tools";
  const std::string script = "cp \"$1\" \"$2/output.bin\" && cp \"$1\" \"$2/backup.bin\" && "
                             "sync \"$2/output.bin\" \"$2/backup.bin\" \"$2\" && sha256sum \"$2/output.bin\" >/dev/null";
  double staging_seconds = 0;
  double tools_seconds = 0;
  int round = 0;
  for (auto _ : state) {
    const std::string meeting = fmt::format("m{}", round++);
    const auto start = Clock::now();
    auto staged = quorvil::storage::stage_files_for_agent({source.string()}, root, meeting);
    if (!staged || staged->size() != 1) {
      state.SkipWithError("the staging failed");
      break;
    }
    auto digest = quorvil::todo_commands::file_digest(staged->front());
    if (!digest) {
      state.SkipWithError("the working copy could not be hashed");
      break;
    }
    const double staging = seconds_since(start);

    fs::create_directories(tools);
    const auto tools_start = Clock::now();
    quorvil::core::SpawnOptions options;
    options.argv = {"/bin/sh", "-c", script, "sh", source.string(), tools.string()};
    auto ran = quorvil::core::run_process(options, std::chrono::minutes(5));
    if (!ran || !ran->status.success()) {
      state.SkipWithError("the tools failed");
      break;
    }
    const double by_tools = seconds_since(tools_start);
    state.SetIterationTime(staging);
    staging_seconds += staging;
    tools_seconds += by_tools;

    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(quorvil::storage::session_dir_path(root, meeting), ec);
    fs::remove_all(tools, ec);
    state.ResumeTiming();
  }
  if (tools_seconds > 0) {
    const auto n = static_cast<double>(state.iterations());
    state.counters["staging_ms"] = 1000.0 * staging_seconds / n;
    state.counters["tools_ms"] = 1000.0 * tools_seconds / n;
    state.counters["ratio"] = staging_seconds / tools_seconds;
  }
}
BENCHMARK(BM_StagingAndHashingAgainstTheTools)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(quorvil::bench::iterations(3))
    ->Repetitions(quorvil::bench::repetitions(2));

}  // namespace
