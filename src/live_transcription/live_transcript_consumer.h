// The one task per capture run between the realtime client and everything that shows or
// keeps live speech: guards each update, sends "transcript:line", keeps the final lines and
// feeds the screen-context capture.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/runtime.h"
#include "host/app_handle.h"
#include "live_transcription/capture_registry.h"
#include "live_transcription/live_transcript_queue.h"
#include "live_transcription/screen_speech.h"
#include "live_transcription/transcript_guard.h"
#include "live_transcription/transcript_line_payload.h"

namespace quorvil::live_transcription {

struct ConsumerServices {
  host::AppHandle app;
  std::shared_ptr<TranscriptGuardState> guard;           // null: every line passes
  std::shared_ptr<CaptureTranscriptRegistry> registry;   // needed with a capture context
  std::shared_ptr<ScreenSpeechContext> screen;           // null: no screen-context speech
  std::function<std::uint64_t()> wall_clock_ms;          // defaults to the system clock
};

// The per-update steps, apart from the waiting, so that they can be driven one by one.
class LiveTranscriptConsumer {
 public:
  // With a capture context (normal) or with only the meeting id.
  LiveTranscriptConsumer(ConsumerServices services, std::shared_ptr<LiveTranscriptLines> lines,
                         std::optional<CaptureRunContext> context, std::string meeting_id);

  void handle(LiveTranscriptUpdate update);
  // The channel closed: recover the pending partial.
  void finish();

  std::uint64_t seq() const { return m_seq; }

 private:
  void handle_with_context(LiveTranscriptUpdate update);
  void handle_without_context(LiveTranscriptUpdate update);
  void screen_speech(const LiveTranscriptUpdate& update, const std::string& transcript_id);
  bool is_current() const;
  std::uint64_t now_ms() const;
  bool guard(const std::string& session_id, const LiveTranscriptUpdate& update);

  ConsumerServices m_services;
  std::shared_ptr<LiveTranscriptLines> m_lines;
  std::optional<CaptureRunContext> m_context;
  std::string m_meeting_id;

  std::uint64_t m_seq = 1;
  std::optional<std::uint64_t> m_utterance_ts;
  std::optional<std::string> m_last_partial_text;
  std::optional<LiveTranscriptUpdate> m_pending_partial;
  // Without a capture context.
  std::uint64_t m_received = 0;
  std::uint64_t m_skipped = 0;
  std::uint64_t m_emitted = 0;
  std::optional<std::string> m_pending_text;
};

// Waits for the start gate (a dropped gate ends it at once), then consumes until the channel
// closes.
core::Task<void> run_live_transcript_consumer(core::Task<bool> start_gate, LiveTranscriptConsumer consumer,
                                              std::shared_ptr<LiveTranscriptReceiver> updates);

// A copy of the run's final lines.
std::vector<storage::TranscriptLine> snapshot_live_transcript_lines(const LiveTranscriptLines& lines);

}  // namespace quorvil::live_transcription
