/*
 * Runs ffmpeg on a video and turns its PNG stream into prepared frames for a replay. A spawned
 * task reads one PNG at a time and prepares it on a blocking worker, then sends it through a
 * bounded channel, so a slow reader holds the decoder back. The task ends with one last message,
 * an empty one for success or an error, unless the reader has closed the channel. Frame order and
 * media times follow from the loop index alone, so reads must stay strictly one after another.
 */
#include "visual_commands/replay_frames.h"

#include <boost/asio/redirect_error.hpp>

#include "core/png_codec.h"
#include "core/process.h"
#include "core/screenshot_images.h"
#include "core/sha256.h"
#include "visual_commands/replay_png_stream.h"

namespace quorvil::visual_commands {
namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t whole_ms_since(Clock::time_point start) {
  const auto elapsed = Clock::now() - start;
  // A negative count cast to unsigned would turn into a huge duration, so it is reported as 0.
  if (elapsed.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

std::uint64_t little_endian_hash(const std::vector<std::uint8_t>& png) {
  const auto digest = core::sha256(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
  std::uint64_t hash = 0;
  // Going from byte 7 down to byte 0 leaves byte 0 lowest: a digest starting 01 02 and then six
  // zero bytes gives 0x0201, which is 513.
  for (int i = 7; i >= 0; --i) hash = (hash << 8) | digest[static_cast<std::size_t>(i)];
  return hash;
}

// Sends one message, waiting for room; false when the replay has gone away.
core::Task<bool> send_message(ReplayFrameChannel& channel, ReplayFrameMessage message) {
  boost::system::error_code failed;
  // redirect_error puts a closed channel into `failed` instead of throwing, which lets the caller
  // treat it as a normal cancel.
  co_await channel.async_send(boost::system::error_code{}, std::move(message),
                              boost::asio::redirect_error(boost::asio::use_awaitable, failed));
  co_return !failed;
}

// The frames themselves; an error text ends them. The process is killed when it is dropped.
core::Task<core::Status> stream_frames(core::ChildProcess& ffmpeg, std::uint64_t frames, std::size_t frame_budget,
                                       ReplayFrameChannel& channel) {
  auto& runtime = core::Runtime::global();
  for (std::uint64_t index = 0; index < frames; ++index) {
    const auto started = Clock::now();
    // Each frame gets its own 30 seconds, counted from the top of the loop. The wait for room in
    // the channel comes before the next start, so a slow replay does not use up the decoder's
    // time.
    auto read = [fd = ffmpeg.stdout_fd(), deadline = started + kVideoDecoderLimit] { return read_stream_png(fd, deadline); };
    auto png = co_await runtime.run_blocking(std::move(read));
    if (!png) co_return std::unexpected(std::move(png).error());
    const std::uint64_t decode_ms = whole_ms_since(started);
    auto prepare = [png = std::move(*png), frame_budget, index, decode_ms]() mutable {
      return prepare_replay_frame(std::move(png), frame_budget, index, decode_ms);
    };
    // Needs some value before the try block; the failure text stands until the worker's result
    // replaces it.
    core::Result<ReplayFrame> frame = core::fail(std::string(kFramePreparationWorkerFailed));
    try {
      frame = co_await runtime.run_blocking(std::move(prepare));
    } catch (const std::exception&) {
      // An exception from the worker becomes an ordinary error here, so the reader still gets a
      // last message instead of a stream that just stops.
      co_return core::fail(std::string(kFramePreparationWorkerFailed));
    }
    if (!frame) co_return std::unexpected(std::move(frame).error());
    const bool sent = co_await send_message(channel, std::move(frame));
    // A failed send means the reader closed the channel; read_video_frames recognises this exact
    // text and then sends nothing more.
    if (!sent) co_return core::fail(std::string(kReplayCancelled));
  }
  // All frames are already delivered at this point, yet a bad exit still turns the end of the
  // stream into an error. The three checks tell apart a failed wait, a process still running after
  // the limit and an unsuccessful exit status.
  auto wait = [&ffmpeg] { return ffmpeg.check_exit_within(kVideoDecoderLimit); };
  const auto exited = co_await runtime.run_blocking(std::move(wait));
  if (!exited) co_return core::fail(std::string(kVideoDecoderFailed));
  if (!*exited) co_return core::fail(std::string(kVideoDecoderShutdownTimedOut));
  if (!(*exited)->success()) co_return core::fail(std::string(kVideoDecoderExitedUnsuccessfully));
  co_return core::ok();
}

// The paths and the channel are taken by value because the task outlives the call that spawned it.
core::Task<void> read_video_frames(std::filesystem::path ffmpeg, std::filesystem::path video, std::uint64_t duration_ms,
                                   std::size_t frame_budget, std::shared_ptr<ReplayFrameChannel> channel) {
  // The same count goes into ffmpeg's arguments and into the read loop, so the loop expects as
  // many PNGs as ffmpeg is told to write at most.
  const std::uint64_t frames = replay_frame_count(duration_ms);
  core::SpawnOptions options;
  options.argv = replay_decoder_arguments(video, frames);
  options.argv.insert(options.argv.begin(), ffmpeg.string());
  options.pipe_stdout = true;
  options.null_stdio = true;
  // An optional, so that the process can be dropped ahead of the last message and not only when
  // the coroutine ends.
  std::optional<core::ChildProcess> child;
  core::Status streamed = core::ok();
  if (auto spawned = core::ChildProcess::spawn(options); !spawned) {
    streamed = core::fail(std::string(kCouldNotStartVideoDecoder));
  } else if (child.emplace(std::move(*spawned)); child->stdout_fd() < 0) {
    streamed = core::fail(std::string(kVideoDecoderOutputUnavailable));
  } else {
    streamed = co_await stream_frames(*child, frames, frame_budget, *channel);
  }
  // On an error ffmpeg is killed before the last message waits for room.
  child.reset();
  if (!streamed) {
    // Nobody is left to receive a message after a cancel, so the task just ends.
    if (streamed.error().message == kReplayCancelled) co_return;
    co_await send_message(*channel, core::Result<ReplayFrame>(std::unexpected(std::move(streamed).error())));
    co_return;
  }
  co_await send_message(*channel, std::nullopt);
}

}  // namespace

std::uint64_t replay_frame_count(std::uint64_t duration_ms) {
  // Rounds up without adding to the duration first, so a value near the 64-bit maximum cannot
  // wrap: 5000 ms gives 2 + 1 = 3 frames, 4000 ms gives 2 and 0 ms gives none.
  return duration_ms / kReplaySampleIntervalMs + (duration_ms % kReplaySampleIntervalMs != 0 ? 1 : 0);
}

std::vector<std::string> replay_decoder_arguments(const std::filesystem::path& video, std::uint64_t frames) {
  return {"-hide_banner", "-loglevel", "error", "-nostdin", "-i", video.string(), "-map", "0:V:0", "-an", "-sn", "-vf",
          "setpts=PTS-STARTPTS,tpad=stop_mode=clone:stop_duration=2,fps=1/2:start_time=0:round=up", "-frames:v",
          std::to_string(frames), "-c:v", "png", "-threads", "1", "-f", "image2pipe", "pipe:1"};
}

core::Result<ReplayFrame> prepare_replay_frame(std::vector<std::uint8_t> png, std::size_t frame_budget,
                                               std::uint64_t frame_index, std::uint64_t decode_ms) {
  const auto started = Clock::now();
  // A PNG within the budget keeps its bytes as ffmpeg wrote them; only a larger one is decoded and
  // encoded again.
  if (png.size() > frame_budget) {
    auto image = QV_TRY(core::decode_png_rgb(png, kReplayFrameDecodeLimit));
    // The encoder gets only a buffer of exactly three bytes per pixel. Starting the product as
    // size_t keeps it from being computed in a narrower type.
    if (image.pixels.size() != std::size_t{image.width} * image.height * 3) {
      return core::fail(std::string(kInvalidScreenshotDimensions));
    }
    png = QV_TRY(core::encode_rgb_png_within_budget(image, frame_budget));
  }
  ReplayFrame frame;
  // Hashed after any refit, so the hash matches the bytes that are handed on, not ffmpeg's
  // original picture.
  frame.image_hash = little_endian_hash(png);
  // Decodes the final bytes again under the smaller preview limit, so a frame that fits the budget
  // can still fail here.
  const auto decoded = QV_TRY(core::decode_png_rgb(png, kReplayPreviewDecodeLimit));
  frame.preview = core::resize_rgb(decoded, visual::kPreviewWidth, visual::kPreviewHeight).pixels;
  frame.png = std::make_shared<const std::vector<std::uint8_t>>(std::move(png));
  // Derived from the position, not read from the video: index 3 is 6000 ms.
  frame.media_time_ms = frame_index * kReplaySampleIntervalMs;
  frame.decode_ms = decode_ms;
  frame.prepare_ms = whole_ms_since(started);
  return frame;
}

ReplayFrameReceiver::~ReplayFrameReceiver() {
  // A moved-from receiver holds no channel, so the pointer is checked before closing.
  if (m_channel) m_channel->close();
}

core::Task<ReplayFrameMessage> ReplayFrameReceiver::next() {
  boost::system::error_code failed;
  auto message = co_await m_channel->async_receive(boost::asio::redirect_error(boost::asio::use_awaitable, failed));
  // A closed or failed channel looks the same to the caller as the regular end of the stream.
  if (failed) co_return std::nullopt;
  co_return message;
}

ReplayFrameReceiver start_replay_frame_decoder(std::filesystem::path ffmpeg, std::filesystem::path video,
                                               std::uint64_t duration_ms, std::size_t frame_budget) {
  auto& runtime = core::Runtime::global();
  // One message in the channel and one waiting to be sent: the decoder runs two frames ahead.
  auto channel = std::make_shared<ReplayFrameChannel>(runtime.executor(), 1);
  runtime.spawn(read_video_frames(std::move(ffmpeg), std::move(video), duration_ms, frame_budget, channel));
  return ReplayFrameReceiver(std::move(channel));
}

}  // namespace quorvil::visual_commands
