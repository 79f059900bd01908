// The sample path of a capture run, free of waiting: blocks in, pairs processed (filter,
// mix, 16-bit PCM, keep, live chunks, levels, source facts), status lines out. The
// processing loop drives it from the capture queues; the benchmark drives it directly.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/archive_clock_writer.h"
#include "capture/capture_chunk.h"
#include "capture/capture_event.h"
#include "capture/capture_failure.h"
#include "capture/dsp.h"
#include "capture/live_link.h"
#include "capture/pairing.h"
#include "capture/resampler.h"
#include "capture/shared_state.h"
#include "capture/source_facts.h"
#include "capture/stream_ticks.h"
#include "core/join_handle.h"

namespace quorvil::capture {

struct ProcessingParams {
  std::uint32_t working_rate = 16000;
  float highpass_hz = 80.0f;
  std::uint32_t microphone_rate = 16000;  // the working rate for a disabled source
  std::uint32_t system_rate = 16000;
  std::uint32_t chunk_ms = 250;
  bool aec = true;
  bool microphone_enabled = true;
  bool system_enabled = true;
  bool accumulate_pcm = true;
  MonoClock::duration status_interval = std::chrono::seconds(30);
};

// The live transcription side of the loop; present while live transcription is connected.
struct LiveAudioOutput {
  LiveAudioSender sender;
  std::shared_ptr<std::atomic<bool>> active;
  core::AbortHandle session;
  CaptureEventSender events;
  bool batch_fallback = false;
};

struct ProcessingOutputs {
  std::shared_ptr<KeptPcm> kept_pcm;
  std::shared_ptr<SharedInstant> last_audible;
  std::shared_ptr<SharedOptionalInstant> last_system_audio;
  std::optional<LiveAudioOutput> live;
  std::shared_ptr<ArchiveClockWriter> archive_clock;  // null without a clock
  // Where a failure of the kept audio's file is reported.
  CaptureEventSender events;
};

// "Now" on both clocks, read once per pass of the loop.
struct LoopNow {
  MonoInstant mono;
  std::int64_t unix_ms = 0;
  static LoopNow read();
};

struct ProcessingCounters {
  std::uint64_t iterations = 0;
  std::uint64_t asr_chunks_sent = 0;
  std::uint64_t microphone_events = 0;
  std::uint64_t system_events = 0;
  std::uint64_t missing_microphone = 0;
  std::uint64_t missing_system = 0;
};

class ProcessingCore {
 public:
  ProcessingCore(ProcessingParams params, ProcessingOutputs outputs);

  // The echo-cancellation notice every loop start writes.
  void log_start() const;

  // One block from a source: counted, resampled and queued for pairing.
  void accept(CaptureInput input, CaptureChunk chunk);
  // Takes what waits in a source's queue without waiting (dropping what `admit` refuses); a
  // closed queue closes the source.
  DrainResult drain(CaptureInput input, CaptureReceiver& queue, const ChunkAdmission& admit = {});
  void close_source(CaptureInput input);
  bool is_open(CaptureInput input) const;
  // Both sources closed and nothing waits.
  bool finished() const;

  // Processes every pair (or lone block) that is ready. When a block waits for its partner,
  // returns how long it may still wait. With `settle`, no partner is waited for: every
  // waiting block is processed, paired where its partner waits too.
  std::optional<MonoClock::duration> process_ready(const LoopNow& now, bool settle = false);
  // While only one source has blocks waiting, the other one, which their partners are to come
  // from (when it is open).
  std::optional<CaptureInput> awaited_source() const;

  // At the stop signal: sends the pending live bytes as one last, short chunk.
  void flush_live();

  // Once, when the kept audio's file failed: a storage failure that ends the capture.
  void report_storage_failure();

  bool status_due(MonoInstant now) const;
  // Writes the status line and resets the level accumulators.
  void write_status(MonoInstant now);
  std::string levels_text() const;

  const ProcessingCounters& counters() const { return m_counters; }
  bool live_connected() const { return m_outputs.live.has_value(); }
  std::size_t waiting(CaptureInput input) const;

 private:
  struct Source {
    Source(bool enabled, std::uint32_t rate, std::uint32_t working_rate)
        : open(enabled), resampler(rate, working_rate) {}
    bool open;
    std::deque<CaptureChunk> waiting;
    ResamplerState resampler;
    std::optional<std::uint64_t> last_stream;
    StreamTicks ticks;
  };

  Source& source(CaptureInput input) { return input == CaptureInput::Microphone ? m_mic : m_system; }
  const Source& source(CaptureInput input) const { return input == CaptureInput::Microphone ? m_mic : m_system; }
  void process_pair(std::optional<CaptureChunk> mic, std::optional<CaptureChunk> system, const LoopNow& now);
  void keep_pcm(const std::vector<std::uint8_t>& pcm, std::optional<PairFacts>& facts, std::uint64_t frames);
  void feed_live(const std::vector<std::uint8_t>& pcm, std::uint64_t pair_ms);
  bool send_live_chunk(LiveAudioChunk chunk);

  ProcessingParams m_params;
  ProcessingOutputs m_outputs;
  Source m_mic;
  Source m_system;
  HighPassFilter m_filter;
  LevelAccumulator m_mic_level, m_system_level, m_mix_level;
  ProcessingCounters m_counters;
  MonoInstant m_last_status;
  std::vector<std::uint8_t> m_pending_live;
  std::size_t m_chunk_bytes;
  std::uint64_t m_latest_pair_ms = 0;
  bool m_observations_failed = false;
  bool m_storage_failure_reported = false;
  // Reused per pair.
  std::vector<float> m_mic_samples, m_system_samples, m_mixed;
  std::vector<std::uint8_t> m_pcm;
};

}  // namespace quorvil::capture
