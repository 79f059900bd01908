// The frames of an imported video for its replay: ffmpeg samples one picture every 2 seconds
// into a PNG stream on a pipe, each PNG is fitted to the frame budget, hashed and previewed on a
// blocking worker, and the frames reach the replay through a channel that runs at most two
// frames ahead of it. No frame touches the disk.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/runtime.h"
#include "visual/visual_session.h"

namespace quorvil::visual_commands {

inline constexpr std::uint64_t kReplaySampleIntervalMs = 2000;
inline constexpr std::chrono::seconds kVideoDecoderLimit{30};
inline constexpr std::size_t kReplayFrameDecodeLimit = 67'108'864;
inline constexpr std::size_t kReplayPreviewDecodeLimit = 4'194'304;
inline constexpr std::string_view kCouldNotStartVideoDecoder = "Could not start video decoder";
inline constexpr std::string_view kVideoDecoderOutputUnavailable = "Video decoder output unavailable";
inline constexpr std::string_view kReplayCancelled = "Replay cancelled";
inline constexpr std::string_view kFramePreparationWorkerFailed = "Video frame preparation worker failed";
inline constexpr std::string_view kInvalidScreenshotDimensions = "Invalid screenshot dimensions";
inline constexpr std::string_view kVideoDecoderShutdownTimedOut = "Video decoder shutdown timed out";
inline constexpr std::string_view kVideoDecoderFailed = "Video decoder failed";
inline constexpr std::string_view kVideoDecoderExitedUnsuccessfully = "Video decoder exited unsuccessfully";

struct ReplayFrame {
  visual::SharedBytes png;  // a complete PNG within the frame budget
  visual::Preview preview;  // 64 × 36 RGB
  std::uint64_t media_time_ms = 0;
  std::uint64_t image_hash = 0;  // the first 8 bytes of the PNG's SHA-256, little-endian
  std::uint64_t decode_ms = 0;
  std::uint64_t prepare_ms = 0;
};

// A frame, the decoder's error text as its last message, or none at the end of the stream.
using ReplayFrameMessage = std::optional<core::Result<ReplayFrame>>;
using ReplayFrameChannel = core::Channel<ReplayFrameMessage>;

// ⌈duration ÷ 2000⌉ frames, at 0, 2000, 4000 ms...
std::uint64_t replay_frame_count(std::uint64_t duration_ms);

// ffmpeg's arguments after the program: the first real video stream, timestamps from 0, the
// last picture held 2 seconds longer, one picture every 2 seconds rounded up, `frames` PNGs.
std::vector<std::string> replay_decoder_arguments(const std::filesystem::path& video, std::uint64_t frames);

// The frame as the session takes it: over the budget it is decoded and refitted, then hashed
// and reduced to its preview.
core::Result<ReplayFrame> prepare_replay_frame(std::vector<std::uint8_t> png, std::size_t frame_budget,
                                               std::uint64_t frame_index, std::uint64_t decode_ms);

// The replay's end of the channel. Dropping it closes the channel: the decoder stops at its next
// send with "Replay cancelled" and its ffmpeg is killed.
class ReplayFrameReceiver {
 public:
  explicit ReplayFrameReceiver(std::shared_ptr<ReplayFrameChannel> channel) : m_channel(std::move(channel)) {}
  ReplayFrameReceiver(ReplayFrameReceiver&&) noexcept = default;
  ReplayFrameReceiver& operator=(ReplayFrameReceiver&&) noexcept = default;
  ~ReplayFrameReceiver();

  // The next message; none too when the decoder went away without its last one.
  core::Task<ReplayFrameMessage> next();

 private:
  std::shared_ptr<ReplayFrameChannel> m_channel;
};

// Starts the decoder task on the run time and returns at once.
ReplayFrameReceiver start_replay_frame_decoder(std::filesystem::path ffmpeg, std::filesystem::path video,
                                               std::uint64_t duration_ms, std::size_t frame_budget);

}  // namespace quorvil::visual_commands
