// The batch speaker model of a two-hour meeting with every switch on: 100,000 words with their
// texts in 32 speaker groups, 32 roster persons, the user on the microphone, clock spans of
// five source windows and roster scans every 500 ms (target: under 800 ms); and the check of a
// verdict naming its 32 groups (target: under 1 ms).
#include <benchmark/benchmark.h>

#include "attribution/batch_model.h"
#include "bench_size.h"
#include "support/speaker_evidence_script.h"

namespace {

using namespace quorvil;

constexpr std::size_t kPeople = 32;
const std::uint64_t kDuration = quorvil::bench::sized<std::uint64_t>(7'200'000'000, 60'000'000);
const std::uint64_t kWords = quorvil::bench::sized<std::uint64_t>(100'000, 3'200);
const std::uint64_t kTurns = quorvil::bench::sized<std::uint64_t>(1'000, 64);

// Built by appending: an optimised GCC 12 build misreads a literal-plus-string as overflowing.
std::string numbered(std::string_view prefix, std::size_t i) {
  std::string out(prefix);
  out += std::to_string(i);
  return out;
}

std::string person(std::size_t i) { return numbered("Person ", i); }

struct Meeting {
  attribution::ArchiveClockEvidence evidence;
  attribution::BatchModelRequest request;
};

const Meeting& two_hour_meeting() {
  static const Meeting meeting = [] {
    testing::SpeakerScript script;
    script.capture = observation::CaptureSource::Mix;
    script.duration = kDuration;
    script.self = person(0);
    script.others.clear();
    for (std::size_t i = 1; i < kPeople; ++i) script.others.push_back(person(i));
    const std::uint64_t length = kDuration / kTurns;
    for (std::uint64_t i = 0; i < kTurns; ++i) {
      script.turns.push_back({person(i % kPeople), numbered("spk_", i % kPeople), i * length,
                              (i + 1) * length - length / 10, kWords / kTurns});
    }
    Meeting out{testing::script_evidence(script), {}};
    out.request.options = attribution::every_batch_model_option();
    std::vector<attribution::WordText> texts;
    for (const auto& word : out.evidence.words) {
      // Every 50th word names the next speaker, as a question before a reply does.
      texts.push_back({word.ordinal % 50 ? "word" : person((word.ordinal / 50) % kPeople), word.ordinal});
    }
    out.request.word_texts = std::move(texts);
    return out;
  }();
  return meeting;
}

void BM_BatchSpeakerModelEveryOption(benchmark::State& state) {
  const auto& meeting = two_hour_meeting();
  std::size_t groups = 0;
  for (auto _ : state) {
    auto model = attribution::build_batch_speaker_model(meeting.evidence, meeting.request);
    if (!model) return state.SkipWithError("no model");
    groups = model->groups.size();
    benchmark::DoNotOptimize(model);
  }
  state.counters["groups"] = static_cast<double>(groups);
  state.counters["words"] = static_cast<double>(meeting.evidence.words.size());
  state.counters["scans"] = static_cast<double>(meeting.evidence.clock->scans.size());
}
BENCHMARK(BM_BatchSpeakerModelEveryOption)->Iterations(quorvil::bench::iterations(5))->Unit(benchmark::kMillisecond);

void BM_CheckVerdictOf32Groups(benchmark::State& state) {
  const auto& meeting = two_hour_meeting();
  const auto model = attribution::build_batch_speaker_model(meeting.evidence, meeting.request);
  if (!model) return state.SkipWithError("no model");
  storage::ModelReceipt receipt;
  receipt.evidence_sha256 = model->evidence_sha256;
  receipt.use_excerpts = receipt.best_effort = receipt.timing_contexts = receipt.case_insensitive_aliases = true;
  receipt.source_aware = receipt.independent_local_identity = receipt.preserve_partial_evidence = true;
  receipt.preserve_duplicate_remote_activity = true;
  for (std::size_t g = 0; g < model->groups.size(); ++g) {
    receipt.verdict.assignments.push_back(
        {numbered("g", g), g % 4 ? storage::ChoiceKind::Name : storage::ChoiceKind::SharedConnection,
         numbered("p", g % model->persons.size())});
  }
  std::size_t named = 0;
  for (auto _ : state) {
    auto result = attribution::check_batch_model_verdict(meeting.evidence, *model, receipt);
    if (!result) return state.SkipWithError("the verdict was refused");
    named = result->assignments.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["named"] = static_cast<double>(named);
}
BENCHMARK(BM_CheckVerdictOf32Groups)->Iterations(quorvil::bench::iterations(1000))->Unit(benchmark::kMicrosecond);

}  // namespace
