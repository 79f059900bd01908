// The start-up pass that narrows earlier meetings to their owner, over 1,000 meetings of 24
// files in four folders each: the first pass (every entry 0755 or 0644, so each one changes)
// and a pass over a tree already narrowed. The program runs the pass once; this says what
// running it at every start would cost with the folders in the page cache.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_size.h"
#include "core/private_tree.h"

namespace {

namespace fs = std::filesystem;

const int kMeetings = quorvil::bench::sized(1000, 3);

struct Tree {
  Tree() : root(fs::temp_directory_path() / ("quorvil-private-tree-bench-" + std::to_string(::getpid()))) {
    fs::remove_all(root);
    for (int m = 0; m < kMeetings; ++m) {
      const fs::path meeting = root / "sessions" / ("meeting-" + std::to_string(m));
      for (const char* folder : {"data", "output", "visual"}) {
        fs::create_directories(meeting / folder);
        folders.push_back(meeting / folder);
        for (int f = 0; f < 6; ++f) files.push_back(meeting / folder / ("file-" + std::to_string(f)));
      }
      folders.push_back(meeting);
      for (const char* name : {"transcript.md", "todos.md", "meeting.json", "audio.wav", "summary.md", "log.txt"}) {
        files.push_back(meeting / name);
      }
    }
    for (const auto& file : files) std::ofstream(file) << "x";
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void widen() const {
    for (const auto& folder : folders) ::chmod(folder.c_str(), 0755);
    for (const auto& file : files) ::chmod(file.c_str(), 0644);
  }
  fs::path root;
  std::vector<fs::path> folders;
  std::vector<fs::path> files;
};

void BM_FirstPass(benchmark::State& state) {
  Tree tree;
  for (auto _ : state) {
    state.PauseTiming();
    tree.widen();
    state.ResumeTiming();
    benchmark::DoNotOptimize(quorvil::core::narrow_tree_to_owner(tree.root));
  }
}
BENCHMARK(BM_FirstPass)->Unit(benchmark::kMillisecond)->Iterations(quorvil::bench::iterations(10))->UseRealTime();

void BM_PassOverNarrowedTree(benchmark::State& state) {
  Tree tree;
  quorvil::core::narrow_tree_to_owner(tree.root);
  for (auto _ : state) benchmark::DoNotOptimize(quorvil::core::narrow_tree_to_owner(tree.root));
}
BENCHMARK(BM_PassOverNarrowedTree)->Unit(benchmark::kMillisecond)->Iterations(quorvil::bench::iterations(20))->UseRealTime();

}  // namespace
