// The participant reader's largest frame: a captured-scan reply of 256 participants whose JSON
// is 262,143 bytes, encoded and read back as the application reads it (target: under 5 ms).
#include <benchmark/benchmark.h>

#include "bench_size.h"
#include "roster_reader/reader_protocol.h"

namespace {

using namespace quorvil;
using namespace quorvil::roster_reader;

// Builds the reply in two passes, because the JSON size of the participants is easier to measure
// than to compute: the quotes in each name are escaped and the numbers vary in width. The first
// pass encodes with an empty second diagnostic string, the second fills that string with the bytes
// left over.
Reply largest_reply() {
  observation::CompleteScan scan;
  scan.surface = 1;
  scan.build = observation::LinuxReaderVersion{"quorvil-atspi-reader", "1.0"};
  for (int i = 0; i < 256; ++i) {
    const std::string name = "Participant \"" + std::to_string(i) + "\" " + std::string(90, 'n');
    scan.participants.push_back({name, observation::ParticipantActivity::Inactive, i == 0, i % 7 == 0});
    scan.joined_names.push_back(name);
  }
  Reply reply{.sequence = 2, .token = "0123456789abcdef0123456789abcdef"};
  reply.response = CapturedScanResponse{scan, DiagnosticSnapshot{std::string(64, 'f'), ""}};
  const std::size_t now = encode_reader_message(reply)->size() - 1;
  // Each 'Q' needs no escape and so adds exactly one byte. Were the limit 1000 and the measured
  // size 600, the filler would be 399 and the total 999. The subtraction is unsigned, so the
  // unfilled reply must stay below the limit.
  std::get<CapturedScanResponse>(reply.response).diagnostic =
      DiagnosticSnapshot{std::string(64, 'f'), std::string(kFrameByteLimit - 1 - now, 'Q')};
  return reply;
}

void BM_LargestReplyEncodedAndReadBack(benchmark::State& state) {
  // Built once outside the loop, so neither the filler nor the measuring encode is timed.
  const Reply reply = largest_reply();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto frame = encode_reader_message(reply);
    if (!frame) return state.SkipWithError("the reply did not fit");
    auto read = read_reply(*frame);
    if (!read) return state.SkipWithError(read.error().message.c_str());
    bytes = frame->size();
    benchmark::DoNotOptimize(read);
  }
  state.counters["frame_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LargestReplyEncodedAndReadBack)->Iterations(quorvil::bench::iterations(200))->Unit(benchmark::kMillisecond);

}  // namespace
