// The shared meeting package at its limits: checking and writing a package of 30,000 lines,
// 2,000 to-dos and 5,000 citations of nearly 4 MiB (target: under 150 ms), importing a
// 30,000-line package as a meeting (target: under 1.5 s), and a click on Share: the package of
// a stored 10,000-line meeting with 300 citations and a correction note built twice and both
// written (target: under 400 ms), one core, Release.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "bench_size.h"
#include "sharing/package_validation.h"
#include "sharing_commands/session_share_package.h"
#include "sharing_commands/shared_import.h"
#include "storage/account_scope.h"
#include "storage/file_replace.h"
#include "storage/session_record.h"
#include "storage/transcript_store.h"
#include "summary/summary_publication.h"
#include "vocabulary/correction_notes.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using namespace quorvil;

// Measures packages held in memory and packages built from a stored meeting. package_of makes a
// synthetic package and fill_to pads it to a byte size, for the check-and-write and import runs;
// seed_stored_meeting writes a meeting to disk, from which the Share run builds its package. Setup
// stays outside the timed loops. package_of picks the cited lines modulo the line count, so it
// needs at least one line whenever to-dos or citations are asked for.
sharing::SharedSessionPackage package_of(std::size_t lines, std::size_t todos, std::size_t citations) {
  sharing::SharedSessionPackage p;
  p.title = "Quarterly planning";
  p.meeting_date = "March 4, 2026";
  for (std::size_t i = 0; i < lines; ++i) {
    // One line in ten gets a long id of 5 + 32 + 1 + 32 = 70 characters, the others a short one
    // such as "L10". The index is part of both forms, which keeps the ids distinct.
    std::string id = i % 10 == 1 ? "spk1~" + std::string(32, 'a') + "~" + fmt::format("{:032x}", i) : fmt::format("L{}", i);
    p.transcript.push_back({std::move(id), i, std::nullopt, std::nullopt, "Line"});
  }
  for (std::size_t i = 0; i < todos; ++i) {
    sharing::SharedTodo todo;
    todo.id = fmt::format("t{}", i);
    todo.description = fmt::format("Item {}", i);
    const auto& line = p.transcript[i * 7 % lines].id;
    // The passage covers characters 0 to 4, the word "Line". fill_to only appends to a text, so
    // these offsets and those of the citations still match after padding.
    todo.utterances = {line, line + "#passage:0:4"};
    todo.created_at = "2026-03-04T10:00:00Z";
    todo.omitted_file_dependency = i % 3 == 0;
    p.todos.push_back(std::move(todo));
  }
  for (std::size_t i = 0; i < citations; ++i) {
    const auto& line = p.transcript[i * 5 % lines];
    summary::SummaryCitationItem item{fmt::format("P{}", i), {line.id}, {}, i % 4 == 0,
                                      std::vector<summary::CitationPassage>{{line.id, 0, 4, "Line"}}};
    p.summary_citations.push_back(std::move(item));
  }
  p.notes = {{"n1", "## Plan\nShip it.", false, "2026-03-04T10:00:00Z", "2026-03-04T10:00:00Z"}};
  return p;
}

// The lines' texts lengthened evenly until the package is just under `bytes` written.
void fill_to(sharing::SharedSessionPackage& p, std::size_t bytes) {
  const std::size_t now = sharing::serialize_shared_session_package(p)->size();
  // Returns before the unsigned subtraction could wrap or the division meet a zero line count. The
  // smoke run passes 0 bytes and so keeps its package unpadded.
  if (now >= bytes || p.transcript.empty()) return;
  // Rounds down, so the padding never exceeds the gap: 2,000,000 missing bytes over 30,000 lines
  // give 66 each, 1,980,000 in all, leaving 20,000 unfilled.
  const std::size_t each = (bytes - now) / p.transcript.size();
  for (auto& line : p.transcript) line.text += std::string(each, 'a');
}

void BM_CheckAndWritePackageAtItsLimits(benchmark::State& state) {
  auto package = package_of(bench::sized<std::size_t>(30'000, 100), bench::sized<std::size_t>(2'000, 10),
                                  bench::sized<std::size_t>(5'000, 10));
  // Aims 1,000 bytes below the limit, since the package has to pass the check in every iteration.
  fill_to(package, bench::sized<std::size_t>(sharing::kMaxPackageBytes - 1'000, 0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto checked = sharing::validate_shared_session_package(package);
    auto written = sharing::serialize_shared_session_package(package);
    if (!checked || !written) {
      // The check's error is reported first; the write's error is read only when the check
      // succeeded.
      state.SkipWithError(checked ? written.error().message.c_str() : checked.error().message.c_str());
      return;
    }
    bytes = written->size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CheckAndWritePackageAtItsLimits)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(20));

void BM_ImportThirtyThousandLines(benchmark::State& state) {
  auto package = package_of(bench::sized<std::size_t>(30'000, 100), 20, 100);
  fill_to(package, bench::sized<std::size_t>(3'000'000, 0));
  testing::TempDir dir;
  storage::set_active_account_scope(3);
  const auto root = storage::StorageRoot::active_account(dir.path() / "sessions");
  // Gives each iteration its own source id, "bench-0", "bench-1" and so on, so no import repeats
  // an earlier one within this directory.
  int n = 0;
  for (auto _ : state) {
    auto imported = sharing_commands::import_shared_package(
        root, package, sharing_commands::ImportSource{fmt::format("bench-{}", n++), nullptr}, dir.path() / "artifacts");
    if (!imported) {
      state.SkipWithError(imported.error().message.c_str());
      return;
    }
  }
  storage::set_active_account_scope(std::nullopt);
}
BENCHMARK(BM_ImportThirtyThousandLines)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(5));

// A finished meeting of two speakers taking turns, a summary citing every lines / citations-th
// line with a passage on "Jon", and the user's correction of "Jon" to "John".
bool seed_stored_meeting(const storage::StorageRoot& root, const std::string& id, std::size_t lines,
                         std::size_t citations) {
  std::filesystem::create_directories(storage::session_dir_path(root, id) / "data");
  storage::SessionMetadata record;
  record.id = id;
  record.name = "Quarterly planning";
  record.state = storage::SessionState::Completed;
  record.created_at = "2026-03-04T10:00:00+00:00";
  record.updated_at = record.created_at;
  // Each step is tested as it is written and the first failure ends the seeding, which lets the
  // caller skip the run instead of timing half a meeting.
  if (!storage::save_session_metadata(root, record)) return false;
  std::vector<storage::TranscriptLine> transcript;
  for (std::size_t i = 0; i < lines; ++i) {
    storage::TranscriptLine line;
    line.id = fmt::format("L{}", i);
    line.timestamp = i * 1000;
    line.text = fmt::format("I met Jon about the budget line {} and the travel plan", i);
    line.speaker_identity = storage::SpeakerIdentity{"attempt-1", i % 2 ? "speaker_1" : "speaker_0"};
    transcript.push_back(std::move(line));
  }
  if (!storage::save_final_transcript(root, id, transcript)) return false;
  std::vector<summary::SummaryCitationItem> items;
  for (std::size_t i = 0; i < citations; ++i) {
    const auto& line = transcript[i * (lines / citations)];
    items.push_back({fmt::format("Point {}", i), {line.id}, {"Jon"}, false,
                     std::vector<summary::CitationPassage>{{line.id, 6, 9, "Jon"}}});
  }
  if (!summary::create_summary_document(root, id, "## Plan\n- Ship it.\n", items, storage::SpeakerNames{},
                                        transcript)) {
    return false;
  }
  const std::vector<vocabulary::CorrectionNote> notes{{"Jon", "John", "spelling", std::nullopt, std::nullopt}};
  return bool(storage::write_file_atomic(vocabulary::user_correction_notes_path(root, id),
                                         *vocabulary::serialize_correction_notes(notes)));
}

void BM_PrepareSessionShareOfTenThousandLines(benchmark::State& state) {
  testing::TempDir dir;
  // Declared after dir and so destroyed before it: the variables set below point into that
  // directory.
  testing::ScopedEnv env;
  env.set("XDG_DATA_HOME", (dir.path() / "xdg").string()).set("QUORVIL_ARTIFACTS_DIR", (dir.path() / "artifacts").string());
  storage::set_active_account_scope(4);
  const auto root = storage::StorageRoot::active_account(dir.path() / "sessions");
  if (!seed_stored_meeting(root, "planning", bench::sized<std::size_t>(10'000, 20),
                           bench::sized<std::size_t>(300, 2))) {
    state.SkipWithError("the meeting could not be written");
    return;
  }
  for (auto _ : state) {
    auto first = sharing_commands::build_shared_session_package(root, "planning");
    auto second = sharing_commands::build_shared_session_package(root, "planning");
    if (!first || !second) {
      // Picks the result that failed: the second if the first succeeded, otherwise the first.
      state.SkipWithError((first ? second : first).error().message.c_str());
      return;
    }
    auto bytes = sharing::serialize_shared_session_package(*first);
    auto again = sharing::serialize_shared_session_package(*second);
    // Both results are tested before they are dereferenced. The comparison is part of the measured
    // time, and a failed write ends the run with the same message as differing bytes.
    if (!bytes || !again || *bytes != *again) {
      state.SkipWithError("the two builds differ");
      return;
    }
    benchmark::DoNotOptimize(bytes->size());
  }
  storage::set_active_account_scope(std::nullopt);
}
BENCHMARK(BM_PrepareSessionShareOfTenThousandLines)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(10));

}  // namespace
