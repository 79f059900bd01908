// The in-process recorder of a meeting: one start request turns into a running capture
// (archive clock, microphone permission, sources, live transcription, encoder, processing
// loop) held by a handle; an orderly shutdown or dropping the handle ends it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture/archive_clock_writer.h"
#include "capture/audio_pipeline_error.h"
#include "capture/capture_event.h"
#include "capture/capture_failure.h"
#include "capture/capture_identity.h"
#include "capture/capture_limits.h"
#include "capture/live_encoder.h"
#include "capture/live_link.h"
#include "capture/meeting_observation.h"
#include "capture/processing_loop.h"
#include "capture/shared_state.h"
#include "core/join_handle.h"
#include "platform/audio/audio_backend.h"

namespace quorvil::capture {

struct AudioPipelineConfig {
  std::uint32_t sample_rate = 16000;  // the working rate of the whole pipeline
  float highpass_hz = 80.0f;
  std::uint32_t chunk_ms = 250;
  bool aec = true;
  bool observe_meeting_speakers = true;
  AsrMode mode = AsrMode::RealtimeBatch;
  CaptureSource capture_source = CaptureSource::Mix;
  std::string language = "en";
  // The live transcription configuration, as a link built from it; null when none is set.
  std::shared_ptr<LiveTranscriptionLink> live_transcription;
  // Without a capture run no archive clock is opened.
  std::optional<CaptureRun> capture_run;
  // The meeting's folder, where the kept audio goes to "audio/capture.pcm"; without one it
  // goes to an unnamed temporary file.
  std::optional<std::filesystem::path> meeting_folder;
};

AudioPipelineConfig default_audio_pipeline_config();

// What the pipeline works with besides its config: the platform audio, the neighbours it
// starts (archive clock, meeting observation; absent ones are skipped), how ffmpeg is found,
// and the time limits.
struct CaptureServices {
  std::shared_ptr<platform::audio::AudioBackend> audio;
  std::shared_ptr<ArchiveClockOpener> archive_clock;
  std::shared_ptr<MeetingObservation> meeting_observation;
  std::function<std::optional<std::filesystem::path>()> resolve_ffmpeg = resolve_ffmpeg_binary;
  CaptureLimits limits;
};

inline constexpr std::uint16_t kMicrophoneActiveBit = 1;
inline constexpr std::uint16_t kSystemActiveBit = 2;

// A running capture. Dropping it tears everything down at once
// (stop_capture_pipeline_handle); shutdown_audio_pipeline is the orderly stop.
struct AudioPipelineHandle {
  AudioPipelineHandle() = default;
  AudioPipelineHandle(const AudioPipelineHandle&) = delete;
  AudioPipelineHandle& operator=(const AudioPipelineHandle&) = delete;
  ~AudioPipelineHandle();

  std::shared_ptr<std::atomic<bool>> stop_flag = std::make_shared<std::atomic<bool>>(false);
  StopSender stop_signal;
  core::JoinHandle<void> dsp;       // the processing loop
  core::JoinHandle<void> asr;       // the live transcription session; empty without one
  core::JoinHandle<void> consumer;  // the live transcript consumer; filled by its starter
  std::unique_ptr<MeetingSpeakersSupervisor> meeting_speakers;
  std::unique_ptr<LiveEncoderHandle> encoder;
  std::shared_ptr<ArchiveClockWriter> archive_clock;

  std::shared_ptr<KeptPcm> kept_pcm = std::make_shared<KeptPcm>();
  // The source and speech mode the capture was started with, as the self-checks read them;
  // none for a handle not made by a start.
  std::optional<CaptureSource> capture_source;
  AsrMode mode = AsrMode::RealtimeBatch;
  // The meeting folder the capture keeps its files in, when it has one.
  std::optional<std::filesystem::path> meeting_folder;
  // The capture run the kept audio belongs to, when the capture has one.
  std::optional<std::string> capture_run_id;
  std::optional<CaptureIdentity> capture_identity;
  // Filled by whoever starts the live transcript consumer.
  std::shared_ptr<live_transcription::LiveTranscriptLines> live_lines;
  std::shared_ptr<SharedInstant> last_audible = std::make_shared<SharedInstant>(MonoClock::now());
  std::shared_ptr<SharedOptionalInstant> last_system_audio = std::make_shared<SharedOptionalInstant>();
  std::shared_ptr<SharedOptionalInstant> last_live_update = std::make_shared<SharedOptionalInstant>();
  std::shared_ptr<Locked<std::optional<std::string>>> requested_system_device =
      std::make_shared<Locked<std::optional<std::string>>>();
  std::shared_ptr<std::atomic<bool>> live_active = std::make_shared<std::atomic<bool>>(false);
  // The retired flag of the capture run's transcript context, when its starter set one.
  std::shared_ptr<std::atomic<bool>> retired;
  // The sources started (low byte) and the ones given up (high byte), as source recovery
  // keeps them.
  std::shared_ptr<std::atomic<std::uint16_t>> active_sources = std::make_shared<std::atomic<std::uint16_t>>(0);
  // A paused recording keeps its devices; the processing loop drops what arrives.
  std::shared_ptr<std::atomic<bool>> paused = std::make_shared<std::atomic<bool>>(false);
  // Where the pauses end and the resumes begin the kept audio, by capture time.
  std::shared_ptr<CaptureCuts> cuts = std::make_shared<CaptureCuts>();
  std::shared_ptr<MixTail> mix_tail = std::make_shared<MixTail>();
  std::shared_ptr<CaptureGeneration> generation = std::make_shared<CaptureGeneration>(1);
  // The process-wide recording generation this capture was started under; a resume continues
  // only a capture of the current generation.
  std::uint64_t recording_generation = 0;
  // Set once a capture failure has been handled for this capture.
  std::shared_ptr<std::atomic<bool>> failure_claimed = std::make_shared<std::atomic<bool>>(false);

  // For the capture event relay and the live transcript consumer.
  CaptureEventReceiver events;
  std::shared_ptr<live_transcription::LiveTranscriptReceiver> live_transcripts;

  CaptureLimits limits;
};

// `stop`, when given, becomes the pipeline's stop flag: raising it during the start makes the
// start fail with the "stopped during startup" error.
core::Task<PipelineResult<std::unique_ptr<AudioPipelineHandle>>> start_audio_pipeline(
    AudioPipelineConfig config, CaptureServices services, std::shared_ptr<std::atomic<bool>> stop = nullptr);

// The orderly stop: stop signal, then the loop, the live session and the consumer joined in
// that order (each within its limit, aborted after it), then meeting observation. Captured
// audio and lines stay in the handle.
core::Task<void> shutdown_audio_pipeline(AudioPipelineHandle& handle);
// The same stop for a capture that failed; true only when all three tasks ended in time. The
// capture's live lines are retired first, so none of this run is delivered or stored later.
core::Task<bool> stop_failed_capture_pipeline(AudioPipelineHandle& handle);
// The orderly stop, answering whether all three tasks ended in time.
core::Task<bool> stop_capture_gracefully(AudioPipelineHandle& handle);

// The teardown of a handle dropped without an orderly stop; nothing is awaited.
void stop_capture_pipeline_handle(AudioPipelineHandle& handle);

// Opens the queues to this capture (bit 0 cleared) under the next generation: an odd word w
// becomes w + 1. Both this and the pause wake the waits watching the word (the participant
// observer sleeps through a pause until then).
void open_generation(CaptureGeneration& generation);
// A paused capture drops what arrives and its generation word turns odd (the participant
// observer journals the pause); resuming, unless the capture stopped, opens the next
// generation, whose audio follows on a new time base.
//
// What was captured before the pause request is kept, what comes after it is not, however
// late the processing loop takes the blocks; a resume keeps what is captured from its request
// on. `end_capture_at` marks the end at the pause request (a one-clock mix hands over what was
// heard then only its latency later), `await_capture_end` waits until the sources delivered
// that far, and after `pause_capture` (which marks the end at once when nothing did)
// `await_capture_kept` waits until the loop kept all of it.
void end_capture_at(AudioPipelineHandle& handle, MonoInstant requested);
core::Task<void> await_capture_end(std::shared_ptr<CaptureCuts> cuts, std::shared_ptr<std::atomic<bool>> stop);
void pause_capture(AudioPipelineHandle& handle);
core::Task<void> await_capture_kept(std::shared_ptr<CaptureCuts> cuts);
void resume_capture(AudioPipelineHandle& handle, MonoInstant requested = MonoClock::now());

// Waits for the task up to `limit`; then aborts it and waits at most `grace` more. True only
// when it ended normally in time (an empty slot counts as ended).
core::Task<bool> join_task_with_timeout(core::JoinHandle<void>& task, std::chrono::milliseconds limit,
                                        std::chrono::milliseconds grace);

}  // namespace quorvil::capture
