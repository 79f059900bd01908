// Copying a 200 MB file into a meeting's "audio" folder as an import does: the copy is read
// and written in blocks, so the peak memory stays far below the file's size. Reports the
// file's size and the peak resident memory of the process beside it.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench_size.h"
#include "recording_import/import_media.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvil;

const std::size_t kFileBytes = quorvil::bench::sized<std::size_t>(200u << 20, 4u << 20);

long peak_rss_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

fs::path scratch_dir() {
  std::string pattern = (fs::temp_directory_path() / "quorvil-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  return pattern;
}

void write_media(const fs::path& file) {
  std::ofstream out(file, std::ios::binary);
  std::string block(1 << 20, '\0');
  for (std::size_t done = 0; done < kFileBytes; done += block.size()) {
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(((done + i) * 131) >> 5);
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

void BM_CopyImportedMedia(benchmark::State& state) {
  const fs::path dir = scratch_dir();
  const fs::path source = dir / "talk.mp3";
  write_media(source);
  const long before = peak_rss_kib();
  for (auto _ : state) {
    auto copied = recording_import::copy_import_media(source, dir / "meeting" / "audio", "talk.mp3");
    if (!copied || fs::file_size(*copied) != kFileBytes) state.SkipWithError("the copy failed");
  }
  state.counters["file_mib"] = static_cast<double>(kFileBytes >> 20);
  state.counters["peak_rss_mib"] = static_cast<double>(peak_rss_kib()) / 1024.0;
  state.counters["peak_rise_mib"] = static_cast<double>(peak_rss_kib() - before) / 1024.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
  fs::remove_all(dir);
}
BENCHMARK(BM_CopyImportedMedia)->Unit(benchmark::kMillisecond)->Iterations(quorvil::bench::iterations(3));

}  // namespace
