// The prompt of the unified summary and to-do request for a long meeting: 20,000 lines with
// speaker references (the transcript budget cuts), and three attached text files of 1 MB
// each, parsed and carried within the context budget. Target: under 150 ms (Release).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "workstream/unified_prompt.h"

namespace {

using namespace quorvil;
namespace fs = std::filesystem;

// Times the parsing of three attached files together with the building of the prompt from them and
// a meeting's lines. The lines, the files on disk and the template are made once, before the loop.
// The parsed files are made anew in each iteration and passed on through the same input, so their
// parsing counts in the measured time.
constexpr int kLines = 20000;
constexpr std::size_t kContextFileBytes = 1 << 20;

std::vector<storage::TranscriptLine> make_lines() {
  // The third sentence mixes in Chinese, whose characters take several bytes each, so a line's
  // size in bytes is larger than its number of characters.
  static const char* kSentences[] = {"We agreed on the budget for the next quarter. ",
                                     "Maria will send the revised plan to the team by Friday. ",
                                     "The launch depends on the review, 请尽快确认。 ",
                                     "Can we move the meeting? "};
  std::vector<storage::TranscriptLine> lines;
  for (int i = 0; i < kLines; ++i) {
    storage::TranscriptLine line;
    line.id = "line-" + std::to_string(i);
    line.timestamp = static_cast<std::uint64_t>(i) * 5000;
    line.end_timestamp = line.timestamp + 4800;
    line.speaker = "Speaker " + std::to_string(i % 3);
    line.speaker_identity = storage::SpeakerIdentity{"attempt-1", std::to_string(i % 3)};
    while (line.text.size() < 100) line.text += kSentences[(i + line.text.size()) % 4];
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> make_context_files(const fs::path& folder) {
  std::vector<std::string> paths;
  for (const char* name : {"plan.md", "budget.csv", "notes.txt"}) {
    std::string text;
    while (text.size() < kContextFileBytes) text += "Quarterly rollout item with owner, budget line and due date.\n";
    // The unnamed stream closes at the end of this statement, so the file is complete before its
    // path is handed on. The text is whole 61-byte rows: 17,190 of them make 1,048,590 bytes, 14
    // over the mebibyte.
    std::ofstream(folder / name, std::ios::binary) << text;
    paths.push_back((folder / name).string());
  }
  return paths;
}

void BM_UnifiedPromptOfALongMeeting(benchmark::State& state) {
  // The process id in the name keeps two runs at the same time out of each other's files.
  const fs::path folder = fs::temp_directory_path() / ("quorvil-unified-prompt-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  ::setenv("OPENCODE_PROMPTS_DIR", QUORVIL_SOURCE_DIR "/resources/opencode-prompts", 1);
  workstream::UnifiedPromptInput input;
  input.lines = make_lines();
  input.context_paths = make_context_files(folder);
  templates::MeetingTemplate choice;
  choice.structure = "## Plan\n- (what was planned)\n{{action_items}}";
  input.template_choice = choice;
  for (auto _ : state) {
    input.parsed_files = workstream::parse_context_files(input.context_paths);
    auto prompt = workstream::build_unified_prompt(input);
    if (prompt.text.empty()) state.SkipWithError("the prompt document was not found");
    benchmark::DoNotOptimize(prompt);
  }
  // The folder can go only after the loop, since every iteration parses the files from disk again.
  fs::remove_all(folder);
}
BENCHMARK(BM_UnifiedPromptOfALongMeeting)->Unit(benchmark::kMillisecond);

}  // namespace
