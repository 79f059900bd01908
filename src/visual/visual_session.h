// The screen-context session of one recording: its short ring of recent frames, the previews
// that tell a stable screen from a changed one, the bookkeeping of pending and finished
// decisions and saved images, and the switches that say whether it still takes work and how
// much it records. Every operation here runs with the session's lock held by the caller.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/decision_options.h"
#include "core/json.h"
#include "core/poisonable_mutex.h"
#include "visual/frame_preview.h"
#include "visual/visual_references.h"

namespace quorvil::visual {

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct RingFrame {
  SharedBytes bytes;  // the encoded image as captured; never null
  std::uint64_t captured_at_ms = 0;
  std::uint64_t observed_until_ms = 0;  // the last time the same frame was seen again
  std::uint64_t frame_id = 0;           // equal ids are the same picture
  std::shared_ptr<const RawImage> raw_image;
};

struct CachedImage {
  std::string image_file;
  SharedBytes bytes;
};

// The speech that accompanied the last saved screenshot.
struct SpeechCaptureContext {
  std::uint64_t recorded_at_ms = 0;
  std::string text;
};

inline constexpr std::uint64_t kMaxRingBytes = 33'554'432;
inline constexpr std::uint64_t kMaxRingFrames = 32;
inline constexpr std::uint64_t kMaxFrameAgeMs = 30'000;
inline constexpr std::size_t kMaxAcceptedFrameBytes = 4'194'304;
inline constexpr int kPreviewWidth = 64;
inline constexpr int kPreviewHeight = 36;

struct VisualContextSession {
  std::deque<RingFrame> frames;  // oldest first
  std::uint64_t buffered_bytes = 0;
  std::uint64_t max_buffer_bytes = kMaxRingBytes;
  std::uint64_t max_buffer_frames = kMaxRingFrames;
  std::uint64_t max_frame_age_ms = kMaxFrameAgeMs;
  std::filesystem::path visual_dir;
  std::string dialogue;
  std::vector<VisualReference> references;
  std::deque<CachedImage> cached_images;  // oldest first
  std::optional<Preview> capture_baseline;
  std::optional<Preview> latest_preview;
  std::optional<Preview> visual_baseline;
  std::optional<SpeechCaptureContext> capture_context;
  std::optional<commands::DecisionOptions> options;
  std::map<std::string, std::uint64_t> pending_decisions;  // transcript id → pinned bytes
  std::set<std::string> completed_transcripts;
  std::set<std::string> saved_image_files;
  std::map<std::uint64_t, std::string> saved_raw_frames;  // frame id → image file
  std::uint64_t saved_bytes = 0;
  std::set<std::string> reserved_image_keys;
  std::string run_id;
  std::uint64_t generation = 0;
  bool accepting = true;
  bool stopped = false;
  bool full_diagnostics = false;
  bool halted = false;
  bool visual_decision_pending = false;
  std::optional<std::uint64_t> last_visual_gate_at_ms;
};

// A session behind the one lock every screen-context operation of the recording takes.
struct LockedVisualSession {
  core::PoisonableMutex lock;
  VisualContextSession session;
};

// A new session writing into `visual_dir`, with a fresh random run id.
VisualContextSession new_visual_capture_session(std::filesystem::path visual_dir);

// Whether the session's detailed events are built at all: full diagnostics and not halted.
bool writes_details(const VisualContextSession& session);

// The session's diagnostics gate: nothing once halted; outside full diagnostics only the
// storage failures pass. What passes goes to the session's folder.
void log_visual_session_event(const VisualContextSession& session, std::string_view event, core::Json details);

// The counted size of a frame: its raw pixels when it has them, else its bytes.
std::uint64_t counted_frame_size(const RingFrame& frame);
// "raw:<captured_at_ms>" for a frame with raw pixels, else the SHA-256 of its bytes.
std::string frame_image_key(const RingFrame& frame);
// {"frameId", "capturedAtMs", "observedUntilMs", "bytes"}.
core::Json frame_summary(const RingFrame& frame);
// The summaries of the ring's frames, oldest first.
core::Json snapshot_frame_ring(const VisualContextSession& session);

// Takes a captured frame into the ring; true when it was stored as a new frame. A frame seen
// again extends the newest one; frames out of order, empty, too large or offered to a session
// that no longer accepts are dropped.
bool push_captured_frame(VisualContextSession& session, std::uint64_t captured_at_ms, SharedBytes bytes,
                         std::uint64_t frame_id);

// Leaves the ring holding exactly `frame`.
void replace_frame_ring(VisualContextSession& session, RingFrame frame);

// Records a new preview, clearing the capture context when the screen changed by more than
// half since the last saved screenshot.
void update_capture_context(VisualContextSession& session, Preview preview);

// Stops accepting and forgets every transient state; decisions in flight become stale.
void pause_visual_frame_buffer(VisualContextSession& session);
void stop_visual_session(VisualContextSession& session);
// Stops accepting but keeps what submitted decisions still need to commit.
void finish_visual_session(VisualContextSession& session);

}  // namespace quorvil::visual
