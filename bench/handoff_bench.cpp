// Handing a meeting's to-dos off, in the signed-in account. The preview of four attached files
// of 25 MiB each (the 100 MiB a hand-off may carry) reads and digests every byte; its yardstick
// is `sha256sum` of the same files, aim within 1.5 times (counter "ratio"). The preparation
// reads and digests them again and writes the package folder, every file flushed; its yardstick
// is `sha256sum`, `cp` of the files and `sync` of the copies, aim within 2 times. The preview
// of 50 to-dos citing a 20,000-line meeting, with their excerpts and no files: aim under 100 ms.
// The files stay in the page cache between rounds.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_size.h"
#include "core/clock.h"
#include "core/process.h"
#include "handoff/handoff_names.h"
#include "handoff/handoff_preparation.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "storage/transcript_store.h"
#include "stored_meeting.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "todos/todo_store.h"

namespace quorvil {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Measures previewing and preparing a hand-off for one stored meeting in a scratch account. Each
// benchmark creates a `HandoffScratch`, seeds it with a record, transcript and to-dos, and passes
// its storage root and a matching selection to the hand-off functions. The two file benchmarks
// then run shell tools on the same files and give both totals to `report`. Ids tie the parts
// together: a selection finds its to-dos and files only if it names what was seeded.
constexpr const char* kMeeting = "2026-03-04_10-00-00_planning";

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Repeats one pseudo-random block of 1 MiB, cutting the last write to the remainder. Each seed
// gives its own content, the same on every run.
void write_random_file(const fs::path& path, std::size_t bytes, unsigned seed) {
  std::string block(1 << 20, '\0');
  std::mt19937 fill(seed);
  for (auto& c : block) c = static_cast<char>(fill());
  std::ofstream out(path, std::ios::binary);
  for (std::size_t written = 0; written < bytes; written += block.size()) {
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - written)));
  }
}

// A signed-in account's scratch folder holding one meeting: its record with `attached` files,
// its transcript and its to-dos.
struct HandoffScratch {
  HandoffScratch() {
    env.set("XDG_DATA_HOME", (dir.path() / "xdg").string())
        .set("QUORVIL_ARTIFACTS_DIR", (dir.path() / "artifacts").string());
    storage::set_active_account_scope(4);
  }
  // The active account is process-wide, so it is cleared for whatever runs next.
  ~HandoffScratch() { storage::set_active_account_scope(std::nullopt); }
  // A copy's destructor would clear the account while the original is still in use.
  HandoffScratch(const HandoffScratch&) = delete;
  HandoffScratch& operator=(const HandoffScratch&) = delete;

  // Stores the record, then the transcript, then the to-dos, and stops at the first failure. False
  // can therefore leave a partly stored meeting, and the benchmarks give up on it.
  bool seed(const std::vector<std::string>& attached, const std::vector<storage::TranscriptLine>& lines,
            const std::vector<todos::IpcTodoItem>& todos) const {
    return bench::store_meeting_record(sessions, {.id = kMeeting,
                                                  .name = "Quarterly planning",
                                                  .state = storage::SessionState::Completed,
                                                  .created_at = "2026-03-04T10:00:00+00:00",
                                                  .files = attached}) &&
           storage::save_final_transcript(sessions, kMeeting, lines) && todos::save_todos(sessions, kMeeting, todos);
  }
  fs::path meeting_dir() const { return storage::session_dir_path(sessions, kMeeting); }
  const fs::path& path() const { return dir.path(); }

  // Declared first because the paths in `env` and `sessions` are built from it; for the same
  // reason it is destroyed last.
  testing::TempDir dir;
  testing::ScopedEnv env;
  const storage::StorageRoot sessions = storage::StorageRoot::active_account(dir.path() / "sessions");
};

todos::IpcTodoItem todo_citing(std::size_t n, std::vector<std::string> utterances) {
  todos::IpcTodoItem item;
  item.id = fmt::format("t{}", n);
  item.description = fmt::format("Send the revised budget for line {} to the finance team", n);
  item.utterances = std::move(utterances);
  item.created_at = "2026-03-04T10:05:00Z";
  return item;
}

// Four attached files of 25 MiB each (a few bytes in the smoke run), every one selected.
struct AttachedFiles {
  std::vector<std::string> paths;
  handoff::HandoffSelection selection;
};

// Writes the files and builds the selection that goes with them. The caller still has to seed the
// meeting with these `paths` and a to-do "t1".
AttachedFiles attach_four_files(const HandoffScratch& scratch) {
  AttachedFiles made;
  const fs::path desk = scratch.path() / "desk";
  fs::create_directories(desk);
  for (unsigned i = 0; i < 4; ++i) {
    const fs::path file = desk / fmt::format("report-{}.bin", i);
    // The seeds 1 to 4 make four different files, each at the largest size a hand-off takes for
    // one file.
    write_random_file(file, bench::sized<std::size_t>(handoff::kMaxHandoffFileBytes, 4096), i + 1);
    made.paths.push_back(file.string());
    // The id is derived from the same path string that goes into the meeting's record; another
    // spelling of the path could give another id.
    made.selection.file_ids.push_back(handoff::attached_file_id(file.string()));
  }
  made.selection.session_id = kMeeting;
  made.selection.todo_ids = {"t1"};
  return made;
}

bool run_tools(const std::string& script, const std::vector<std::string>& arguments) {
  core::SpawnOptions options;
  // The closing "sh" becomes `$0`. Without it the first argument would land there and be left out
  // of `"$@"`, and one file would go undigested.
  options.argv = {"/bin/sh", "-c", script, "sh"};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  auto ran = core::run_process(options, std::chrono::minutes(5));
  // False both when the shell could not be run to its end and when the script ended with a
  // failure.
  return ran && ran->status.success();
}

// Takes totals in seconds and gives milliseconds per round. Five rounds with 2.0 s for ours and
// 1.6 s for the tools give 400 ms, 320 ms and a ratio of 1.25. With no tools' time nothing is
// reported, which avoids dividing by zero.
void report(benchmark::State& state, const char* name, double ours, double tools) {
  if (tools <= 0) return;
  const auto n = static_cast<double>(state.iterations());
  state.counters[name] = 1000.0 * ours / n;
  state.counters["tools_ms"] = 1000.0 * tools / n;
  state.counters["ratio"] = ours / tools;
}

void BM_PreviewOfHundredMebibytesAgainstSha256sum(benchmark::State& state) {
  HandoffScratch scratch;
  const auto files = attach_four_files(scratch);
  // An empty transcript and a to-do without citations leave the files as nearly all of the work.
  if (!scratch.seed(files.paths, {}, {todo_citing(1, {})})) {
    state.SkipWithError("the meeting could not be stored");
    return;
  }
  double preview_seconds = 0;
  double tools_seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto preview = handoff::preview_handoff(scratch.sessions, files.selection);
    // Read before the result is checked and before the tools start, so neither is counted as the
    // preview's time.
    const double ours = seconds_since(start);
    if (!preview) {
      state.SkipWithError(preview.error().message.c_str());
      break;
    }
    const auto tools_start = Clock::now();
    if (!run_tools("sha256sum \"$@\" >/dev/null", files.paths)) {
      state.SkipWithError("sha256sum failed");
      break;
    }
    // Added only after both sides have succeeded, so a round that breaks off counts in neither
    // total.
    tools_seconds += seconds_since(tools_start);
    preview_seconds += ours;
    state.SetIterationTime(ours);
  }
  report(state, "preview_ms", preview_seconds, tools_seconds);
}
BENCHMARK(BM_PreviewOfHundredMebibytesAgainstSha256sum)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(bench::iterations(5));

void BM_PreparationOfHundredMebibytesAgainstSha256sumAndCp(benchmark::State& state) {
  HandoffScratch scratch;
  const auto files = attach_four_files(scratch);
  if (!scratch.seed(files.paths, {}, {todo_citing(1, {})})) {
    state.SkipWithError("the meeting could not be stored");
    return;
  }
  const fs::path copies = scratch.path() / "copies";
  // `shift` takes the target folder away, so that `"$@"` holds only the files for `sha256sum` and
  // `cp`. The copies and then the folder itself are flushed, and `&&` lets any failing step fail
  // the whole script.
  const std::string script =
      "dir=$1; shift; sha256sum \"$@\" >/dev/null && cp \"$@\" \"$dir\" && sync \"$dir\"/* \"$dir\"";
  std::vector<std::string> arguments{copies.string()};
  arguments.insert(arguments.end(), files.paths.begin(), files.paths.end());
  double preparation_seconds = 0;
  double tools_seconds = 0;
  for (auto _ : state) {
    // The preparation takes the token of a preview of the same selection, so each round makes one
    // first, outside both measured times.
    auto preview = handoff::preview_handoff(scratch.sessions, files.selection);
    if (!preview) {
      state.SkipWithError(preview.error().message.c_str());
      break;
    }
    const std::string token = (*preview)["reviewToken"];

    const auto start = Clock::now();
    auto prepared = handoff::prepare_handoff(scratch.sessions, files.selection, token, core::now_utc());
    const double ours = seconds_since(start);
    if (!prepared) {
      state.SkipWithError(prepared.error().message.c_str());
      break;
    }
    // `cp` needs the folder to exist; it is made before the tools' clock starts.
    fs::create_directories(copies);
    const auto tools_start = Clock::now();
    if (!run_tools(script, arguments)) {
      state.SkipWithError("the tools failed");
      break;
    }
    tools_seconds += seconds_since(tools_start);
    preparation_seconds += ours;
    state.SetIterationTime(ours);

    std::error_code ec;
    // The package and the copies both go, so the next round writes everything anew and the disk
    // holds one round at a time.
    fs::remove_all(scratch.meeting_dir() / "handoffs", ec);
    fs::remove_all(copies, ec);
  }
  report(state, "preparation_ms", preparation_seconds, tools_seconds);
}
BENCHMARK(BM_PreparationOfHundredMebibytesAgainstSha256sumAndCp)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(bench::iterations(5));

// Twelve people taking turns; each to-do cites a whole line and a passage of another.
void BM_PreviewOfFiftyTodosWithEvidenceFromTwentyThousandLines(benchmark::State& state) {
  HandoffScratch scratch;
  const std::size_t count = bench::sized<std::size_t>(20'000, 200);
  std::vector<storage::TranscriptLine> lines;
  for (std::size_t i = 0; i < count; ++i) {
    storage::TranscriptLine line;
    line.id = fmt::format("L{}", i);
    line.timestamp = i * 3000;
    // Each line lasts 2.5 s and leaves half a second before the next.
    line.end_timestamp = i * 3000 + 2500;
    line.speaker = fmt::format("Person {}", i % 12);
    line.text = fmt::format("We agreed that the budget line {} goes to finance before the travel plan", i);
    line.is_final = true;
    lines.push_back(std::move(line));
  }
  std::vector<todos::IpcTodoItem> todos;
  // Evidence is asked for and no file ids are given, so this preview reads no attachments.
  handoff::HandoffSelection selection{.session_id = kMeeting, .include_evidence = true};
  for (std::size_t n = 1; n <= 50; ++n) {
    // Spreads the 50 citations over the whole transcript. With 20,000 lines they run from 392 to
    // 19,607, and with 200 from 3 to 196, so `line + 1` below is still a stored line.
    const std::size_t line = (n * count) / 51;
    // Counted from 0, positions 14 up to 25 of a line's text hold " the budget".
    todos.push_back(todo_citing(n, {fmt::format("L{}", line), fmt::format("L{}#passage:14:25", line + 1)}));
    selection.todo_ids.push_back(todos.back().id);
  }
  if (!scratch.seed({}, lines, todos)) {
    state.SkipWithError("the meeting could not be stored");
    return;
  }
  for (auto _ : state) {
    auto preview = handoff::preview_handoff(scratch.sessions, selection);
    // The to-dos' own descriptions say "budget for line", so finding "budget line" shows that
    // transcript text reached the brief. Without this check a preview that dropped the evidence
    // would pass as a fast one.
    if (!preview || (*preview)["brief"].get<std::string>().find("budget line") == std::string::npos) {
      state.SkipWithError(preview ? "the brief holds no excerpt" : preview.error().message.c_str());
      break;
    }
  }
}
BENCHMARK(BM_PreviewOfFiftyTodosWithEvidenceFromTwentyThousandLines)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::iterations(20));

}  // namespace
}  // namespace quorvil
