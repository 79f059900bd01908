// Preparing a problem report while the person waits for its dialog: a meeting with eight full
// diagnostics files (3 MiB each), 25 speaker assessment files and a log window across midnight
// over two 50 MiB daily logs. The reads are bounded (about 10 MiB in all), so the time does not
// grow with the files. Target: under 150 ms per preparation (Release), reported as "p99_ms".
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/agent_log_events.h"
#include "bench_size.h"
#include "core/log_files.h"
#include "issue_reports/report_collection.h"
#include "storage/account_scope.h"

namespace {

using namespace quorvil;
namespace fs = std::filesystem;

constexpr std::int64_t kMidnightMs = 1797292800000;  // 2026-12-15T00:00:00Z

void fill(const fs::path& path, std::size_t bytes, const std::function<std::string(std::size_t)>& line) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  std::size_t written = 0;
  for (std::size_t n = 0; written < bytes; ++n) {
    const auto text = line(n);
    out << text << '\n';
    written += text.size() + 1;
  }
}

void BM_PrepareIssueReport(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / ("quorvil-issue-report-bench-" + std::to_string(::getpid()));
  storage::set_active_account_scope(7);
  const auto sessions = storage::StorageRoot::active_account(root / "sessions");
  const fs::path meeting = *storage::scoped_storage_root(sessions) / "meeting-1";
  fs::create_directories(meeting);
  std::ofstream(meeting / "session.json") << R"({"id":"meeting-1","name":"Weekly sync"})";
  const std::size_t diagnostics_bytes = bench::sized<std::size_t>(3 << 20, 8 << 10);
  const std::size_t log_bytes = bench::sized<std::size_t>(50 << 20, 8 << 10);
  for (const char* folder : {"processing-timing", "visual-context"}) {
    for (const char* name :
         {"diagnostics.3.jsonl", "diagnostics.2.jsonl", "diagnostics.1.jsonl", "diagnostics.jsonl"}) {
      fill(meeting / "data" / folder / name, diagnostics_bytes, [](std::size_t n) {
        return fmt::format(R"({{"event":"review_completed","recordedAtMs":{},"details":{{"elapsed_ms":{}}}}})",
                           kMidnightMs - 600000 + static_cast<std::int64_t>(n % 1000), n);
      });
    }
  }
  for (int n = 0; n < 25; ++n) {
    const auto path = meeting / "data" / "batch-attempts" / fmt::format("speaker-assessment-{:02}.json", n);
    fs::create_directories(path.parent_path());
    std::ofstream(path) << R"({"groups":[{"kind":"resolved"},{"kind":"open"}],"outcome":{"kind":"inferred"}})";
  }
  const fs::path logs = root / "logs";
  for (const char* day : {"2026-12-14", "2026-12-15"}) {
    fill(core::daily_log_path(logs, day), log_bytes, [&](std::size_t n) {
      const bool first_day = std::string_view(day) == "2026-12-14";
      const char* stamp = first_day ? "2026-12-14T23:55:00.000Z" : "2026-12-15T00:01:00Z";
      return n % 3 == 0 ? fmt::format("{}  info {}: {}", stamp, agent::kStartTarget, agent::kStartAdopt)
                        : fmt::format("{}  info quorvil::sessions: an ordinary line number {}", stamp, n);
    });
  }
  issue_reports::CollectionRequest request{"meeting-1", core::from_unix_millis(kMidnightMs + 300000), "0.3.5", sessions,
                                           logs, {}};
  std::vector<double> samples_ms;
  std::size_t events = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto snapshot = issue_reports::collect_issue_report_snapshot(request);
    const auto end = std::chrono::steady_clock::now();
    if (!snapshot) {
      state.SkipWithError(snapshot.error().message.c_str());
      break;
    }
    events = snapshot->evidence.events.size();
    samples_ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  if (!samples_ms.empty()) {
    std::sort(samples_ms.begin(), samples_ms.end());
    state.counters["p99_ms"] = samples_ms[std::min(samples_ms.size() - 1, samples_ms.size() * 99 / 100)];
    state.counters["events"] = static_cast<double>(events);
  }
  storage::set_active_account_scope(std::nullopt);
  fs::remove_all(root);
}
BENCHMARK(BM_PrepareIssueReport)->Unit(benchmark::kMillisecond)->Iterations(quorvil::bench::iterations(50));

}  // namespace
