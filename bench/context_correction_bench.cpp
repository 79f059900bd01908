// The correction of a finished meeting against its attached files, on a meeting of 20,000
// lines with a summary document and 300 citations: the notes and term list stored, transcript.md,
// todos.md and the summary written again one revision up (target: under 500 ms, Release). And
// one 50-page Word document converted to pages by the program's converter (time printed, no
// target; skipped where python3-docx is missing).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_size.h"
#include "core/process.h"
#include "meeting_vocabulary/context_correction.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "storage/transcript_line.h"
#include "summary/summary_publication.h"
#include "todos/todo_store.h"
#include "vocabulary/document_conversion.h"

namespace {

using namespace quorvil;
namespace fs = std::filesystem;

constexpr storage::UserId kBenchUser = 11;
const std::string kMeeting = "2026-03-09_100000";

struct Meeting {
  fs::path folder;
  storage::StorageRoot root = storage::StorageRoot::active_account(fs::path());
  std::vector<storage::TranscriptLine> lines;
  std::vector<vocabulary::CorrectionNote> notes;
};

vocabulary::CorrectionNote spelling(std::string original, std::string corrected) {
  vocabulary::CorrectionNote note;
  note.original = std::move(original);
  note.corrected = std::move(corrected);
  note.reason = "the attached deck";
  return note;
}

std::string bench_folder(const char* kind) {
  return (fs::temp_directory_path() / ("quorvil-" + std::string(kind) + "-bench-" + std::to_string(::getpid()))).string();
}

Meeting make_meeting() {
  Meeting made;
  made.folder = bench_folder("correction");
  ::setenv("XDG_DATA_HOME", (made.folder / "xdg").c_str(), 1);
  ::setenv("QUORVIL_ARTIFACTS_DIR", (made.folder / "artifacts").c_str(), 1);
  storage::set_active_account_scope(kBenchUser);
  made.root = storage::StorageRoot::active_account(made.folder / "sessions");
  fs::create_directories(made.folder / "sessions" / storage::account_scope_for_user(kBenchUser) / kMeeting / "data");
  storage::SessionMetadata record;
  record.id = kMeeting;
  record.name = "Launch review";
  record.state = storage::SessionState::Ready;
  record.created_at = "2026-03-09T10:00:00+01:00";
  record.updated_at = record.created_at;
  record.meeting = storage::MeetingMetadata{"live", record.created_at, record.created_at, std::nullopt};
  (void)storage::save_session_metadata(made.root, record);

  const int lines = bench::sized(20000, 200);
  const int citations = bench::sized(300, 3);
  for (int i = 0; i < lines; ++i) {
    storage::TranscriptLine line;
    line.id = "line-" + std::to_string(i);
    line.timestamp = static_cast<std::uint64_t>(i) * 3000;
    line.speaker = "Person " + std::to_string(i % 12);
    line.text = "jon smyth said the cloudbench rollout for region " + std::to_string(i) + " is on track.";
    made.lines.push_back(std::move(line));
  }
  std::string summary = "## Decisions\n";
  std::vector<summary::SummaryCitationItem> items;
  for (int i = 0; i < citations; ++i) {
    std::string bullet = "The cloudbench rollout for region " + std::to_string(i) + " is on track.";
    summary += "- " + bullet + "\n";
    const std::string id = "line-" + std::to_string(i * (lines / citations));
    items.push_back({bullet, {id}, {"cloudbench rollout"}, false,
                     std::vector<summary::CitationPassage>{{id, 15, 33, "cloudbench rollout"}}});
  }
  const fs::path data = made.folder / "sessions" / storage::account_scope_for_user(kBenchUser) / kMeeting / "data";
  std::ofstream(data / "transcript.json", std::ios::binary) << *storage::serialize_transcript_lines_pretty(made.lines);
  (void)summary::create_summary_document(made.root, kMeeting, summary, items, {}, made.lines);
  std::vector<todos::IpcTodoItem> todo_items;
  for (int i = 0; i < 300; ++i) {
    todos::IpcTodoItem item;
    item.id = "todo-" + std::to_string(i);
    item.description = "Check the cloudbench rollout of region " + std::to_string(i) + " with jon smyth";
    item.created_at = record.created_at;
    todo_items.push_back(std::move(item));
  }
  (void)todos::save_todos(made.root, kMeeting, todo_items);
  made.notes = {spelling("cloudbench", "Clawbench"), spelling("jon smyth", "John Smith")};
  return made;
}

// The whole flow as the finish runs it: the speaker state read, the files written, the record
// of the files used.
void BM_ContextCorrectionOfALargeMeeting(benchmark::State& state) {
  const Meeting meeting = make_meeting();
  const meeting_vocabulary::ContextCorrectionRequest request{kMeeting, std::nullopt, meeting.notes, {}};
  for (auto _ : state) {
    auto corrected = meeting_vocabulary::run_context_correction(meeting.root, std::nullopt, request);
    if (!corrected) state.SkipWithError(corrected.error().message.c_str());
  }
  fs::remove_all(meeting.folder);
}
BENCHMARK(BM_ContextCorrectionOfALargeMeeting)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(10));

// A Word document of 50 headed pages written by python3-docx for the run.
fs::path make_word_document(const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path path = folder / "handbook.docx";
  const int pages = bench::sized(50, 2);
  const std::string script =
      "import sys, docx\n"
      "d = docx.Document()\n"
      "for p in range(int(sys.argv[2])):\n"
      "    d.add_heading('Chapter %d' % (p + 1), level=1)\n"
      "    for k in range(12):\n"
      "        d.add_paragraph('The Clawbench rollout covers region %d, step %d, with its owners and dates.' % (p, k))\n"
      "    d.add_page_break()\n"
      "d.save(sys.argv[1])\n";
  core::SpawnOptions spawn;
  spawn.argv = {"/usr/bin/python3", "-c", script, path.string(), std::to_string(pages)};
  auto made = core::run_process(spawn, std::chrono::minutes(2));
  if (!made || !made->status.success()) return {};
  return path;
}

void BM_ConvertFiftyPageWordDocument(benchmark::State& state) {
  const fs::path folder = bench_folder("conversion");
  const fs::path document = make_word_document(folder);
  if (document.empty()) {
    state.SkipWithError("python3-docx is not installed");
    return;
  }
  vocabulary::ConversionOptions options;
  options.module_dir = fs::path(QUORVIL_SOURCE_DIR) / "resources" / "markitdown";
  for (auto _ : state) {
    auto parsed = vocabulary::convert_document_with_markitdown(document.string(), options);
    if (parsed.pages.empty()) state.SkipWithError("the document gave no pages");
    state.counters["pages"] = static_cast<double>(parsed.pages.size());
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_ConvertFiftyPageWordDocument)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(3));

}  // namespace
