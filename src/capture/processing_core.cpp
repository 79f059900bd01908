/*
 * Turns the waiting blocks of both sources into one mixed PCM stream. Incoming blocks are
 * resampled and queued per source, then process_ready asks the pairing rule what to take and hands
 * it to process_pair, which filters, measures, mixes and converts. The resulting bytes go to the
 * kept PCM with their archive observation, and to live transcription in chunks of fixed size. The
 * archive frame counter ties these outputs together, so it is advanced before the live chunks
 * count back from it. Losing the live path or the observations leaves the kept PCM running.
 */
#include "capture/processing_core.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/log.h"

namespace quorvil::capture {
namespace {

constexpr std::string_view kProcessingCoreLog = "quorvil::capture::processing_loop";

// Places a monotonic instant on the wall clock by subtracting its age: with unix_ms 10000, an
// instant 250 ms old becomes 9750. A result below zero becomes 0, as the return type is unsigned.
std::uint64_t pair_unix_ms(MonoInstant instant, const LoopNow& now) {
  auto back = std::chrono::duration_cast<std::chrono::milliseconds>(now.mono - instant).count();
  auto ms = now.unix_ms - back;
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// Keeps two cases apart: without a block the side stays in its default state, while a block whose
// ticks give no interval is marked Unavailable.
SideInterval ticked_side(const CaptureChunk* side, StreamTicks& ticks, MonoInstant origin) {
  SideInterval out;
  if (!side) return out;
  if (auto interval = ticks.interval(*side, origin)) {
    out.state = SideInterval::State::Available;
    out.interval = *interval;
  } else {
    out.state = SideInterval::State::Unavailable;
  }
  return out;
}

}  // namespace

// Both clocks are read together because pair_unix_ms relies on them standing for the same moment.
LoopNow LoopNow::read() {
  return {MonoClock::now(), std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count()};
}

// The live chunk size is worked out in whole samples first and doubled last, so it is an even
// number of bytes: 16000 Hz and 250 ms give 4000 samples, or 8000 bytes.
ProcessingCore::ProcessingCore(ProcessingParams params, ProcessingOutputs outputs)
    : m_params(params),
      m_outputs(std::move(outputs)),
      m_mic(params.microphone_enabled, params.microphone_rate, params.working_rate),
      m_system(params.system_enabled, params.system_rate, params.working_rate),
      m_last_status(MonoClock::now()),
      m_chunk_bytes(static_cast<std::size_t>(params.working_rate) * params.chunk_ms / 1000 * 2) {
  m_filter.design(m_params.highpass_hz, m_params.working_rate);
}

void ProcessingCore::log_start() const {
  core::log::info(kProcessingCoreLog, "AEC not compiled in (webrtc-aec feature disabled), running without echo cancellation");
}

// The event is counted even when the resampler has no block to give yet, so event counts can run
// ahead of the blocks queued.
void ProcessingCore::accept(CaptureInput input, CaptureChunk chunk) {
  auto& src = source(input);
  ++(input == CaptureInput::Microphone ? m_counters.microphone_events : m_counters.system_events);
  if (auto out = resample_chunk(std::move(chunk), m_params.working_rate, src.resampler)) {
    src.waiting.push_back(std::move(*out));
  }
}

DrainResult ProcessingCore::drain(CaptureInput input, CaptureReceiver& queue, const ChunkAdmission& admit) {
  auto& src = source(input);
  auto result = drain_capture_queue(queue, src.waiting, m_params.working_rate, src.resampler, admit);
  (input == CaptureInput::Microphone ? m_counters.microphone_events : m_counters.system_events) += result.taken;
  // Closing only stops the pairing from waiting for this source; blocks already queued are still
  // processed.
  if (result.closed) src.open = false;
  return result;
}

void ProcessingCore::close_source(CaptureInput input) { source(input).open = false; }

bool ProcessingCore::is_open(CaptureInput input) const { return source(input).open; }

// A closed source may still have blocks waiting, so both queues must be empty as well. Audio short
// of a full live chunk is not covered here and needs flush_live.
bool ProcessingCore::finished() const {
  return !m_mic.open && !m_system.open && m_mic.waiting.empty() && m_system.waiting.empty();
}

std::size_t ProcessingCore::waiting(CaptureInput input) const { return source(input).waiting.size(); }

// Works until nothing waits or the pairing asks for time, and returns that time as the longest the
// caller should wait for input. With settle both sources are treated as closed, so no wait is
// returned and the queues are emptied.
std::optional<MonoClock::duration> ProcessingCore::process_ready(const LoopNow& now, bool settle) {
  using Step = PairingDecision::Step;
  while (true) {
    auto decision = decide_pairing({m_mic.waiting, m_system.waiting, m_params.microphone_enabled,
                                    m_params.system_enabled, m_mic.open && !settle, m_system.open && !settle},
                                   now.mono);
    switch (decision.step) {
      case Step::Idle: return std::nullopt;
      case Step::Wait: return decision.wait;
      case Step::Pair: {
        // Only the common length is taken. From fronts of 480 and 320 samples, 320 are paired and
        // the other 160 stay at the front for the next round.
        auto mic = split_chunk_prefix(m_mic.waiting, decision.samples);
        auto sys = split_chunk_prefix(m_system.waiting, decision.samples);
        process_pair(std::move(mic), std::move(sys), now);
        break;
      }
      case Step::MicAlone: {
        auto mic = std::move(m_mic.waiting.front());
        m_mic.waiting.pop_front();
        process_pair(std::move(mic), std::nullopt, now);
        break;
      }
      case Step::SystemAlone: {
        auto sys = std::move(m_system.waiting.front());
        m_system.waiting.pop_front();
        process_pair(std::nullopt, std::move(sys), now);
        break;
      }
    }
  }
}

// Names the source whose block is missing while the other one has some waiting. There is none when
// both or neither have blocks, or when the missing source is closed.
std::optional<CaptureInput> ProcessingCore::awaited_source() const {
  if (m_mic.waiting.empty() == m_system.waiting.empty()) return std::nullopt;
  const auto other = m_mic.waiting.empty() ? CaptureInput::Microphone : CaptureInput::System;
  if (!is_open(other)) return std::nullopt;
  return other;
}

// At least one side must be present, since the capture time is read from the system block when
// there is no microphone block.
void ProcessingCore::process_pair(std::optional<CaptureChunk> mic, std::optional<CaptureChunk> system,
                                  const LoopNow& now) {
  // A restarted stream starts the filter afresh.
  bool changed = false;
  if (mic) {
    // The first block only records its stream id, as the constructor has already designed the
    // filter. The filter runs on the microphone alone, so a restarted system stream does not touch
    // it.
    if (m_mic.last_stream && *m_mic.last_stream != mic->stream_id) {
      m_filter.design(m_params.highpass_hz, m_params.working_rate);
      changed = true;
    }
    m_mic.last_stream = mic->stream_id;
  }
  if (system) {
    if (m_system.last_stream && *m_system.last_stream != system->stream_id) changed = true;
    m_system.last_stream = system->stream_id;
  }
  if (changed && m_params.aec) log_start();

  // A mean square of 0.0001 is an RMS level of 0.01. It is tested on the blocks as they came,
  // before the high-pass filter, and one side above it is enough.
  if ((mic && mean_square(mic->samples) > 0.0001) || (system && mean_square(system->samples) > 0.0001)) {
    m_outputs.last_audible->set(now.mono);
  }
  ++m_counters.iterations;

  auto& clock = m_outputs.archive_clock;
  // Every pair's blocks move the ticks on; its facts are measured once the microphone is
  // filtered, all of a window's sides in one pass.
  std::optional<std::pair<SideInterval, SideInterval>> intervals;
  if (clock) {
    const auto origin = clock->origin().monotonic;
    intervals.emplace(ticked_side(mic ? &*mic : nullptr, m_mic.ticks, origin),
                      ticked_side(system ? &*system : nullptr, m_system.ticks, origin));
  }

  MonoInstant latest = mic ? mic->captured_at : system->captured_at;
  if (mic && system) latest = std::max(mic->captured_at, system->captured_at);
  const std::uint64_t pair_ms = pair_unix_ms(latest, now);
  // Kept for flush_live, which sends the remaining bytes after the last pair and has no pair time
  // of its own.
  m_latest_pair_ms = pair_ms;
  if (m_params.microphone_enabled && !mic) ++m_counters.missing_microphone;
  if (m_params.system_enabled && !system) ++m_counters.missing_system;

  const std::size_t n = std::max(mic ? mic->samples.size() : 0, system ? system->samples.size() : 0);
  // An empty pair has by now moved the ticks and counters, but it adds no frames to the archive.
  if (n == 0) return;
  if (clock) {
    // This must come before feed_live, which takes the counter as the frame just after the last
    // pending sample.
    clock->frame_counter.fetch_add(n);
    clock->last_capture_unix_ms.store(pair_ms);
  }

  // Each side's samples, a missing or shorter side filled with silence to the pair's length.
  auto take = [n](const std::optional<CaptureChunk>& side, std::vector<float>& into) {
    if (side) {
      into.assign(side->samples.begin(), side->samples.end());
      into.resize(n, 0.0f);
    } else {
      into.assign(n, 0.0f);
    }
  };
  take(mic, m_mic_samples);
  take(system, m_system_samples);

  // A missing microphone is filtered as silence, so the filter state runs through each mixed frame
  // without a gap.
  m_filter.process(m_mic_samples);
  std::optional<PairFacts> facts;
  if (intervals) {
    facts = measure_source_facts(mic ? &*mic : nullptr, system ? &*system : nullptr, m_params.microphone_enabled,
                                 m_params.system_enabled, intervals->first, intervals->second, m_mic_samples);
  }

  m_mixed.resize(n);
  mix_sources(m_mic_samples, m_system_samples, m_mixed);
  // The microphone level is that of the filtered signal, and both source levels include the
  // silence filled in.
  m_mic_level.add(m_mic_samples);
  m_system_level.add(m_system_samples);
  m_mix_level.add(m_mixed);

  m_pcm.clear();
  append_pcm16(m_mixed, m_pcm);
  if (m_params.accumulate_pcm) keep_pcm(m_pcm, facts, n);
  if (m_outputs.live) feed_live(m_pcm, pair_ms);
}

// Appends the PCM first, whatever becomes of the observation. The size before the append gives the
// first frame: 64000 bytes already kept means frame 32000.
void ProcessingCore::keep_pcm(const std::vector<std::uint8_t>& pcm, std::optional<PairFacts>& facts,
                              std::uint64_t frames) {
  auto& kept = *m_outputs.kept_pcm;
  const auto before = kept.size();
  kept.append(pcm);
  if (!facts || !m_outputs.archive_clock || m_observations_failed) return;
  // An odd byte count would put frame positions between samples. The failure flag is never cleared
  // here, so later pairs send no observations either.
  if (before % 2 != 0 || pcm.size() % 2 != 0) {
    m_observations_failed = true;
    return;
  }
  ArchiveObservation observation;
  observation.microphone = facts->microphone;
  observation.loopback = facts->loopback;
  observation.labels = std::move(facts->labels);
  observation.facts = std::move(facts->facts);
  observation.first_frame = before / 2;
  observation.frames = frames;
  if (!m_outputs.archive_clock->send_observation(std::move(observation))) m_observations_failed = true;
}

// Cuts the pending bytes into full chunks and dates each one back from the end. With 8000-byte
// chunks at 16000 Hz and 20000 bytes pending, the first chunk ends 12000 bytes early, so it is
// dated 375 ms before the pair and starts 10000 frames before the counter. The second is dated 125
// ms before and starts 6000 frames back; 4000 bytes stay pending.
void ProcessingCore::feed_live(const std::vector<std::uint8_t>& pcm, std::uint64_t pair_ms) {
  m_pending_live.insert(m_pending_live.end(), pcm.begin(), pcm.end());
  if (m_chunk_bytes == 0 || m_pending_live.size() < m_chunk_bytes) return;

  const std::size_t cut = m_pending_live.size() / m_chunk_bytes;
  const std::uint64_t total = m_pending_live.size();
  const std::uint64_t bytes_per_second = static_cast<std::uint64_t>(m_params.working_rate) * 2;
  const auto& clock = m_outputs.archive_clock;
  const std::uint64_t frame_counter = clock ? clock->frame_counter.load() : 0;

  std::vector<LiveAudioChunk> chunks;
  chunks.reserve(cut);
  for (std::size_t i = 0; i < cut; ++i) {
    const std::uint64_t start = i * m_chunk_bytes;
    const std::uint64_t end = start + m_chunk_bytes;
    LiveAudioChunk chunk;
    chunk.pcm.assign(m_pending_live.begin() + static_cast<std::ptrdiff_t>(start),
                     m_pending_live.begin() + static_cast<std::ptrdiff_t>(end));
    chunk.captured_at_ms = saturating_sub(pair_ms, (total - end) * 1000 / std::max<std::uint64_t>(1, bytes_per_second));
    if (clock) chunk.start_frame = saturating_sub(frame_counter, (total - start) / 2);
    chunks.push_back(std::move(chunk));
  }
  // The cut bytes are removed before sending, because a failed send clears the pending buffer and
  // this range would then reach past its end.
  m_pending_live.erase(m_pending_live.begin(), m_pending_live.begin() + static_cast<std::ptrdiff_t>(cut * m_chunk_bytes));
  for (auto& chunk : chunks) {
    if (!send_live_chunk(std::move(chunk))) break;
  }
}

// Returns false once the live path is gone, which makes feed_live drop the chunks it has left. A
// full or closed queue ends the path for good, as nothing here sets it up again.
bool ProcessingCore::send_live_chunk(LiveAudioChunk chunk) {
  if (!m_outputs.live) return false;
  auto& live = *m_outputs.live;
  if (live.sender.try_send(std::move(chunk))) {
    ++m_counters.asr_chunks_sent;
    return true;
  }
  // A session 64 chunks behind (16 s with the defaults) loses the live path; capture goes on.
  live.sender.reset();
  live.session.abort();
  if (live.active) live.active->store(false);
  (void)live.events.try_send(CaptureEvent(LiveAsrUnavailable{live.batch_fallback}));
  core::log::warn(kProcessingCoreLog, "[pipeline:dsp] live ASR queue unavailable; local capture continues",
                  {{"batch_fallback", live.batch_fallback}});
  // This destroys the object that the local reference names, so it has to follow the last use of
  // it.
  m_outputs.live.reset();
  m_pending_live.clear();
  return false;
}

// Sends the rest that is shorter than a chunk, so it belongs after the last pair. Its final sample
// is also the final sample of that pair, hence the stored pair time and a start frame counted back
// from the counter.
void ProcessingCore::flush_live() {
  if (!m_outputs.live || m_pending_live.empty()) return;
  LiveAudioChunk chunk;
  chunk.captured_at_ms = m_latest_pair_ms;
  if (m_outputs.archive_clock) {
    chunk.start_frame = saturating_sub(m_outputs.archive_clock->frame_counter.load(), m_pending_live.size() / 2);
  }
  chunk.pcm = std::move(m_pending_live);
  m_pending_live.clear();
  send_live_chunk(std::move(chunk));
}

void ProcessingCore::report_storage_failure() {
  if (m_storage_failure_reported || !m_params.accumulate_pcm || !m_outputs.kept_pcm) return;
  const auto failure = m_outputs.kept_pcm->failure();
  if (!failure) return;
  // Set before the event goes out, so repeated calls report a storage failure once at most.
  m_storage_failure_reported = true;
  core::log::warn(kProcessingCoreLog, "[pipeline:dsp] the recording's files cannot be written; ending the capture",
                  {{"error", failure.message()}});
  SourceFailureEvent event{CaptureFailureKind::storage_write(failure.value()), unix_millis_now()};
  (void)m_outputs.events.try_send(CaptureEvent(event));
}

bool ProcessingCore::status_due(MonoInstant now) const { return now - m_last_status >= m_params.status_interval; }

std::string ProcessingCore::levels_text() const { return format_levels(m_mic_level, m_system_level, m_mix_level); }

// Logs running totals for the counters, but levels only since the previous status, as they are
// reset afterwards. It also restarts the interval that status_due measures.
void ProcessingCore::write_status(MonoInstant now) {
  const std::size_t backlog = m_outputs.live ? m_outputs.live->sender.size() : 0;
  core::log::info(kProcessingCoreLog,
                  fmt::format("[pipeline:dsp] status: iterations={}, mic_events={}, loopback_events={}, "
                              "missing_loopback={}, missing_mic={}, levels={}, asr_chunks_sent={}, "
                              "asr_backpressure={}",
                              m_counters.iterations, m_counters.microphone_events, m_counters.system_events,
                              m_counters.missing_system, m_counters.missing_microphone, levels_text(),
                              m_counters.asr_chunks_sent, backlog));
  m_mic_level.reset();
  m_system_level.reset();
  m_mix_level.reset();
  m_last_status = now;
}

}  // namespace quorvil::capture
