/*
 * Opens the clock files of a capture run, passes spans, observer records and the seal request
 * through one queue to a worker thread, and writes the run record's final state.
 * ArchiveClockFiles::open creates the journal, the run record and the index in that order, then
 * hands the journal to the worker. Clock and worker share the queue and a ClockShared state
 * through shared pointers, so a worker that is let go can outlive the clock. A run ends through
 * seal_archive_clock or stop_worker: whichever sets the sealed flag first writes the final record.
 */
#include "speaker_evidence/archive_clock.h"

#include <fcntl.h>
#include <pthread.h>

#include <limits>
#include <system_error>
#include <thread>

#include "core/log.h"
#include "storage/file_replace.h"

namespace quorvil::speaker_evidence {

namespace {

constexpr std::string_view kArchiveClockLog = "quorvil::speaker_evidence::archive_clock";
// How long a dropped clock waits for its worker to end: the bound the seal waits too.
constexpr std::chrono::seconds kWorkerEndLimit{2};

// The participant observer's way into the queue.
class QueueChannel final : public observation::ObservationChannel {
 public:
  explicit QueueChannel(std::weak_ptr<ClockMessageQueue> queue) : m_queue(std::move(queue)) {}
  bool offer_observation(observation::ObservationRecord record) override {
    // Locked anew for each offer: an observer that still holds the channel after clock and worker
    // have let go of the queue gets false, and does not keep the queue alive.
    auto queue = m_queue.lock();
    return queue && queue->offer(ClockMessage(std::move(record)), true);
  }
  bool offer_observer_stopped(bool clean) override {
    auto queue = m_queue.lock();
    return queue && queue->offer(ClockMessage(ObserverStopped{clean}), true);
  }

 private:
  std::weak_ptr<ClockMessageQueue> m_queue;
};

core::Result<RecordedCapture> clock_capture(const capture::CaptureIdentity& identity, std::uint32_t sample_rate) {
  // The account id is kept as a signed 64-bit value, so the largest accepted is
  // 9223372036854775807; one more would turn negative in the cast below.
  const auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (sample_rate == 0 || !identity.account_id || *identity.account_id > max || identity.session_id.empty()) {
    return core::fail("archive clock identity unavailable");
  }
  return RecordedCapture{static_cast<std::int64_t>(*identity.account_id), identity.session_id,
                         identity.recording_generation, identity.capture_run_id};
}

}  // namespace

ArchiveClock::ArchiveClock(capture::CaptureOrigin origin, RecordedCapture capture, std::filesystem::path data_dir,
                           std::uint32_t sample_rate)
    : capture::ArchiveClockWriter(origin),
      m_capture(std::move(capture)),
      m_data_dir(std::move(data_dir)),
      m_sample_rate(sample_rate) {
  m_shared->sink->channel = std::make_shared<QueueChannel>(m_queue);
}

// The worker writes what still waits and ends; it is joined, so that it never runs on while
// the process exits. One held past the bound (a disk that does not answer) ends on its own.
ArchiveClock::~ArchiveClock() {
  stop_worker();
  // A clock whose start failed or was never called has no thread to wait for.
  if (!m_worker.joinable()) return;
  std::unique_lock lock(m_shared->mutex);
  const bool ended = m_shared->finished_changed.wait_for(lock, kWorkerEndLimit, [&] { return m_shared->finished; });
  // Released before the join, so that a worker still needing the mutex on its way out cannot
  // deadlock with this thread.
  lock.unlock();
  if (ended) {
    m_worker.join();
  } else {
    // Destroying a std::thread that is still joinable would end the process with std::terminate.
    // The worker's own shared pointers keep the queue and the shared state alive.
    m_worker.detach();
  }
}

bool ArchiveClock::send_observation(capture::ArchiveObservation observation) {
  if (m_queue->offer(ClockMessage(std::move(observation)), false)) return true;
  m_shared->failure.store(true, std::memory_order_release);
  return false;
}

// The worker ends "interrupted" without a seal; a run not sealed by now never will be, so its
// record stops saying "recording".
void ArchiveClock::stop_worker() {
  m_queue->close_producers();
  // The exchange lets one caller through: after seal_archive_clock has claimed the run, or on the
  // destructor's repeat of an earlier stop, the final record stays as it is. The producers are
  // closed either way.
  if (sealed.exchange(true)) return;
  m_shared->failure.store(true, std::memory_order_release);
  write_sealed_record(std::nullopt, false);
}

void ArchiveClock::write_sealed_record(const std::optional<ArchiveIdentity>& archive, bool complete) const {
  const auto path = m_data_dir / clock_run_record_name(m_capture.capture_run_id);
  if (auto written = storage::write_file_durable(path, sealed_run_record_text(m_capture, archive, complete)); !written) {
    core::log::warn(kArchiveClockLog, "speaker archive clock seal unavailable; automatic attribution disabled",
                    {{"error", written.error().message()}});
  }
}

bool ArchiveClock::offer_seal(const ArchiveIdentity& identity) {
  // The request carries the value of observed at this moment; a later change would not reach it,
  // so capture has to have stopped first.
  return m_queue->offer(ClockMessage(SealRequest{identity, observed.load(std::memory_order_acquire)}), true);
}

core::Task<bool> ArchiveClock::await_seal(std::chrono::milliseconds limit) {
  if (m_result_taken.exchange(true)) co_return false;
  // This copy lives in the coroutine's frame and keeps the shared state alive over the wait, after
  // which no member of the clock is touched.
  auto shared = m_shared;
  if (!co_await shared->ended->wait_for(limit)) co_return false;
  std::lock_guard lock(shared->mutex);
  // The signal alone is not a confirmation: the worker must also have finished without leaving an
  // error.
  co_return shared->finished && !shared->error;
}

bool ArchiveClock::start(JournalWriter journal) {
  try {
    // The thread captures copies of both shared pointers and owns the journal, but not `this`, so
    // it may go on after the clock is destroyed.
    m_worker = std::thread([queue = m_queue, shared = m_shared, journal = std::move(journal)]() mutable {
      // The kernel keeps fifteen characters of a thread's name.
      pthread_setname_np(pthread_self(), "speaker-archive");
      run_archive_clock(*queue, std::move(journal), *shared);
    });
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

core::Result<std::shared_ptr<capture::ArchiveClockWriter>> ArchiveClockFiles::open(
    const capture::CaptureIdentity& identity, const std::filesystem::path& data_dir, capture::CaptureSource source,
    capture::CaptureOrigin origin, std::uint32_t sample_rate) {
  // A clock needs the computer's own audio.
  if (source == capture::CaptureSource::Microphone) return std::shared_ptr<capture::ArchiveClockWriter>();
  auto capture = QV_TRY(clock_capture(identity, sample_rate));
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec || !std::filesystem::is_directory(data_dir, ec)) return core::fail("archive clock directory unavailable");
  const auto journal_path = data_dir / clock_journal_name(capture.capture_run_id);
  // O_EXCL with O_CREAT fails if anything, even a symbolic link, already has this name, so a
  // second open for the same run id ends here, before that run's record is touched.
  core::UniqueFd fd(::open(journal_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (fd.get() < 0) return core::fail("archive clock journal unavailable");
  const auto record_path = data_dir / clock_run_record_name(capture.capture_run_id);
  if (!storage::write_file_durable(record_path, recording_run_record_text(capture))) {
    return core::fail("archive clock initial state unavailable");
  }
  // Written after the run record, so the index is not replaced for a run whose record could not be
  // stored.
  if (!storage::write_file_durable(data_dir / kClockIndexName, clock_index_text(capture))) {
    return core::fail("archive clock index unavailable");
  }
  JournalWriter journal(std::move(fd));
  // The header is written before the worker takes over the journal, which keeps it ahead of the
  // worker's lines. This is also the last read of `capture` before it is moved into the clock.
  QV_TRY(journal.append_line(journal_header_text(capture, sample_rate)));
  auto clock = std::make_shared<ArchiveClock>(origin, std::move(capture), data_dir, sample_rate);
  // When the thread cannot start, dropping the clock runs stop_worker, which closes the run record
  // just written as incomplete.
  if (!clock->start(std::move(journal))) return core::fail("archive clock worker unavailable");
  return std::shared_ptr<capture::ArchiveClockWriter>(std::move(clock));
}

core::Task<void> seal_archive_clock(std::shared_ptr<capture::ArchiveClockWriter> writer,
                                    std::shared_ptr<capture::KeptPcm> kept, std::chrono::milliseconds limit) {
  auto clock = std::dynamic_pointer_cast<ArchiveClock>(writer);
  // A null writer, as a microphone capture has, or one of another type gives a null clock here; a
  // run already closed by stop_worker is left alone too.
  if (!clock || clock->sealed.exchange(true)) co_return;
  auto& shared = clock->shared();
  shared.sink->closed.store(true, std::memory_order_release);
  if (clock->unsealed.load(std::memory_order_acquire)) shared.failure.store(true, std::memory_order_release);
  const auto identity = kept ? kept->archive_identity(clock->sample_rate()) : std::nullopt;
  bool complete = false;
  // Without an identity, or when the queue refuses the request, there is no wait and complete
  // stays false.
  if (identity && clock->offer_seal(*identity)) complete = co_await clock->await_seal(limit);
  if (!complete) shared.failure.store(true, std::memory_order_release);
  // Written on each of these outcomes: a seal not confirmed within the limit still names the
  // archive, but as incomplete.
  clock->write_sealed_record(identity, complete);
}

}  // namespace quorvil::speaker_evidence
