// Rendering a large summary document with the current speaker names: 2,000 speaker pieces and
// 200 citations over a 10,000-line transcript, the transcript evidence digest included.
// Target: under 100 ms on one core (Release). Also one whole six-file publication of such a
// summary on the disk the benchmark runs on (six flushed files, reported, no target).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/speaker_names.h"
#include "summary/summary_publication.h"
#include "summary/summary_rendering.h"

namespace {

using namespace quorvil;

// The sizes depend on each other: citation i cites line i * 50, so the last one, 199, cites
// line-9950, just inside the 10,000 lines. More citations or fewer lines would cite lines the
// transcript does not have.
constexpr int kSpeakers = 40;
constexpr int kLines = 10000;
constexpr int kSpeakerPieces = 2000;
constexpr int kCitations = 200;
const std::string kAttempt = "4b0f7c55-2a9e-4d8b-9c1f-3e6a7d8b9c0d";

struct Input {
  std::vector<storage::TranscriptLine> lines;
  storage::SpeakerNames names;
  summary::Document document;
};

// The number wraps at kSpeakers, so speaker(0) and speaker(40) are the same identity. Lines,
// names, pieces and citations can therefore count with their own index and still share one set of
// 40 speakers.
summary::SpeakerIdentity speaker(int i) { return {kAttempt, "speaker_" + std::to_string(i % kSpeakers)}; }

Input make_input() {
  Input input;
  for (int i = 0; i < kLines; ++i) {
    storage::TranscriptLine line;
    line.id = "line-" + std::to_string(i);
    line.timestamp = static_cast<std::uint64_t>(i) * 3000;
    line.end_timestamp = line.timestamp + 2500;
    line.text = "We went through the plan and agreed on the next steps for item " + std::to_string(i) + ".";
    line.speaker_identity = speaker(i);
    input.lines.push_back(std::move(line));
  }
  input.names.revision = 7;
  // Steps by two: speaker_0, speaker_2 and so on up to speaker_38 get a name, the 20 odd ones get
  // none, so rendering meets both cases.
  for (int i = 0; i < kSpeakers; i += 2) {
    input.names.assignments.push_back(
        {speaker(i), storage::DecisionKind::Manual, "Person " + std::to_string(i), std::nullopt});
  }
  summary::Document& document = input.document;
  summary::ParticipantList list;
  for (int i = 0; i < kSpeakers; ++i) list.identities.insert(speaker(i));
  list.attendees = {"Guest One", "Guest Two"};
  document.body = {summary::LiteralPiece{"## Participants\n"}, summary::ParticipantsPiece{list},
                   summary::LiteralPiece{"\n\n## Decisions\n"}};
  for (int i = 0; i < kSpeakerPieces; ++i) {
    document.body.push_back(summary::LiteralPiece{"- "});
    // The number beside the identity follows it, from 1 to 40: pieces 0 and 40 are both speaker_0
    // with 1.
    document.body.push_back(
        summary::SpeakerPiece{speaker(i), static_cast<std::uint64_t>(i % kSpeakers) + 1, "someone"});
    document.body.push_back(summary::LiteralPiece{" agreed to follow up on **item " + std::to_string(i) + "**.\n"});
  }
  // Has to come after the loop: the note takes the body as it stands here, the 3 opening pieces
  // and 3 for each round, 6,003 in all.
  document.notes.push_back(summary::BoundNote{{"note-m1", "m1", "", false, "t", "t"}, document.body});
  for (int i = 0; i < kCitations; ++i) {
    document.citations.push_back(summary::BoundCitation{
        "note-m1",
        summary::SummaryCitationItem{"", {"line-" + std::to_string(i * 50)}, {"agreed"}, false, std::nullopt},
        {summary::SpeakerPiece{speaker(i), 1, std::nullopt}, summary::LiteralPiece{" agreed on **item**."}}});
  }
  // Taken once the lines are complete. The benchmarks digest the same unchanged lines again, so
  // the digest they pass equals the one stored in the document.
  document.source_evidence = summary::transcript_evidence_digest(input.lines);
  return input;
}

void BM_MaterializeLargeSummary(benchmark::State& state) {
  // Static, so the input is built on the first call only; the library may call this function
  // several times while it looks for an iteration count.
  static const Input input = make_input();
  for (auto _ : state) {
    // The digest is computed inside the timed call on purpose: its pass over all lines is part of
    // the cost measured.
    auto rendered = summary::materialize_summary_document(input.document, input.names, input.lines,
                                                          summary::transcript_evidence_digest(input.lines), {});
    benchmark::DoNotOptimize(rendered);
  }
}
BENCHMARK(BM_MaterializeLargeSummary)->Unit(benchmark::kMillisecond);

void BM_PublishSixFiles(benchmark::State& state) {
  static const Input input = make_input();
  // The process id keeps two runs at the same time out of each other's folder. The temporary
  // directory also decides which disk is measured.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("quorvil-publication-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "m1");
  const auto root = storage::StorageRoot::fixed(folder);
  for (auto _ : state) {
    auto published = summary::publish_summary_document(root, "m1", input.document, input.names, input.lines,
                                                      summary::transcript_evidence_digest(input.lines));
    if (!published) state.SkipWithError(published.error().message().c_str());
  }
  // After the loop the timer has stopped, so the removal is not measured.
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PublishSixFiles)->Unit(benchmark::kMillisecond);

}  // namespace
