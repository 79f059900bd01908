// The file commands a person waits for. Undoing the agent's edit of a 100 MB working copy: the
// edited bytes kept aside for a rollback, the backup copied in under a temporary name, flushed
// and put in place, the list of edited files replaced. The yardstick is the same file put in
// place with the command-line tools: `cp` of the backup and `sync` of the copy. Aim: within 2
// times the tools' time (Release), counter "ratio". And previewing a 25 MiB PNG as a data URL:
// aim under 300 ms, counter "preview_ms".
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench_size.h"
#include "core/process.h"
#include "desktop/image_preview.h"
#include "sessions/edited_file_undo.h"
#include "sessions/edited_files.h"
#include "storage/storage_root.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Times two file operations, each in a temporary folder that is removed when its benchmark ends.
// The undo benchmark restores a working copy from its backup, then runs the shell tools on the
// same backup, and adds up both times for a ratio. The preview benchmark turns one generated file
// into a data URL again and again. Both get their input from `write_bytes`, whose seed decides the
// content.
class FileCommandsScratch {
 public:
  FileCommandsScratch() {
    std::string pattern = (fs::temp_directory_path() / "quorvil-file-commands-bench-XXXXXX").string();
    // `mkdtemp` writes the final name over the X's in `pattern`, which is why it needs a mutable
    // string and why the path is read from it afterwards.
    if (!::mkdtemp(pattern.data())) std::abort();
    m_path = pattern;
  }
  ~FileCommandsScratch() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

// Repeats one pseudo-random block of 1 MiB until `bytes` are written, so the same seed gives the
// same file. `head` replaces the start of the block and therefore comes back at every MiB.
void write_bytes(const fs::path& path, std::size_t bytes, unsigned seed, std::string_view head = {}) {
  std::string block(1 << 20, '\0');
  std::mt19937 fill(seed);
  for (auto& c : block) c = static_cast<char>(fill());
  block.replace(0, head.size(), head);
  std::ofstream out(path, std::ios::binary);
  for (std::size_t written = 0; written < bytes; written += block.size()) {
    // The last write is cut to the remainder: 2.5 MiB is written as 1, 1 and 0.5 MiB.
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - written)));
  }
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_UndoAgainstCopyAndSync(benchmark::State& state) {
  FileCommandsScratch scratch;
  const auto root = quorvil::storage::StorageRoot::fixed(scratch.path() / "sessions");
  const fs::path meeting = scratch.path() / "sessions" / "m1";
  const fs::path working = meeting / "output" / "big.bin";
  const fs::path backup = meeting / "backup" / "big.bin";
  const fs::path edited = scratch.path() / "edited.bin";
  fs::create_directories(working.parent_path());
  fs::create_directories(backup.parent_path());
  fs::create_directories(meeting / "data");
  const std::size_t size = quorvil::bench::sized<std::size_t>(100u << 20, 1u << 20);
  // Different seeds, so that the edited file really differs from the backup.
  write_bytes(backup, size, 5);
  write_bytes(edited, size, 6);
  const fs::path tools = scratch.path() / "tools";
  // `$1` is the backup and `$2` the target folder. The extra "sh" in `argv` below fills `$0`.
  const std::string script = "cp \"$1\" \"$2/big.bin\" && sync \"$2/big.bin\"";
  double undo_seconds = 0;
  double tools_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove(working, ec);
    // A hard link gives each round its edited working copy without writing 100 MB again. It relies
    // on the undo putting a new file in place: writing into the existing one would change `edited`
    // too. The old name has to go first, because linking onto an existing path throws.
    fs::create_hard_link(edited, working);
    auto record = quorvil::sessions::new_edited_file_record(working.string(), backup.string(), "t1");
    // The undo replaces the stored list, so every round stores its record anew.
    if (!quorvil::sessions::save_edited_files(root, "m1", {record})) {
      state.SkipWithError("the record could not be stored");
      break;
    }
    state.ResumeTiming();
    const auto start = Clock::now();
    auto undone = quorvil::sessions::undo_edited_file(root, "m1", record.id, working.string(), backup.string());
    if (!undone) {
      state.SkipWithError(undone.error().message().c_str());
      break;
    }
    const double undo = seconds_since(start);

    // Emptied before the tools' clock starts, so `cp` creates a new file each round and the
    // removal isn't counted.
    fs::remove_all(tools, ec);
    fs::create_directories(tools);
    const auto tools_start = Clock::now();
    quorvil::core::SpawnOptions options;
    options.argv = {"/bin/sh", "-c", script, "sh", backup.string(), tools.string()};
    auto ran = quorvil::core::run_process(options, std::chrono::minutes(5));
    if (!ran || !ran->status.success()) {
      state.SkipWithError("the tools failed");
      break;
    }
    // Both totals grow only once undo and tools have succeeded, so they cover the same rounds.
    tools_seconds += seconds_since(tools_start);
    state.SetIterationTime(undo);
    undo_seconds += undo;
  }
  // Zero when no round was completed, and then there is no ratio to give. Otherwise 0.8 s against
  // 0.5 s gives 1.6.
  if (tools_seconds > 0) {
    const auto n = static_cast<double>(state.iterations());
    state.counters["undo_ms"] = 1000.0 * undo_seconds / n;
    state.counters["tools_ms"] = 1000.0 * tools_seconds / n;
    state.counters["ratio"] = undo_seconds / tools_seconds;
  }
}
BENCHMARK(BM_UndoAgainstCopyAndSync)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(quorvil::bench::iterations(4))
    ->Repetitions(quorvil::bench::repetitions(2));

void BM_PreviewOfTheLargestImage(benchmark::State& state) {
  FileCommandsScratch scratch;
  const fs::path image = scratch.path() / "photo.png";
  // Only the eight signature bytes are PNG; what follows is random filling, not a picture that
  // could be decoded.
  write_bytes(image, quorvil::bench::sized<std::size_t>(quorvil::desktop::kLargestPreviewedImage, 1u << 20), 8,
              "\x89PNG\r\n\x1a\n");
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto url = quorvil::desktop::image_data_url(image);
    if (!url) {
      state.SkipWithError(url.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(url->data());
    // Taken before `url` is destroyed, so this counter leaves out freeing the string, which the
    // framework's own time includes.
    seconds += seconds_since(start);
  }
  state.counters["preview_ms"] = 1000.0 * seconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PreviewOfTheLargestImage)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(quorvil::bench::iterations(10))
    ->Repetitions(quorvil::bench::repetitions(2));

}  // namespace
