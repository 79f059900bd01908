// The supervisor against a scripted reader child: each row is what the child writes, what the
// supervisor asks, and where that leaves the worker (the failure's reason and phase) and the
// log. The clock of the log's elapsed times and of the no-candidate note is the test's.
#include <signal.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "observation/observation_records.h"
#include "roster_reader/reader_supervisor.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::roster_reader {
namespace reader_supervisor_test {

using namespace std::chrono_literals;
using observation::ReaderFailure;

// What a step asks of the worker; `advance` moves the test's clock first.
enum class Ask { Hello, Scan, Stop, PoliteStop, ForceStop };
// The deadline reaches only the steps that are a single exchange; PoliteStop and ForceStop ignore
// it.
struct Step {
  Ask ask = Ask::Scan;
  std::chrono::milliseconds advance{0};
  std::chrono::milliseconds deadline{30s};
};

// One case of the table. An empty `steps` tests the launch itself, which then has no worker and so
// no phase.
struct Row {
  std::string_view name;
  // One command for the scripted reader per entry, carried out in order.
  std::vector<std::string> script;
  std::vector<Step> steps;                // after the launch; the row is the launch alone when empty
  std::optional<ReaderFailure> failure;   // of the launch when `steps` is empty, else of the last step
  std::string_view phase;                 // of the worker after the last step; empty when the launch fails
  // The number of lines must match exactly, so an empty list demands silence. Within a line each
  // fragment only has to occur somewhere.
  std::vector<std::vector<std::string>> log;  // the supervisor's lines in order: message, then fragments
  // False replaces the kill with a function that reports success and does nothing, and leaves the
  // exit wait at its default. The supervisor then meets a reader that will not end, which is the
  // Cleanup failure.
  bool kill_takes = true;
};

// Builds a reply line with the places {seq} and, by default, {token} still open, for the scripted
// reader to fill from the request it answers. Doubled braces come out of fmt as single ones: a
// response X gives {"version":1,"sequence":{seq},"token":"{token}","response":X}. Passing a token
// of one's own makes a reply that does not belong to the request.
std::string reply(std::string_view response, std::string_view token = "{token}") {
  return fmt::format(R"({{"version":1,"sequence":{{seq}},"token":"{}","response":{}}})", token, response);
}
std::string scan_of(const observation::TeamsScan& scan) {
  return reply(R"({"kind":"scan","result":)" + observation::teams_scan_text(scan) + "}");
}
std::string unavailable(std::string_view reason) {
  return reply(fmt::format(R"({{"kind":"scan","result":{{"status":"unavailable","reason":"{}"}}}})", reason));
}
// Takes the fields without their surrounding braces, which are added here: "stage":"x" becomes
// {"kind":"progress","progress":{"stage":"x"}}.
std::string progress(std::string_view stage_fields) {
  return reply(fmt::format(R"({{"kind":"progress","progress":{{{}}}}})", stage_fields));
}
// Only the window count varies. Two calls with the same number give equal counters, and another
// number is what makes the supervisor see a change.
std::string no_candidate(int windows) {
  return progress(fmt::format(R"("stage":"no_candidate","teams_processes":1,"eligible_windows":{},)"
                              R"("marker_misses":0,"marker_search_failures":0,"parsed_without_roster":0)",
                              windows));
}
std::string hello_reply(std::string_view adapter, bool qualified) {
  return reply(fmt::format(R"({{"kind":"hello","adapter":"{}","qualified":{}}})", adapter, qualified));
}

// The participant is needed: a complete scan with an empty list is refused as an unexpected
// response, as one of the rows shows.
const std::string kComplete = scan_of(observation::CompleteScan{
    .surface = 1,
    .layout = observation::TeamsLayout::Roster,
    .build = observation::LinuxReaderVersion{"quorvil", "1"},
    .participants = {{.name = "Dana Li", .activity = observation::ParticipantActivity::Active, .is_self = true}}});
const std::string kPermission = unavailable("permission_required");
const std::string kEnumerating = progress(R"("stage":"enumerating_windows")");
// The adapter name in the row of the qualified hello. It must be the name the supervisor expects,
// or that row would pass because of the wrong adapter and no longer test the `qualified` flag.
const std::string kSelector = "quorvil-roster-selectors-en-2025.01";

// Each answer waits for its own request through the "read" before it, so `count` scans give 2 *
// count commands.
std::vector<std::string> scans(int count, const std::string& answer) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    out.push_back("read");
    out.push_back("send " + answer);
  }
  return out;
}
std::vector<std::string> join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

const std::string kFailed = "Teams accessibility worker reply failed";
const std::string kNoCandidate = "Teams accessibility scan found no meeting candidate";

// Hello takes sequence 1, so a row's first exchange after the launch is sequence 2. Limits come in
// pairs, the last value allowed and the first refused: 262,144 and 262,145 bytes, 2,048 and 2,049
// progress replies. A "\\n" within a send is a backslash and an n in the script, since a real line
// break would end the command there; it puts two replies into one write.
std::vector<Row> rows() {
  // Cut in the middle of the JSON, so the first write cannot hold a whole reply and the supervisor
  // has to keep it until the rest arrives.
  const std::string half = kComplete.substr(0, kComplete.size() / 2);
  const std::string rest = kComplete.substr(half.size());
  // Ends each scan of the no-candidate row. Sequence 2 logs at 0 ms; 3, at 29,999 ms with the same
  // counters, is silent; 4 logs again at 30,000 ms. Sequence 5 logs at 30,500 ms because the
  // window count went from 2 to 3. Sequence 6 is complete, and after it 7 logs at 31,500 ms
  // although its counters equal those of 5, only a second earlier.
  const std::string nc_scan = unavailable("no_candidate");
  return {
      {"a scan answered at once", {"hello", "read", "send " + kComplete}, {{Ask::Scan}}, {}, "waiting_for_reply", {}},
      {"a reply line in several reads", {"hello", "read", "part " + half, "send " + rest}, {{Ask::Scan}}, {},
       "reading_partial_frame", {}},
      {"progress and the final reply in one read", {"hello", "read", "send " + kEnumerating + "\\n" + kPermission},
       {{Ask::Scan}}, {}, "waiting_for_reply", {}},
      {"two final replies in one read", {"hello", "read", "send " + kPermission + "\\n" + kPermission}, {{Ask::Scan}},
       ReaderFailure::Protocol, "extra_reply_data",
       {{kFailed, "operation=Scan sequence=2 worker_pid=", "phase=extra_reply_data reason=Protocol exit_code= ",
         "worker_stage=None native_stage=None", "deadline_ms=30000"}}},
      // A line this long comes in many reads.
      {"a line of exactly 262,144 bytes", {"hello", "read", "pad 262144 " + kComplete}, {{Ask::Scan}}, {},
       "reading_partial_frame", {}},
      {"a line of 262,145 bytes", {"hello", "read", "pad 262145 " + kComplete}, {{Ask::Scan}},
       ReaderFailure::Protocol, "oversize_frame", {{kFailed, "phase=oversize_frame reason=Protocol"}}},
      {"2,048 progress replies", {"hello", "read", "repeat 2048 " + kEnumerating, "send " + kPermission},
       {{Ask::Scan}}, {}, "waiting_for_reply", {}},
      {"2,049 progress replies", {"hello", "read", "repeat 2049 " + kEnumerating, "send " + kPermission},
       {{Ask::Scan}}, ReaderFailure::Protocol, "unexpected_progress",
       {{kFailed, "phase=unexpected_progress reason=Protocol",
         "worker_stage=Some(EnumeratingWindows) native_stage=Some(EnumeratingWindows)"}}},
      {"progress to hello", {"read", "send " + kEnumerating}, {}, ReaderFailure::Protocol, "",
       {{kFailed, "operation=Hello sequence=1", "phase=unexpected_progress reason=Protocol", "deadline_ms=30000"}}},
      {"progress to stop", {"hello", "read", "send " + kEnumerating}, {{Ask::Stop}}, ReaderFailure::Protocol,
       "unexpected_progress", {{kFailed, "operation=Stop sequence=2", "phase=unexpected_progress"}}},
      {"the right sequence with another token",
       {"hello", "read", "send " + reply(R"({"kind":"stopped"})", "0123456789abcdef0123456789abcdef")},
       {{Ask::Scan}}, ReaderFailure::Protocol, "reply_binding_mismatch",
       {{kFailed, "phase=reply_binding_mismatch reason=Protocol"}}},
      {"a line that is no reply", {"hello", "read", R"(send {"version":1})"}, {{Ask::Scan}}, ReaderFailure::Protocol,
       "malformed_frame", {{kFailed, "phase=malformed_frame"}}},
      {"hello from another adapter", {"read", "send " + hello_reply("other-selectors", false)}, {},
       ReaderFailure::Protocol, "", {{kFailed, "operation=Hello", "phase=unexpected_response reason=Protocol"}}},
      {"a qualified hello", {"read", "send " + hello_reply(kSelector, true)}, {}, ReaderFailure::Protocol, "",
       {{kFailed, "operation=Hello", "phase=unexpected_response reason=Protocol"}}},
      {"a stopped reply to a scan", {"hello", "read", "send " + reply(R"({"kind":"stopped"})")}, {{Ask::Scan}},
       ReaderFailure::Protocol, "unexpected_response", {{kFailed, "phase=unexpected_response"}}},
      {"a complete scan without participants",
       {"hello", "read",
        "send " + scan_of(observation::CompleteScan{.surface = 1, .build = observation::LinuxReaderVersion{"q", "1"}})},
       {{Ask::Scan}}, ReaderFailure::Protocol, "unexpected_response", {{kFailed, "phase=unexpected_response"}}},
      // The pipe closes as the reader ends, a moment before the system can tell its status: the
      // status is in the line once the process has ended (checked below).
      {"a reader that exits without replying", {"hello", "read", "exit 3"}, {{Ask::Scan}}, ReaderFailure::Transport,
       "reply_pipe_closed", {{kFailed, "phase=reply_pipe_closed reason=Transport exit_code="}}},
      {"a reader that never answers a scan", {"hello", "read", "hang"}, {{Ask::Scan, 0ms, 300ms}},
       ReaderFailure::TimedOut, "waiting_for_reply",
       {{kFailed, "operation=Scan", "phase=waiting_for_reply reason=TimedOut exit_code= ", "deadline_ms=300"}}},
      {"an exchange on a stopped worker", {"hello"}, {{Ask::ForceStop}, {Ask::Scan}}, ReaderFailure::Transport,
       "waiting_for_reply", {}},
      {"a polite stop", {"hello", "stop"}, {{Ask::PoliteStop}}, {}, "waiting_for_reply", {}},
      {"a reader that ignores the stop request", {"hello", "read", "hang"}, {{Ask::PoliteStop}}, {},
       "waiting_for_reply", {{kFailed, "operation=Stop sequence=2", "reason=TimedOut", "deadline_ms=500"}}},
      {"a reader that survives the kill", {"hello", "read", "hang"}, {{Ask::PoliteStop}}, ReaderFailure::Cleanup,
       "waiting_for_reply", {{kFailed, "operation=Stop", "reason=TimedOut"}}, false},
      {"an incomplete tree", {"hello", "read", "send " + kEnumerating + "\\n" + unavailable("incomplete_tree")},
       {{Ask::Scan}}, {}, "waiting_for_reply",
       {{"Teams accessibility worker returned an unavailable scan", "operation=Scan sequence=2",
         "reason=IncompleteTree native_stage=Some(EnumeratingWindows) elapsed_ms="}}},
      {"the same no-candidate counters every half second",
       join({{"hello"}, scans(3, no_candidate(2) + "\\n" + nc_scan), scans(1, no_candidate(3) + "\\n" + nc_scan),
             scans(1, kComplete), scans(1, no_candidate(3) + "\\n" + nc_scan)}),
       {{Ask::Scan}, {Ask::Scan, 29'999ms}, {Ask::Scan, 1ms}, {Ask::Scan, 500ms}, {Ask::Scan, 500ms},
        {Ask::Scan, 500ms}},
       {}, "waiting_for_reply",
       {{kNoCandidate, "operation=Scan sequence=2 ", "teams_processes=1 eligible_windows=2 marker_misses=0"},
        {kNoCandidate, "sequence=4 "},
        {kNoCandidate, "sequence=5 ", "eligible_windows=3"},
        {kNoCandidate, "sequence=7 ", "eligible_windows=3"}}},
  };
}

// The row's child: a link to the scripted reader in a folder that holds its script.
struct ScriptedChild {
  testing::TempDir dir;
  explicit ScriptedChild(const std::vector<std::string>& script) {
    std::string text;
    // The line break ends a command, so no command may contain one itself.
    for (const auto& line : script) text += line + "\n";
    testing::write_file(dir / "script", text);
    // Every row gets a link of its own next to its own script, so one built program can play all
    // of them.
    std::filesystem::create_symlink(QUORVIL_BUILD_DIR "/tests/support/programs/quorvil_scripted_reader", dir / "reader");
  }
};

struct Played {
  std::optional<ReaderFailure> failure;
  std::string phase;
  std::optional<core::ExitStatus> exit;
  std::optional<pid_t> pid;  // while the worker was held at the end
};

// Runs one step and reduces it to success or the failure's reason; what a good response contained
// is dropped. Stop is only the exchange of the stop request, while PoliteStop goes through
// stop_reader_worker, which also sees to the end of the process.
core::Task<ReaderOutcome<void>> take_step(ReaderProcess& worker, const Step& step) {
  switch (step.ask) {
    case Ask::PoliteStop: {
      auto stopped = co_await stop_reader_worker(worker);
      co_return stopped;
    }
    case Ask::ForceStop: {
      auto stopped = co_await force_stop_worker(worker);
      co_return stopped;
    }
    default: {
      const auto operation = step.ask == Ask::Hello ? Operation::Hello
                             : step.ask == Ask::Stop ? Operation::Stop
                                                     : Operation::Scan;
      auto response = co_await exchange_with_worker(worker, operation, step.deadline);
      // The error is handed on unchanged, because the rows compare the very reason the exchange
      // gave.
      if (!response) co_return std::unexpected(response.error());
      co_return ReaderOutcome<void>{};
    }
  }
}

core::Task<Played> play(const Row& row, std::shared_ptr<const SupervisorSettings> settings,
                        std::shared_ptr<std::atomic<long long>> clock) {
  // `row` is held by reference across every suspension, so the caller has to keep it alive until
  // the task has finished.
  Played out;
  auto worker = co_await launch_reader_worker(settings);
  if (!worker) {
    // Phase, exit and pid stay empty, as there is no worker to ask.
    out.failure = worker.error();
    co_return out;
  }
  for (const auto& step : row.steps) {
    // The clock moves before the step, so a note logged during the step already sees the new time.
    clock->fetch_add(step.advance.count());
    auto outcome = co_await take_step(**worker, step);
    // Each step overwrites the one before, so a row is judged by its last step: after a ForceStop
    // that succeeds, the Scan that follows leaves Transport.
    out.failure = outcome ? std::nullopt : std::optional(outcome.error());
  }
  out.phase = std::string((*worker)->phase);
  out.exit = (*worker)->exit;
  // Taken before the worker is dropped at the end of this coroutine. A pid here means the process
  // was still held then, and the test goes on to check that dropping the worker ended it.
  out.pid = (*worker)->pid();
  co_return out;
}

std::string log_text(const std::vector<testing::LogLine>& lines) {
  std::string text;
  for (const auto& line : lines) text += line.text + "\n";
  return text;
}

TEST(ReaderSupervisorTest, ScriptedReadersEndEachExchangeWithItsReasonPhaseAndLogLines) {
  for (const auto& row : rows()) {
    SCOPED_TRACE(row.name);
    ScriptedChild child(row.script);
    // Shared by the task, which advances it, and by the settings' `now`, which reads it and may
    // outlive this pass of the loop.
    auto clock = std::make_shared<std::atomic<long long>>(0);
    SupervisorSettings settings;
    settings.executable = child.dir / "reader";
    // The rows for a failed hello look for deadline_ms=30000 in the log, so this value and those
    // rows must change together.
    settings.hello_deadline = 30s;
    const auto base = std::chrono::steady_clock::now();
    // The base is taken once, so this time stands still except for the steps' advances, and 29,999
    // ms and 30,000 ms can be told apart exactly. The exchange deadlines do not run on it: the row
    // with a 300 ms deadline advances nothing and still times out.
    settings.now = [clock, base] { return base + std::chrono::milliseconds(clock->load()); };
    // A loaded machine may take longer than the product's half second to end a killed process.
    if (row.kill_takes) settings.exit_wait = 30s;
    else settings.kill = [](pid_t) { return 0; };
    testing::LogCapture log;
    auto played = testing::run(play(row, std::make_shared<const SupervisorSettings>(settings), clock), 60s);

    EXPECT_EQ(played.failure, row.failure);
    EXPECT_EQ(played.phase, row.phase);
    std::vector<testing::LogLine> lines;
    for (auto& line : log.lines()) {
      // Lines from other parts of the program are left out, as they would upset the exact count
      // below.
      if (line.target == "quorvil::roster_reader::supervisor") lines.push_back(line);
    }
    // Fatal, because the loop below uses the index of a captured line to look into the row's list.
    ASSERT_EQ(lines.size(), row.log.size()) << log_text(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      for (const auto& fragment : row.log[i]) {
        EXPECT_NE(lines[i].text.find(fragment), std::string::npos) << lines[i].text << "\n  lacks: " << fragment;
      }
    }
    // A launch that failed left no process behind: its pid is in the hello's line.
    if (row.steps.empty() && !lines.empty()) {
      auto at = lines[0].text.find("worker_pid=");
      // "worker_pid=" has eleven characters, and stoi stops at the blank after the number.
      const pid_t pid = std::stoi(lines[0].text.substr(at + 11));
      // Signal 0 sends nothing and only asks whether the pid exists. A zombie still exists, so
      // this demands that the process was reaped, and without waiting: it must be done by the time
      // the launch reports its failure.
      EXPECT_NE(::kill(pid, 0), 0) << "the failed reader is still there";
    }
    if (row.name == "a reader that exits without replying" && lines.size() == 1) {
      const auto& text = lines[0].text;
      // Either form is right, depending on whether the status was known when the line was written.
      // The blank after the 3 keeps a longer number such as 31 from matching.
      EXPECT_TRUE(text.find("exit_code=3 ") != std::string::npos || text.find("exit_code= ") != std::string::npos)
          << text;
    }
    // A worker dropped with its process alive leaves none behind: the process is killed and
    // reaped off the dropping task.
    if (played.pid) {
      const pid_t pid = *played.pid;
      // Polled, unlike the check after a failed launch, because this cleanup runs elsewhere and
      // may finish after the task has returned.
      EXPECT_TRUE(testing::wait_until([pid] { return ::kill(pid, 0) != 0; })) << "process " << pid << " is left";
    }
    if (row.name == "a polite stop") {
      ASSERT_TRUE(played.exit);
      // Status 0 shows that the reader followed the request; one ended by a signal would not count
      // as a success.
      EXPECT_TRUE(played.exit->success());
    }
  }
}

// The observer's view: the same exchanges behind the supervisor interface.
core::Task<std::vector<std::string>> observe(observation::ReaderSupervisor& supervisor) {
  std::vector<std::string> seen;
  auto worker = co_await supervisor.launch();
  // Returns the empty list, which cannot equal the four entries the test expects.
  if (!worker) co_return seen;
  for (int i = 0; i < 2; ++i) {
    auto scanned = co_await supervisor.scan(**worker, observation::ReaderSupervisor::kScanDeadline);
    // Success and failure share one list, so the test can compare the whole course of events at
    // once.
    seen.push_back(scanned ? observation::teams_scan_text(*scanned)
                           : std::string(observation::kReaderFailureNames[static_cast<std::size_t>(scanned.error())]));
  }
  // Asked for even after a failed scan: a reader that has already ended must still be collected,
  // and the stop must count as a success.
  auto stopped = co_await supervisor.stop(**worker);
  seen.push_back(stopped ? "stopped" : "not stopped");
  seen.push_back((*worker)->pid() ? "still there" : "reaped");
  co_return seen;
}

TEST(ReaderSupervisorTest, TheObserversSupervisorScansUntilAFailureAndStopsTheReader) {
  // The first scan gets an answer; at the second the reader takes the request and exits with 4
  // instead of replying.
  ScriptedChild child(join({{"hello"}, scans(1, kPermission), {"read", "exit 4"}}));
  SupervisorSettings settings;
  settings.executable = child.dir / "reader";
  settings.hello_deadline = 30s;
  settings.exit_wait = 30s;
  auto supervisor = make_reader_supervisor(settings);
  // In order: the first scan's text, the failure of the second as the pipe closes, the stop of a
  // reader that is already gone, and a worker that no longer holds a pid.
  EXPECT_EQ(testing::run(observe(*supervisor), 60s),
            (std::vector<std::string>{R"({"status":"unavailable","reason":"permission_required"})", "Transport",
                                      "stopped", "reaped"}));
}

}  // namespace reader_supervisor_test
}  // namespace quorvil::roster_reader
