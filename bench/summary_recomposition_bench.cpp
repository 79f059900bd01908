// Publishing a summary recomposed after a to-do change, the part that holds the session
// manager's locks: the verified speaker state of a 20,000-line meeting (names, transcript,
// summary state), the comparison with what the change started from, and the publication of
// the new summary with 300 citations. Without a summary document (summary.md and the
// citations file) and with one (the six-file publication). Target: under 50 ms (Release).
// Every round changes the action items, so every round writes. The recomposition before it
// (untimed) reads and parses the speaker files; under the locks they are read again and
// compared, and reading, rendering and writing the summary document is most of the rest.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/session_record.h"
#include "storage/speaker_names.h"
#include "storage/transcript_line.h"
#include "storage/transcript_store.h"
#include "summary/reference_tags.h"
#include "summary/summary_publication.h"
#include "templates/meeting_template.h"
#include "workstream/summary_recomposition.h"

namespace {

using namespace quorvil;
namespace fs = std::filesystem;

constexpr int kLines = 20000;
constexpr int kCitations = 300;
constexpr int kSpeakers = 12;
const std::string kAttempt = "4b0f7c55-2a9e-4d8b-9c1f-3e6a7d8b9c0d";

summary::SpeakerIdentity speaker(int i) { return {kAttempt, "speaker_" + std::to_string(i % kSpeakers)}; }

// A meeting folder under a fixed root: the transcript, named speakers, its summary with 300
// cited decisions (as a document or as plain files), and two to-do lists to switch between.
struct Meeting {
  fs::path folder = fs::temp_directory_path() / ("quorvil-recomposition-bench-" + std::to_string(::getpid()));
  storage::StorageRoot root = storage::StorageRoot::fixed(folder);
  std::vector<storage::TranscriptLine> lines;
  std::vector<todos::IpcTodoItem> todos[2];

  explicit Meeting(bool document) {
    fs::remove_all(folder);
    fs::create_directories(folder / "m1" / "data");
    storage::SessionMetadata record;
    record.id = "m1";
    record.name = "Planning";
    record.state = storage::SessionState::Ready;
    record.created_at = record.updated_at = "2026-03-01T10:00:00+00:00";
    (void)storage::save_session_metadata(root, record);
    for (int i = 0; i < kLines; ++i) {
      storage::TranscriptLine line;
      line.id = "line-" + std::to_string(i);
      line.timestamp = static_cast<std::uint64_t>(i) * 3000;
      line.end_timestamp = line.timestamp + 2500;
      line.text = "We went through the plan and agreed on the next steps for item " + std::to_string(i) + ".";
      line.speaker_identity = speaker(i);
      lines.push_back(std::move(line));
    }
    (void)storage::save_realtime_transcript(root, "m1", lines);
    storage::SpeakerNames names;
    names.revision = 3;
    for (int i = 0; i < kSpeakers; ++i) {
      names.assignments.push_back({speaker(i), storage::DecisionKind::Manual, "Person " + std::to_string(i), std::nullopt});
    }
    write(folder / "m1" / "data" / "speaker_names.json", storage::serialize_speaker_names(names));
    templates::MeetingTemplate own;
    (void)templates::save_meeting_summary_template(root, "m1", own);

    std::string markdown = "## Decisions\n";
    std::vector<summary::SummaryCitationItem> items;
    for (int i = 0; i < kCitations; ++i) {
      const std::string who = document ? summary::speaker_reference_tag(speaker(i)) : "Person " + std::to_string(i % kSpeakers);
      const std::string bullet = who + " agreed on item " + std::to_string(i);
      markdown += "- " + bullet + ".\n";
      items.push_back({bullet, {"line-" + std::to_string(i * 60)}, {"agreed"}, false, std::nullopt});
    }
    markdown += "\n## Action Items\n- Old item\n";
    if (document) {
      auto state = speaker_evidence::load_speaker_state(root, "m1").value();
      (void)summary::create_summary_document(root, "m1", markdown, items, state.names, state.lines);
    } else {
      write(folder / "m1" / "summary.md", markdown);
      write(folder / "m1" / "data" / "summary_citations.json", summary::summary_citations_indented(items).value());
    }
    for (int list = 0; list < 2; ++list) {
      for (int i = 0; i < 20; ++i) {
        todos::IpcTodoItem todo;
        todo.id = "t" + std::to_string(i);
        todo.description = (list == 0 ? "Write part " : "Review part ") + std::to_string(i);
        todo.utterances = {"line-" + std::to_string(i * 900)};
        todos[list].push_back(std::move(todo));
      }
    }
    lines = speaker_evidence::load_speaker_state(root, "m1").value().lines;
  }
  ~Meeting() { fs::remove_all(folder); }

  static void write(const fs::path& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
};

void BM_PublishRecomposedSummary(benchmark::State& state) {
  Meeting meeting(state.range(0) == 1);
  sessions::SessionManager manager(meeting.root);
  std::string stored = storage::read_session_summary(meeting.root, "m1").value().value();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    workstream::RecompositionInput input{meeting.root, manager, "m1", stored, meeting.lines, meeting.todos[round++ % 2],
                                         {},           {}};
    auto recomposed = workstream::recompose_summary(input);
    if (!recomposed) state.SkipWithError(recomposed.error().message().c_str());
    state.ResumeTiming();
    auto published = core::Runtime::global().block_on(manager.publish_with_summary_copies(
        [&](sessions::SessionManager::SummaryCopies& copies) {
          return workstream::publish_recomposed_summary(input, *recomposed, copies);
        }),
        std::chrono::seconds(60));
    if (!published || !*published || !**published) {
      state.SkipWithError("the recomposed summary was not published");
      break;
    }
    stored = ***published;
  }
}
BENCHMARK(BM_PublishRecomposedSummary)->ArgName("document")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
