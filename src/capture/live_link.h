// What capture needs of live transcription: one connection attempt, and the session that
// streams the processing loop's chunks. Live transcription implements the link; the
// recording start builds one per run from its connection settings.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "capture/archive_clock_writer.h"
#include "capture/audio_pipeline_error.h"
#include "capture/shared_state.h"
#include "core/bounded_queue.h"
#include "core/join_handle.h"

namespace quorvil::live_transcription {
// The receiving end of the live transcript queue (64 updates), defined by live
// transcription; capture only carries it from the session to the consumer.
class LiveTranscriptReceiver;
// The run's live transcript lines, read by pause and finish; defined by live transcription.
class LiveTranscriptLines;
}  // namespace quorvil::live_transcription

namespace quorvil::capture {

// One element of the live audio queue.
struct LiveAudioChunk {
  std::optional<std::uint64_t> start_frame;  // archive frame of the first sample; with a clock only
  std::vector<std::uint8_t> pcm;             // 16-bit LE mono at the working rate
  std::uint64_t captured_at_ms = 0;          // wall-clock Unix ms of the last sample
};

inline constexpr std::size_t kLiveAudioCapacity = 64;
inline constexpr std::size_t kLiveTranscriptCapacity = 64;

using LiveAudioSender = core::QueueSender<LiveAudioChunk>;
using LiveAudioReceiver = core::QueueReceiver<LiveAudioChunk>;

// An established connection, handed from connect() to start_session().
class LiveConnection {
 public:
  virtual ~LiveConnection() = default;
};

// What the running session shares with the pipeline.
struct LiveSessionContext {
  LiveAudioReceiver audio;
  std::shared_ptr<std::atomic<bool>> active;                 // live-transcription-active flag
  std::shared_ptr<SharedOptionalInstant> last_update;        // instant of the last live update
  std::shared_ptr<ArchiveClockWriter> archive_clock;         // null without a clock
};

struct LiveSessionStarted {
  core::JoinHandle<void> task;
  std::shared_ptr<live_transcription::LiveTranscriptReceiver> transcripts;
};

class LiveTranscriptionLink {
 public:
  virtual ~LiveTranscriptionLink() = default;
  // One attempt; the start retries transport failures itself.
  virtual core::Task<PipelineResult<std::unique_ptr<LiveConnection>>> connect() = 0;
  // Creates the live transcript queue and spawns the session over the connection.
  virtual LiveSessionStarted start_session(std::unique_ptr<LiveConnection> connection,
                                           LiveSessionContext context) = 0;
};

}  // namespace quorvil::capture
