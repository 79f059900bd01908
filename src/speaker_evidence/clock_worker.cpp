/*
 * Runs the archive clock's worker: one loop takes messages from the queue, updates a state that
 * belongs to this thread and appends lines to the journal. Spans are gathered and written in
 * chunks, and every other message first flushes the waiting spans, so the journal keeps the order
 * of the messages. The first failure ends the loop, as does a seal, which writes the footer and
 * syncs the file. Afterwards the queue is closed to offers and the outcome is published through
 * the shared state.
 */
#include "speaker_evidence/clock_worker.h"

#include "core/log.h"

namespace quorvil::speaker_evidence {
namespace {

using SortedJson = nlohmann::json;

constexpr std::string_view kWriteFailed = "archive clock write failed";
constexpr std::string_view kEncodingFailed = "archive clock encoding failed";

// The compact text of a value tree (keys already in byte order); none when it cannot be
// encoded (text that is not UTF-8).
std::optional<std::string> compact_text(const SortedJson& value) {
  // dump throws on text that is not UTF-8. Caught here, it becomes an ordinary failure instead of
  // an exception that leaves the worker thread.
  try {
    return value.dump();
  } catch (const SortedJson::exception&) {
    return std::nullopt;
  }
}

core::Status append_value(JournalWriter& journal, const SortedJson& value) {
  auto text = compact_text(value);
  if (!text) return core::fail(std::string(kEncodingFailed));
  return journal.append_line(*text);
}

core::Status flush_pending(WorkerState& state, JournalWriter& journal) {
  // With nothing waiting no line is written, so callers can flush without asking first.
  if (state.pending.empty()) return core::ok();
  auto line = QV_TRY(encode_compact_chunk(state.pending));
  // The list and its estimate are reset together; a stale estimate would make the next chunks end
  // too early.
  state.pending.clear();
  state.pending_estimate = 0;
  return journal.append_line(line);
}

// The test subtracts from the maximum so that it cannot overflow itself: the maximum less 1, plus
// 5, gives the maximum instead of wrapping to 3.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > ~std::uint64_t{0} - b ? ~std::uint64_t{0} : a + b; }

// The worker's own uncertainty for one input: against that input's interval in the span
// before.
void compare_interval(const capture::SideInterval& side, std::optional<capture::CaptureInterval>& previous,
                      std::string_view discontinuity, std::vector<std::string_view>& labels) {
  const bool present = side.state == capture::SideInterval::State::Available;
  if (present && previous) {
    // Times from different epochs are not compared, so a new epoch gets its own label alone.
    // Within one epoch, a span that ended at 40000 must be followed by a start at 40000; 40010 or
    // 39990 both earn the discontinuity label.
    if (side.interval.epoch != previous->epoch) {
      labels.push_back("capture-epoch-change");
    } else if (side.interval.start_us != previous->end_us) {
      labels.push_back(discontinuity);
    }
  }
  // An absent interval clears the memory, so the first one after a pause is not compared with
  // anything.
  previous = present ? std::optional(side.interval) : std::nullopt;
}

core::Status handle_span(PendingSpan span, WorkerState& state, JournalWriter& journal) {
  // The labels must be added before the size estimate below, which counts them.
  compare_interval(span.microphone, state.previous_microphone, "microphone-clock-discontinuity", span.labels);
  compare_interval(span.loopback, state.previous_loopback, "loopback-clock-discontinuity", span.labels);
  // Spans must join without gap or overlap: after 48000 frames the next must begin at 48000, and
  // with 1920 frames it moves the total to 49920.
  if (span.first_frame != state.total_frames) return core::fail("archive frame discontinuity");
  if (span.frames > ~std::uint64_t{0} - state.total_frames) return core::fail("archive frame count overflow");
  state.total_frames += span.frames;
  const std::uint64_t estimate = span_estimate(span);
  // Flushed before the span is added, so a chunk goes over the estimate limit only when a single
  // span does so by itself.
  if (saturating_add(state.pending_estimate, estimate) > kChunkEstimateLimit) QV_TRY(flush_pending(state, journal));
  state.pending.push_back(std::move(span));
  state.pending_estimate = saturating_add(state.pending_estimate, estimate);
  if (state.pending.size() >= kChunkSpanLimit) QV_TRY(flush_pending(state, journal));
  return core::ok();
}

core::Status handle_observation(observation::ObservationRecord record, WorkerState& state, JournalWriter& journal,
                                ClockShared& shared) {
  // Spans that came before the observation have to stand before it in the journal.
  QV_TRY(flush_pending(state, journal));
  shared.sink->in_flight.fetch_sub(1, std::memory_order_acq_rel);
  if (const auto* scan = std::get_if<observation::ScanObservation>(&record)) {
    std::string encoded;
    try {
      observation::write_teams_scan(scan->result, encoded);
    } catch (const SortedJson::exception&) {
      return core::fail("Teams observation encoding failed");
    }
    // A scan equal to the last full one is written as a short sample with only its generation,
    // epoch, start and end, by position. Three equal scans in a row give one full row and two
    // samples.
    if (state.previous_scan == encoded) {
      SortedJson sample = {{"teamsSample", {scan->worker_generation, scan->epoch, scan->start, scan->end}}};
      return append_value(journal, sample);
    }
    // Replaced only when the result differs, so a sample always refers to the last full scan row;
    // other kinds of record leave it alone.
    state.previous_scan = std::move(encoded);
  }
  SortedJson row = SortedJson::object();
  row["teamsObservation"] = observation::observation_record_json(record);
  return append_value(journal, row);
}

core::Status handle_stopped(ObserverStopped stopped, WorkerState& state, JournalWriter& journal) {
  QV_TRY(flush_pending(state, journal));
  SortedJson row = {{"teamsObserverStopped", {{"clean", stopped.clean}}}};
  QV_TRY(append_value(journal, row));
  // Kept for the footer's producerStopped, and set only once the row was accepted by the journal.
  state.producer_stopped = stopped.clean;
  return core::ok();
}

core::Status handle_seal(const SealRequest& seal, WorkerState& state, JournalWriter& journal, ClockShared& shared) {
  QV_TRY(flush_pending(state, journal));
  // The archive must have exactly the frames the spans added up to. With 96000 in the archive and
  // 95040 counted, the seal fails and no footer is written.
  if (shared.failure.load(std::memory_order_acquire) || seal.identity.frames != state.total_frames) {
    return core::fail("archive clock is incomplete");
  }
  SortedJson observer = SortedJson::object();
  observer["attached"] = seal.attached;
  observer["clockCalibration"] = kUncalibrated;
  observer["producerStopped"] = state.producer_stopped;
  observer["recordsComplete"] = !shared.sink->records_incomplete.load(std::memory_order_acquire);
  SortedJson footer = SortedJson::object();
  footer["automaticEligible"] = false;
  footer["metadataComplete"] = true;
  footer["seal"] = archive_identity_json(seal.identity);
  footer["teamsObservations"] = std::move(observer);
  QV_TRY(append_value(journal, footer));
  // sync does not touch the writer's own buffer, so the footer must be flushed to the descriptor
  // first.
  QV_TRY(journal.flush());
  return journal.sync();
}

}  // namespace

JournalWriter::~JournalWriter() {
  // Lets lines still buffered reach the file when the worker ends without a seal. A destructor
  // cannot report failure, so the result is dropped.
  if (m_fd.get() >= 0 && !m_buffer.empty()) (void)write_all(m_buffer);
}

// core::write_all gives an error value, true on failure, so it is inverted here: true means all
// bytes were written.
bool JournalWriter::write_all(std::string_view bytes) { return !core::write_all(m_fd.get(), bytes); }

core::Status JournalWriter::append_line(std::string_view object) {
  // The 1 is the newline. If the buffer took 100 bytes and held 90, an object of 9 would just fit,
  // while one of 10 would first drain it.
  if (m_buffer.size() + object.size() + 1 > kBufferBytes) {
    const bool written = write_all(m_buffer);
    // Cleared even after a failed write, so that the destructor does not write the same bytes
    // again.
    m_buffer.clear();
    if (!written) return core::fail(std::string(kWriteFailed));
  }
  // An object too big for the buffer goes straight out. The buffer is empty by now, so the order
  // of lines holds.
  if (object.size() + 1 > kBufferBytes) {
    if (!write_all(object) || !write_all("\n")) return core::fail(std::string(kWriteFailed));
    return core::ok();
  }
  m_buffer += object;
  m_buffer += '\n';
  return core::ok();
}

core::Status JournalWriter::flush() {
  const bool written = write_all(m_buffer);
  m_buffer.clear();
  if (!written) return core::fail("archive clock flush failed");
  return core::ok();
}

core::Status JournalWriter::sync() {
  if (core::flush_to_disk(m_fd.get())) return core::fail("archive clock sync failed");
  return core::ok();
}

std::uint64_t span_estimate(const PendingSpan& span) {
  // Two windows and the label "capture-epoch-change" (20 characters) give 320 + 320 + 44 = 684.
  std::uint64_t estimate = 320 + 160 * static_cast<std::uint64_t>(span.facts.windows.size());
  for (auto label : span.labels) estimate = saturating_add(estimate, 4 + 2 * static_cast<std::uint64_t>(label.size()));
  return estimate;
}

core::Status handle_clock_message(ClockMessage message, WorkerState& state, JournalWriter& journal,
                                  ClockShared& shared, bool& sealed) {
  if (auto* span = std::get_if<PendingSpan>(&message)) return handle_span(std::move(*span), state, journal);
  if (auto* record = std::get_if<observation::ObservationRecord>(&message)) {
    return handle_observation(std::move(*record), state, journal, shared);
  }
  if (auto* stopped = std::get_if<ObserverStopped>(&message)) return handle_stopped(*stopped, state, journal);
  // std::get throws for any other type, so a new kind of message needs its own branch above. The
  // flag is set only after the footer was synced.
  QV_TRY(handle_seal(std::get<SealRequest>(message), state, journal, shared));
  sealed = true;
  return core::ok();
}

void run_archive_clock(ClockMessageQueue& queue, JournalWriter journal, ClockShared& shared) {
  WorkerState state;
  std::optional<std::string> error;
  bool sealed = false;
  while (!sealed) {
    auto message = queue.receive();
    // No message means the producers closed and the queue ran empty before a seal came, which
    // counts as an interruption.
    if (!message) {
      error = "archive clock recording interrupted";
      break;
    }
    if (auto handled = handle_clock_message(std::move(*message), state, journal, shared, sealed); !handled) {
      error = handled.error().message;
      break;
    }
  }
  // From here offers return false and waiting messages are dropped, so nobody queues work for a
  // loop that has ended.
  queue.close_worker();
  if (error) {
    shared.failure.store(true, std::memory_order_release);
    core::log::warn("quorvil::speaker_evidence::archive_clock", "archive clock ended", {{"error", *error}});
  }
  {
    // finished and error change together under the mutex, so a thread waiting on the condition
    // sees both and cannot miss the change. The error stays empty after a good seal.
    std::lock_guard lock(shared.mutex);
    shared.finished = true;
    shared.error = std::move(error);
  }
  shared.finished_changed.notify_all();
  shared.ended->set();
}

}  // namespace quorvil::speaker_evidence
