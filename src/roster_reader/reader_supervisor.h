// The application's side of the participant reader: it starts the reader child from its own
// executable, talks to it one request at a time under a deadline per exchange, keeps the
// progress the reader reports for the log, sorts every failure into one of five reasons and
// stops the child politely or by force. Everything here runs as steps of the calling task;
// the pipes and the waits for the child are the run time's, so no thread ever blocks.
#pragma once

#include <sys/types.h>

#include <array>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "core/process.h"
#include "core/runtime.h"
#include "observation/reader_supervision.h"
#include "roster_reader/frame_reader.h"
#include "roster_reader/reader_progress.h"
#include "roster_reader/reader_protocol.h"

namespace quorvil::roster_reader {

using observation::ReaderFailure;
using observation::ReaderOutcome;

struct SupervisorSettings {
  using Clock = std::chrono::steady_clock;
  // The reader is this executable started with `--quorvil-teams-reader-v1` alone.
  std::filesystem::path executable = "/proc/self/exe";
  std::chrono::milliseconds hello_deadline{2000};
  std::chrono::milliseconds stop_deadline{500};
  std::chrono::milliseconds exit_wait{500};  // for the exit after a stop, and after a kill
  // The clock of the log's elapsed times and of the no-candidate note.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  // Sends SIGKILL to the reader; answers 0 or -1 with errno set, like kill(2).
  std::function<int(pid_t)> kill;
};

// The variables a reader gets from the application's environment, in this order, each only
// when it is set; nothing else.
inline constexpr std::array<std::string_view, 11> kReaderEnvironment = {
    "SystemRoot", "WINDIR", "PATH", "TEMP", "TMP", "LANG", "LC_ALL",
    "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "XDG_RUNTIME_DIR", "DISPLAY"};

struct NoCandidateNote {
  WorkerProgress stage;
  SupervisorSettings::Clock::time_point at;
};

// One running reader process and what the supervisor knows of it. Dropping it kills the
// process, which is reaped once it has ended, without waiting for it.
class ReaderProcess final : public observation::ReaderWorker {
 public:
  using Descriptor = boost::asio::posix::stream_descriptor;

  ReaderProcess(std::shared_ptr<const SupervisorSettings> settings, core::ChildProcess child, Descriptor requests,
                Descriptor replies, Descriptor exit_watch);
  ~ReaderProcess() override;
  ReaderProcess(const ReaderProcess&) = delete;
  ReaderProcess& operator=(const ReaderProcess&) = delete;

  std::optional<pid_t> pid() const override;

  std::shared_ptr<const SupervisorSettings> settings;
  core::ChildProcess child;
  std::optional<core::ExitStatus> exit;  // once reaped
  std::optional<Descriptor> request_pipe;
  Descriptor reply_pipe;
  FrameBuffer reply_reader{8192, kFrameByteLimit};
  Descriptor exit_watch;  // readable once the process has ended
  std::string_view phase = "starting";
  std::uint64_t sequence = 0;
  std::optional<WorkerProgress> worker_stage;
  std::optional<WorkerProgress> native_stage;
  std::optional<NoCandidateNote> last_no_candidate_note;
  bool stopped = false;

  // The exit status when the process has ended (reaping it), without waiting.
  std::optional<core::ExitStatus> poll_exit();
  void close_request_pipe();
};

// A ready reader (its hello accepted), or why not.
core::Task<ReaderOutcome<std::unique_ptr<ReaderProcess>>> launch_reader_worker(
    std::shared_ptr<const SupervisorSettings> settings);
// One request and its final response, checked against the operation; `duration` bounds the
// whole exchange.
core::Task<ReaderOutcome<Response>> exchange_with_worker(ReaderProcess& worker, Operation operation,
                                                         std::chrono::milliseconds duration);
// Ends with the process reaped, or fails with Cleanup.
core::Task<ReaderOutcome<void>> force_stop_worker(ReaderProcess& worker);
core::Task<ReaderOutcome<void>> stop_reader_worker(ReaderProcess& worker);

// Whether a "no meeting candidate" line is due for `stage` at `now`, given the last one.
bool should_log_no_candidate(const std::optional<NoCandidateNote>& note, const WorkerProgress& stage,
                             SupervisorSettings::Clock::time_point now);

// The stage as log lines show it: "None", or "Some(Name)" with the window's and the
// no-candidate stage's fields.
std::string stage_log_text(const std::optional<WorkerProgress>& stage);

// The supervisor the participant observer uses.
std::unique_ptr<observation::ReaderSupervisor> make_reader_supervisor(SupervisorSettings settings = {});

}  // namespace quorvil::roster_reader
