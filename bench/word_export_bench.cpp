// The Word export's costs (Release). Targets: a 200 KB summary with 50 tables and 500 links
// converted under 30 ms; a meeting transcript of 20,000 lines exported (read, rendered to
// transcript.md, converted, written and flushed) under 300 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sessions/meeting_export_file.h"
#include "storage/session_metadata.h"
#include "storage/session_record.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "storage/transcript_store.h"
#include "summary/docx_markdown.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvil;

constexpr std::size_t kSummaryBytes = 200'000;
constexpr int kTables = 50;
constexpr int kLinksPerSection = 10;
constexpr int kTranscriptLines = 20'000;

std::string summary_with_tables_and_links() {
  std::string text;
  int link = 0;
  for (int t = 0; t < kTables; ++t) {
    text += "## Section " + std::to_string(t) + "\n\nSome **bold** words and *emphasis* about the plan.\n";
    for (int l = 0; l < kLinksPerSection; ++l, ++link) {
      text += "- Item " + std::to_string(l) + " see [link " + std::to_string(link) + "](https://example.com/" +
              std::to_string(link) + "?a=1&b=2) and `code`\n";
    }
    text += "\n| Owner | Task | Due |\n|---|---|---|\n";
    for (int r = 0; r < 8; ++r) text += "| Person " + std::to_string(r) + " | Write **the** part | March |\n";
    text += "\n";
  }
  while (text.size() < kSummaryBytes) text += "1. A numbered line about the meeting and the decisions made there.\n";
  text.resize(kSummaryBytes);
  return text;
}

void BM_SummaryToWord(benchmark::State& state) {
  static const std::string text = summary_with_tables_and_links();
  for (auto _ : state) {
    auto package = summary::markdown_to_docx(text);
    if (!package) state.SkipWithError(package.error().message.c_str());
    benchmark::DoNotOptimize(package);
  }
}
BENCHMARK(BM_SummaryToWord)->Unit(benchmark::kMillisecond);

class ScratchMeeting {
 public:
  ScratchMeeting() {
    std::string pattern = (fs::temp_directory_path() / "quorvil-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    m_path = pattern;
    storage::SessionMetadata record;
    record.id = "m1";
    record.name = "Long meeting";
    record.created_at = record.updated_at = "2026-03-01T10:00:00+00:00";
    fs::create_directories(root().path() / "m1" / "data");
    if (!storage::save_session_metadata(root(), record)) std::abort();
    std::vector<storage::TranscriptLine> lines(kTranscriptLines);
    for (int i = 0; i < kTranscriptLines; ++i) {
      lines[i].id = "line-" + std::to_string(i);
      lines[i].timestamp = i * 1000;
      lines[i].speaker = "Speaker " + std::to_string(i % 7);
      lines[i].text = "We talked about the plan and agreed on the next steps for item " + std::to_string(i) + ".";
    }
    if (!storage::save_final_transcript(root(), "m1", lines)) std::abort();
  }
  ~ScratchMeeting() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  storage::StorageRoot root() const { return storage::StorageRoot::fixed(m_path); }

 private:
  fs::path m_path;
};

void BM_TranscriptExport(benchmark::State& state) {
  static const ScratchMeeting meeting;
  for (auto _ : state) {
    auto written = sessions::write_meeting_export(meeting.root(), "m1", "Long meeting", sessions::ExportKind::Transcript);
    if (!written) state.SkipWithError(written.error().message.c_str());
    benchmark::DoNotOptimize(written);
  }
}
BENCHMARK(BM_TranscriptExport)->Unit(benchmark::kMillisecond);

}  // namespace
