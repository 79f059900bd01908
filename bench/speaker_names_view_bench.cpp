// Loading a finished meeting's speaker names view and writing it as the command's answer: a
// 20,000-line transcript said by twelve identities, six of them named, and a summary document
// with 300 citations. Target: under 150 ms (Release).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_size.h"
#include "finished_meeting.h"
#include "speakers/speaker_names_view.h"
#include "storage/speaker_names.h"
#include "summary/reference_tags.h"
#include "summary/summary_publication.h"

namespace {

using namespace quorvil;

constexpr int kSpeakers = 12;
const std::string kAttempt = "4b0f7c55-2a9e-4d8b-9c1f-3e6a7d8b9c0d";

// The index wraps at kSpeakers, so lines and citations can pass their own running number: 0, 12
// and 24 all give "speaker_0", and 13 gives "speaker_1".
summary::SpeakerIdentity speaker(int i) { return {kAttempt, "speaker_" + std::to_string(i % kSpeakers)}; }

// The meeting "m1" with its transcript, names and summary document; answers its root.
storage::StorageRoot make_meeting(const bench::FinishedMeeting& meeting, int line_count, int citation_count) {
  auto lines = bench::write_numbered_transcript(meeting, line_count, [](int i) {
    return "We went through the plan and agreed on the next steps for item " + std::to_string(i) + ".";
  });
  // Each line gets an end 2,500 after its start and loses its plain speaker, which leaves the
  // identity as the only word on who spoke.
  for (int i = 0; i < line_count; ++i) {
    lines[i].end_timestamp = lines[i].timestamp + 2500;
    lines[i].speaker = std::nullopt;
    lines[i].speaker_identity = speaker(i);
  }
  // Written from the amended lines; the temporary stream closes at the end of the statement, so
  // the file is complete before anything reads it.
  std::ofstream(meeting.data / "transcript.json", std::ios::binary) << *storage::serialize_transcript_lines_pretty(lines);
  storage::SpeakerNames names;
  // The timed loop checks for this same revision, so change both together.
  names.revision = 9;
  // Steps by two: speakers 0, 2, 4, 6, 8 and 10 get a name, the odd ones stay unnamed, and so both
  // cases occur in lines and citations.
  for (int i = 0; i < kSpeakers; i += 2) {
    names.assignments.push_back({speaker(i), storage::DecisionKind::Manual, "Person " + std::to_string(i), std::nullopt});
  }
  std::ofstream(meeting.data / "speaker_names.json", std::ios::binary) << storage::serialize_speaker_names_pretty(names);
  std::string markdown = "## Decisions\n";
  std::vector<summary::SummaryCitationItem> items;
  for (int i = 0; i < citation_count; ++i) {
    const std::string bullet = summary::speaker_reference_tag(speaker(i)) + " agreed on item " + std::to_string(i);
    markdown += "- " + bullet + ".\n";
    // Whole-number division spreads the citations over the transcript: 20,000 / 300 gives steps of
    // 66, so the last one cites line-19734, still in range. With more citations than lines the
    // step would be 0 and all would cite line-0.
    items.push_back({bullet, {"line-" + std::to_string(i * (line_count / citation_count))}, {"agreed"}, false,
                     std::nullopt});
  }
  if (!summary::create_summary_document(meeting.root, "m1", markdown, items, names, lines)) std::abort();
  return meeting.root;
}

void BM_LoadAndWriteSpeakerNamesView(benchmark::State& state) {
  const auto meeting = bench::make_finished_meeting("quorvil-speaker-names-view-bench", 5, "m1", "Planning",
                                                    "2026-03-01T10:00:00+00:00");
  const int line_count = bench::sized(20000, 200);
  const int citation_count = bench::sized(300, 10);
  const auto root = make_meeting(meeting, line_count, citation_count);
  for (auto _ : state) {
    auto view = speakers::load_speaker_names_view(root, "m1");
    // The counts and revision prove that the stored files were really loaded; a failed or partial
    // load ends the run instead of yielding a time.
    if (!view || view->transcript.size() != static_cast<std::size_t>(line_count) ||
        view->citations.size() != static_cast<std::size_t>(citation_count) || view->revision != 9) {
      std::abort();
    }
    auto text = speakers::write_speaker_names_view(*view);
    benchmark::DoNotOptimize(text);
  }
  std::filesystem::remove_all(meeting.folder);
}
BENCHMARK(BM_LoadAndWriteSpeakerNamesView)->Unit(benchmark::kMillisecond)->Iterations(quorvil::bench::iterations(20));

}  // namespace
