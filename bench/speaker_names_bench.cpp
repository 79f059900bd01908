// Renaming a speaker of a long meeting as the page does: "assign_speaker_names" through the
// command bridge on a meeting of 20,000 lines with a summary document and 300 citations, the
// summary files, the speaker names and transcript.md published again and the view answered.
// Target: under 300 ms (Release).
#include <benchmark/benchmark.h>

#include <string>

#include "long_speaker_meeting.h"

namespace {

using namespace quorvil;
using core::Json;

void BM_RenameSpeakerOfLongMeeting(benchmark::State& state) {
  bench::LongSpeakerMeeting meeting;
  auto& harness = meeting.harness;
  constexpr auto kUser = bench::LongSpeakerMeeting::kUser;

  std::uint64_t revision = 0;
  for (auto _ : state) {
    const Json edit = {{"identity", {{"attemptId", testing::kFirstSpeaker.attempt_id},
                                     {"providerSpeakerId", testing::kFirstSpeaker.provider_speaker_id}}},
                       {"name", "Name " + std::to_string(revision)}};
    auto answer = harness.call("assign_speaker_names", {{"sessionId", "m1"},
                                                        {"expectedUserId", kUser},
                                                        {"expectedRevision", revision},
                                                        {"edits", Json::array({edit})}});
    if (!answer || !answer->ok) {
      state.SkipWithError(answer ? answer->error_text().c_str() : answer.error().message.c_str());
      break;
    }
    revision = answer->value["revision"].get<std::uint64_t>();
  }
}
BENCHMARK(BM_RenameSpeakerOfLongMeeting)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(quorvil::bench::iterations(10))
    ->Repetitions(quorvil::bench::repetitions(3));

}  // namespace
