// A large unified answer taken apart and bound: about 220 KB with 300 to-dos (each citing two
// utterances) and 1,000 summary citations, over a meeting of 900 lines: the clean-up blocks
// cut, the sections read, the plan read and corrected, the action items rendered into the
// summary, the to-dos' tokens resolved and every citation bound. Target: under 50 ms on one
// core (Release).
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "summary/citation_transcript.h"
#include "workstream/citation_binding.h"
#include "workstream/participant_cleanup.h"
#include "workstream/unified_reply.h"

namespace {

using namespace quorvil;

constexpr int kLines = 900;
constexpr int kTodos = 300;
constexpr int kCitations = 1000;

std::vector<storage::TranscriptLine> make_lines() {
  std::vector<storage::TranscriptLine> lines;
  for (int i = 0; i < kLines; ++i) {
    storage::TranscriptLine line;
    line.id = "line-" + std::to_string(i);
    line.speaker = "Speaker " + std::to_string(i % 5);
    line.text = fmt::format("Point {} of the review: we agreed on the budget and the plan.", i);
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string make_answer() {
  std::string summary = "# Meeting Summary\n\n## Decisions\n";
  std::string citations = "<citations>{\"items\":[";
  for (int i = 0; i < kCitations; ++i) {
    summary += fmt::format("- Decision {} on the **budget** of team {} and its follow-up [U{:03}]\n", i, i % 40,
                           i % kLines + 1);
    citations += fmt::format(
        "{}{{\"bullet\":\"Decision {} on the budget of team {} and its follow-up\",\"utterances\":[\"U{:03}\",\"U{:03}\"]}}",
        i ? "," : "", i, i % 40, i % kLines + 1, (i + 7) % kLines + 1);
  }
  citations += "]}</citations>";
  std::string todos = "{\"general\":[],\"new_files\":[";
  for (int i = 0; i < kTodos; ++i) {
    todos += fmt::format(
        "{}{{\"description\":\"Prepare item {} for the next review\",\"task_type\":\"doc\",\"assignee\":\"Person {}\","
        "\"notes\":\"before the end of the week\",\"topic\":\"Topic {}\",\"utterances\":[\"U{:03}\",\"U{:03}\"]}}",
        i ? "," : "", i, i % 9, i % 12, i % kLines + 1, (i * 3) % kLines + 1);
  }
  todos += "]}";
  return "<title>Quarterly review</title>\n<summary>\n" + summary + "\n{{action_items}}\n</summary>\n<todos>\n```json\n" +
         todos + "\n```\n</todos>\n" + citations + "\n<output_locale>en</output_locale>";
}

void BM_ParseAndBindALargeAnswer(benchmark::State& state) {
  static const auto lines = make_lines();
  static const std::string answer = make_answer();
  const std::vector<std::string> paths = {"/meetings/Clawbench plan.docx"};
  for (auto _ : state) {
    const auto stripped = workstream::strip_participant_cleanup_blocks(answer);
    auto parsed = workstream::parse_unified_response(stripped.text, summary::built_in_languages()[0], paths, {}, true);
    if (!parsed) {
      state.SkipWithError(parsed.error().message.c_str());
      return;
    }
    const auto index = summary::build_citation_transcript(lines);
    workstream::resolve_todo_utterances(parsed->todos, parsed->human_only, index);
    auto citations = workstream::bind_summary_citations(index, stripped.text, parsed->plan, {}, std::nullopt);
    if (citations.size() != kTodos + kCitations) {
      state.SkipWithError("not every citation was bound");
      return;
    }
    benchmark::DoNotOptimize(citations);
  }
  state.counters["answer_bytes"] = static_cast<double>(answer.size());
}
BENCHMARK(BM_ParseAndBindALargeAnswer)->Unit(benchmark::kMillisecond);

}  // namespace
