// What the participant observer asks of the participant reader's supervisor: a ready reader
// process, one scan exchange at a time under a deadline, and its stop. The supervisor itself
// (the child process and its protocol) sits above this folder and is handed in; the observer's
// tests hand in one of their own. Every failure is one of five reasons, never a message.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>

#include "core/runtime.h"
#include "observation/observation_records.h"

namespace quorvil::observation {

enum class ReaderFailure : std::uint8_t {
  Spawn,      // the reader could not be started, or started without its pipes
  Transport,  // stopped already, the request not written, the reply stream failed or ended
  Protocol,   // the sequence ran out, or a reply broke the protocol
  TimedOut,   // the exchange's deadline passed first
  Cleanup,    // the process could not be confirmed gone after a stop or a kill
};
// As log lines show them.
inline constexpr std::array<std::string_view, 5> kReaderFailureNames = {"Spawn", "Transport", "Protocol", "TimedOut",
                                                                        "Cleanup"};

template <class T>
using ReaderOutcome = std::expected<T, ReaderFailure>;

// One running reader process. Dropping it kills the process and reaps it without blocking
// the run time.
class ReaderWorker {
 public:
  virtual ~ReaderWorker() = default;
  // The process id until the process has been reaped.
  virtual std::optional<pid_t> pid() const = 0;
};

class ReaderSupervisor {
 public:
  // The observer's deadlines.
  static constexpr std::chrono::milliseconds kScanDeadline{2000};

  virtual ~ReaderSupervisor() = default;
  // A started reader whose hello was accepted (2 s), or why not; a reader whose hello failed
  // is killed and reaped first (Cleanup when that cannot be confirmed).
  virtual core::Task<ReaderOutcome<std::unique_ptr<ReaderWorker>>> launch() = 0;
  // One scan request and its checked result. Failures are logged here; the worker is left as
  // it is (the caller force-stops it).
  virtual core::Task<ReaderOutcome<TeamsScan>> scan(ReaderWorker& worker, std::chrono::milliseconds deadline) = 0;
  // Kills the process (SIGKILL) and waits at most 0.5 s for it to end.
  virtual core::Task<ReaderOutcome<void>> force_stop(ReaderWorker& worker) = 0;
  // A stop request (0.5 s), then at most 0.5 s for the exit, then the force stop; on a worker
  // already stopped only the force stop (which reaps it).
  virtual core::Task<ReaderOutcome<void>> stop(ReaderWorker& worker) = 0;
};

}  // namespace quorvil::observation
