// The meeting-management and capture checks' pure work. The fingerprint of a meeting folder of
// 127 files and 4 MiB (the largest tree it hashes): under 25 ms (Release). A search for the
// fixture marker over a 1920 x 1080 frame that does not show it: under 60 ms (Release).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench_size.h"
#include "selfcheck/session_crud/tree_digest.h"
#include "selfcheck/fixture_marker_detection.h"

namespace {

using namespace quorvil;
namespace fs = std::filesystem;

const int kFiles = bench::sized(127, 2);

struct MeetingTree {
  MeetingTree() {
    root = fs::canonical(fs::temp_directory_path()) / ("quorvil-digest-bench-" + std::to_string(::getpid()));
    fs::create_directories(root);
    // 4 MiB over the files, one of them holding the rest. A fingerprinted tree holds at most 128
    // entries, its own folder among them, so the 127 files all lie at its top.
    const std::size_t each = 4'194'304 / 127;
    for (int i = 0; i < kFiles; ++i) {
      const std::size_t size = i == 0 ? 4'194'304 - each * 126 : each;
      std::ofstream(root / ("file-" + std::to_string(i)), std::ios::binary)
          << std::string(bench::sized(size, std::size_t{16}), static_cast<char>('a' + i % 26));
    }
  }
  ~MeetingTree() { fs::remove_all(root); }
  fs::path root;
};

void BM_DigestSessionTree(benchmark::State& state) {
  MeetingTree tree;
  for (auto _ : state) {
    auto digest = selfcheck::digest_session_tree(tree.root);
    if (!digest) state.SkipWithError(digest.error().message.c_str());
    benchmark::DoNotOptimize(digest);
  }
}
BENCHMARK(BM_DigestSessionTree)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(50));

void BM_FindFixtureMarkerWithoutIt(benchmark::State& state) {
  visual::CapturedScreenFrame frame;
  frame.width = bench::sized(1920u, 64u);
  frame.height = bench::sized(1080u, 64u);
  frame.pixels.assign(std::size_t{frame.width} * frame.height * 4, 0x80);
  // Magenta where the first square's sample falls, so that every origin passes its quick test.
  for (std::size_t i = 0; i < frame.pixels.size(); i += 4) {
    frame.pixels[i] = 0xd4;
    frame.pixels[i + 1] = 0x00;
    frame.pixels[i + 2] = 0xe9;
    frame.pixels[i + 3] = 0xff;
  }
  for (auto _ : state) {
    const bool found = selfcheck::find_fixture_marker(frame);
    if (found) state.SkipWithError("found a marker that is not there");
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_FindFixtureMarkerWithoutIt)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(20));

}  // namespace
