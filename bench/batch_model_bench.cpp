// The batch speaker model of a two-hour meeting with every switch on: 100,000 words with their
// texts in 32 speaker groups, 32 roster persons, the user on the microphone, clock spans of
// five source windows and roster scans every 500 ms (target: under 800 ms); and the check of a
// verdict naming its 32 groups (target: under 1 ms).
#include <benchmark/benchmark.h>

#include "attribution/batch_model.h"
#include "bench_size.h"
#include "support/speaker_evidence_script.h"
#include "turn_taking_meeting.h"

namespace {

using namespace quorvil;

// One synthetic meeting is built on first use and then only read by both benchmarks. The first
// builds the speaker model from its evidence and request in every iteration. The second builds the
// model once before its loop, fills a receipt with a verdict for every group and times the check
// alone. That verdict refers to groups and persons by position, so it fits only the model it was
// made from.
constexpr std::size_t kPeople = 32;
const std::uint64_t kDuration = quorvil::bench::sized<std::uint64_t>(7'200'000'000, 60'000'000);
const std::uint64_t kWords = quorvil::bench::sized<std::uint64_t>(100'000, 3'200);
const std::uint64_t kTurns = quorvil::bench::sized<std::uint64_t>(1'000, 64);

using bench::numbered;

std::string person(std::size_t i) { return numbered("Person ", i); }

struct Meeting {
  attribution::ArchiveClockEvidence evidence;
  attribution::BatchModelRequest request;
};

const Meeting& two_hour_meeting() {
  // The lambda runs once, on the first call, which both benchmarks make before their loops. The
  // texts are therefore never part of a measured time.
  static const Meeting meeting = [] {
    Meeting out{testing::script_evidence(bench::turn_taking_script(
                    bench::numbered_people(kPeople), observation::CaptureSource::Mix, kDuration, kTurns, kWords)),
                {}};
    out.request.options = attribution::every_batch_model_option();
    std::vector<attribution::WordText> texts;
    // Each text carries its word's ordinal. Ordinals 50 and 100 name persons 1 and 2, and 1600
    // names person 0 again, because 1600 / 50 = 32 wraps at kPeople.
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
    // Keeps the compiler from dropping a model that is otherwise read only for its group count.
    benchmark::DoNotOptimize(model);
  }
  state.counters["groups"] = static_cast<double>(groups);
  // Words and scans are counted in the evidence rather than taken from the constants, so the
  // report shows the sizes really measured.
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
  // use_excerpts is on here because the model was built with every option and a text for each
  // word.
  receipt.use_excerpts = receipt.best_effort = receipt.timing_contexts = receipt.case_insensitive_aliases = true;
  receipt.source_aware = receipt.independent_local_identity = receipt.preserve_partial_evidence = true;
  receipt.preserve_duplicate_remote_activity = true;
  for (std::size_t g = 0; g < model->groups.size(); ++g) {
    // Every fourth group, from group 0 on, is given SharedConnection and the rest Name, so 32
    // groups make 8 shared and 24 named and the check meets both kinds.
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
// Reported in microseconds, so the 1 ms target reads as 1000.
BENCHMARK(BM_CheckVerdictOf32Groups)->Iterations(quorvil::bench::iterations(1000))->Unit(benchmark::kMicrosecond);

}  // namespace
