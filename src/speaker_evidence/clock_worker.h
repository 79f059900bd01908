// The archive clock's worker: the one writer of a run's journal after its header. It takes
// the clock's messages one at a time (spans, observations, the observer's stop, the seal),
// gathers spans into compact chunks and writes every row through an 8192-byte buffer; the
// seal checks the journal against the archive, writes the footer and synchronises the file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/doorbell.h"
#include "core/error.h"
#include "core/file_io.h"
#include "observation/observation_sink.h"
#include "speaker_evidence/clock_files.h"
#include "speaker_evidence/clock_queue.h"
#include "speaker_evidence/compact_chunk.h"

namespace quorvil::speaker_evidence {

struct ObserverStopped {
  bool clean = false;
};
struct SealRequest {
  ArchiveIdentity identity;
  bool attached = false;  // a participant observer was attached to the clock
};
using ClockMessage = std::variant<PendingSpan, observation::ObservationRecord, ObserverStopped, SealRequest>;
using ClockMessageQueue = ClockQueue<ClockMessage>;

// The journal behind its buffer. Whatever is buffered is written when it is dropped (a clock
// ended without a seal leaves its lines on disk, without a footer).
class JournalWriter {
 public:
  static constexpr std::size_t kBufferBytes = 8192;
  explicit JournalWriter(core::UniqueFd fd) : m_fd(std::move(fd)) { m_buffer.reserve(kBufferBytes); }
  JournalWriter(JournalWriter&&) = default;
  ~JournalWriter();

  // One compact JSON object and "\n"; "archive clock write failed".
  core::Status append_line(std::string_view object);
  // "archive clock flush failed", "archive clock sync failed".
  core::Status flush();
  core::Status sync();

 private:
  bool write_all(std::string_view bytes);
  core::UniqueFd m_fd;
  std::string m_buffer;
};

// What the clock, the worker and the seal share.
struct ClockShared {
  std::atomic<bool> failure{false};  // the journal is known to be incomplete
  std::shared_ptr<observation::ObservationSink> sink = std::make_shared<observation::ObservationSink>();
  std::shared_ptr<core::Latch> ended = std::make_shared<core::Latch>();
  std::mutex mutex;
  std::condition_variable finished_changed;
  bool finished = false;
  std::optional<std::string> error;  // with finished: none is success
};

// The worker's state between messages.
struct WorkerState {
  std::uint64_t total_frames = 0;
  std::optional<capture::CaptureInterval> previous_microphone;
  std::optional<capture::CaptureInterval> previous_loopback;
  std::vector<PendingSpan> pending;
  std::uint64_t pending_estimate = 0;
  std::optional<std::string> previous_scan;
  bool producer_stopped = false;
};

inline constexpr std::uint64_t kChunkEstimateLimit = 262144;

// 320 + 160 per facts window (256 without facts), plus 4 + 2 x its length per uncertainty text.
std::uint64_t span_estimate(const PendingSpan& span);

// One message; an error ends the worker. `sealed` is set when a seal succeeded.
core::Status handle_clock_message(ClockMessage message, WorkerState& state, JournalWriter& journal,
                                  ClockShared& shared, bool& sealed);

// The worker body, on its own thread: ends after a seal or at its first error, then reports
// through `shared` ("archive clock recording interrupted" when the producers went first).
void run_archive_clock(ClockMessageQueue& queue, JournalWriter journal, ClockShared& shared);

}  // namespace quorvil::speaker_evidence
