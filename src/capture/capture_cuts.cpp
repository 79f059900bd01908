/*
 * Trims each block by comparing its end instant with the last pause and the last resume, all under
 * one mutex. After end sets a cut, admit records how far each input has delivered, and
 * tail_pending compares that with the cut until tail_closed ends the wait. Separately,
 * request_pass hands out rising tickets that pass_finished answers, using atomics rather than the
 * mutex.
 */
#include "capture/capture_cuts.h"

#include <chrono>
#include <cmath>

namespace quorvil::capture {
namespace {

std::size_t index_of(CaptureInput input) { return input == CaptureInput::Microphone ? 0 : 1; }

// How many of the block's samples fit into `span` before its end (rounded up when `up`).
std::size_t samples_in(const CaptureChunk& chunk, MonoClock::duration span, bool up) {
  const double seconds = std::chrono::duration<double>(span).count();
  const double count = seconds * static_cast<double>(chunk.sample_rate);
  // The 1e-6 margin absorbs floating-point noise: 10 ms at 48000 Hz stays 480 samples even if the
  // product comes out as 480.0000000001.
  const double rounded = up ? std::ceil(count - 1e-6) : std::floor(count + 1e-6);
  if (rounded <= 0.0) return 0;
  return std::min(chunk.samples.size(), static_cast<std::size_t>(rounded));
}

// Keeps the samples that start before `end`: the block then ends where the kept ones do.
void cut_tail(CaptureChunk& chunk, MonoInstant end) {
  if (chunk.captured_at <= end) return;
  if (chunk.sample_rate == 0) {
    chunk.samples.clear();
    return;
  }
  // With 960 samples at 48000 Hz ending 5 ms after the cut, late is 240, 720 stay and captured_at
  // moves back 5 ms. samples_in caps late at the block's size, so keep cannot underflow.
  const auto late = samples_in(chunk, chunk.captured_at - end, true);
  const auto keep = chunk.samples.size() - late;
  const auto back = std::chrono::duration<double>(static_cast<double>(late) / chunk.sample_rate);
  chunk.captured_at -= std::chrono::duration_cast<MonoClock::duration>(back);
  chunk.samples.resize(keep);
}

// Keeps the samples that start at or after `begin`.
void cut_head(CaptureChunk& chunk, MonoInstant begin) {
  if (chunk.captured_at <= begin) {
    chunk.samples.clear();
    return;
  }
  if (chunk.sample_rate == 0) return;
  const auto kept = samples_in(chunk, chunk.captured_at - begin, false);
  chunk.samples.erase(chunk.samples.begin(),
                      chunk.samples.begin() + static_cast<std::ptrdiff_t>(chunk.samples.size() - kept));
}

}  // namespace

void CaptureCuts::wake_with(std::shared_ptr<core::Doorbell> doorbell) {
  std::lock_guard lock(m_mutex);
  m_doorbell = std::move(doorbell);
}

void CaptureCuts::end(std::uint64_t generation, MonoInstant at) {
  std::shared_ptr<core::Doorbell> bell;
  {
    std::lock_guard lock(m_mutex);
    // A repeated end must not move the cut or forget the deliveries already seen.
    if (m_end && m_end->generation == generation) return;
    m_end = Cut{generation, at};
    m_seen = {};
    m_tail_wanted = true;
    bell = m_doorbell;
  }
  // Rung outside the lock, so the woken loop does not block on m_mutex.
  if (bell) bell->ring();
}

void CaptureCuts::begin(std::uint64_t generation, MonoInstant at) {
  std::lock_guard lock(m_mutex);
  m_begin = Cut{generation, at};
}

bool CaptureCuts::admit(CaptureInput input, CaptureChunk& chunk, bool paused) {
  std::lock_guard lock(m_mutex);
  bool covered = false;
  if (m_end) {
    // A generation paused before the last one was taken whole before that pause answered.
    if (chunk.generation < m_end->generation) return false;
    auto& seen = m_seen[index_of(input)];
    // Recorded before cut_tail moves captured_at back, since tail_in_locked needs the real
    // delivery instant.
    if (!seen || *seen < chunk.captured_at) seen = chunk.captured_at;
    if (chunk.generation == m_end->generation) {
      cut_tail(chunk, m_end->at);
      covered = true;
    }
  }
  // A generation resumed and later paused gets both cuts; the head is measured from the already
  // shortened end.
  if (m_begin && chunk.generation == m_begin->generation) {
    cut_head(chunk, m_begin->at);
    covered = true;
  }
  if (!covered && paused) return false;
  return !chunk.samples.empty();
}

void CaptureCuts::note_open(bool microphone, bool system) {
  std::lock_guard lock(m_mutex);
  m_open = {microphone, system};
}

bool CaptureCuts::tail_in_locked() const {
  if (!m_end) return true;
  for (std::size_t i = 0; i < 2; ++i) {
    // The caller holds m_mutex. Closed inputs are skipped, as waiting for them could hold up the
    // pause.
    if (m_open[i] && (!m_seen[i] || *m_seen[i] < m_end->at)) return false;
  }
  return true;
}

bool CaptureCuts::tail_pending() const {
  std::lock_guard lock(m_mutex);
  return m_tail_wanted && !tail_in_locked();
}

void CaptureCuts::tail_closed() {
  std::lock_guard lock(m_mutex);
  m_tail_wanted = false;
}

std::uint64_t CaptureCuts::request_pass() {
  const auto ticket = m_requested.fetch_add(1) + 1;
  std::shared_ptr<core::Doorbell> bell;
  {
    std::lock_guard lock(m_mutex);
    bell = m_doorbell;
  }
  if (bell) bell->ring();
  return ticket;
}

// One answer covers all earlier tickets: finishing 3 also completes 1 and 2.
bool CaptureCuts::pass_done(std::uint64_t ticket) const { return m_finished.load() >= ticket; }

// Read before taking the queues, so a request arriving during the pass stays due.
std::uint64_t CaptureCuts::pass_requested() const { return m_requested.load(); }

void CaptureCuts::pass_finished(std::uint64_t ticket) {
  auto done = m_finished.load();
  // Only raises m_finished; a failed exchange reloads done.
  while (done < ticket && !m_finished.compare_exchange_weak(done, ticket)) {
  }
}

bool CaptureCuts::pass_due() const { return m_finished.load() < m_requested.load(); }

}  // namespace quorvil::capture
