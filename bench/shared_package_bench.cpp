// The shared meeting package at its limits: checking and writing a package of 30,000 lines,
// 2,000 to-dos and 5,000 citations of nearly 4 MiB (target: under 150 ms), and importing a
// 30,000-line package as a meeting (target: under 1.5 s), one core, Release.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "bench_size.h"
#include "sharing/package_validation.h"
#include "sharing_commands/shared_import.h"
#include "storage/account_scope.h"
#include "support/temp_dir.h"

namespace {

using namespace quorvil;

sharing::SharedSessionPackage package_of(std::size_t lines, std::size_t todos, std::size_t citations) {
  sharing::SharedSessionPackage p;
  p.title = "Quarterly planning";
  p.meeting_date = "March 4, 2026";
  for (std::size_t i = 0; i < lines; ++i) {
    std::string id = i % 10 == 1 ? "spk1~" + std::string(32, 'a') + "~" + fmt::format("{:032x}", i) : fmt::format("L{}", i);
    p.transcript.push_back({std::move(id), i, std::nullopt, std::nullopt, "Line"});
  }
  for (std::size_t i = 0; i < todos; ++i) {
    sharing::SharedTodo todo;
    todo.id = fmt::format("t{}", i);
    todo.description = fmt::format("Item {}", i);
    const auto& line = p.transcript[i * 7 % lines].id;
    todo.utterances = {line, line + "#passage:0:4"};
    todo.created_at = "2026-03-04T10:00:00Z";
    todo.omitted_file_dependency = i % 3 == 0;
    p.todos.push_back(std::move(todo));
  }
  for (std::size_t i = 0; i < citations; ++i) {
    const auto& line = p.transcript[i * 5 % lines];
    summary::SummaryCitationItem item{fmt::format("P{}", i), {line.id}, {}, i % 4 == 0,
                                      std::vector<summary::CitationPassage>{{line.id, 0, 4, "Line"}}};
    p.summary_citations.push_back(std::move(item));
  }
  p.notes = {{"n1", "## Plan\nShip it.", false, "2026-03-04T10:00:00Z", "2026-03-04T10:00:00Z"}};
  return p;
}

// The lines' texts lengthened evenly until the package is just under `bytes` written.
void fill_to(sharing::SharedSessionPackage& p, std::size_t bytes) {
  const std::size_t now = sharing::serialize_shared_session_package(p)->size();
  if (now >= bytes || p.transcript.empty()) return;
  const std::size_t each = (bytes - now) / p.transcript.size();
  for (auto& line : p.transcript) line.text += std::string(each, 'a');
}

void BM_CheckAndWritePackageAtItsLimits(benchmark::State& state) {
  auto package = package_of(bench::sized<std::size_t>(30'000, 100), bench::sized<std::size_t>(2'000, 10),
                                  bench::sized<std::size_t>(5'000, 10));
  fill_to(package, bench::sized<std::size_t>(sharing::kMaxPackageBytes - 1'000, 0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto checked = sharing::validate_shared_session_package(package);
    auto written = sharing::serialize_shared_session_package(package);
    if (!checked || !written) {
      state.SkipWithError(checked ? written.error().message.c_str() : checked.error().message.c_str());
      return;
    }
    bytes = written->size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CheckAndWritePackageAtItsLimits)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(20));

void BM_ImportThirtyThousandLines(benchmark::State& state) {
  auto package = package_of(bench::sized<std::size_t>(30'000, 100), 20, 100);
  fill_to(package, bench::sized<std::size_t>(3'000'000, 0));
  testing::TempDir dir;
  storage::set_active_account_scope(3);
  const auto root = storage::StorageRoot::active_account(dir.path() / "sessions");
  int n = 0;
  for (auto _ : state) {
    auto imported = sharing_commands::import_shared_package(
        root, package, sharing_commands::ImportSource{fmt::format("bench-{}", n++), nullptr}, dir.path() / "artifacts");
    if (!imported) {
      state.SkipWithError(imported.error().message.c_str());
      return;
    }
  }
  storage::set_active_account_scope(std::nullopt);
}
BENCHMARK(BM_ImportThirtyThousandLines)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(5));

}  // namespace
