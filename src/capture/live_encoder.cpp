/*
 * Encodes a recording to Ogg Opus while it is still growing, by running ffmpeg as a child between
 * two pipes. The feeder copies new bytes from the kept PCM into ffmpeg's input while the collector
 * spools its output; once both are done, the run waits for the exit and checks the result. The
 * handle owns this task and shares two things with it: the count of bytes fed and the queue that
 * carries the finish. Audio has to be appended before the finish is requested, since the feeder
 * closes the input at the first empty read after it.
 */
#include "capture/live_encoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <cstdlib>
#include <string_view>

#include "core/environment.h"
#include "core/file_io.h"
#include "core/process.h"
#include "core/signals.h"
#include "storage/file_system_seam.h"

namespace quorvil::capture {
namespace {

namespace asio = boost::asio;
using Descriptor = asio::posix::stream_descriptor;

// 65536 bytes are 32768 samples. The feeder's idle wait is derived from this: at 16 kHz, 65536 ×
// 500000 / 16000 = 2048000 µs, about two seconds, unless encoder_poll is longer.
constexpr std::size_t kFeedBlock = 65536;
constexpr std::chrono::milliseconds kExitPoll{5};

// A failure code leaving the feeder or the collector.
struct EncoderFailure {
  std::string code;
};

// A signature test, not a decode: the bytes must start with an Ogg page and contain the Opus
// header mark somewhere. Empty output fails on the length.
bool is_ogg_opus(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 8) return false;
  std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return view.substr(0, 4) == "OggS" && view.find("OpusHead") != std::string_view::npos;
}

// No value means success, with all audio written and the input closed. The references stay valid
// because the caller awaits this task inside the frame that owns both objects.
core::Task<std::optional<EncoderFailure>> feed(LiveEncoderInputs& in, std::shared_ptr<Descriptor> input,
                                                const std::atomic<bool>& collector_failed) {
  std::uint64_t offset = 0;
  bool finish_requested = false;
  std::vector<std::uint8_t> block;
  auto executor = co_await asio::this_coro::executor;
  while (true) {
    // The first failure of either side ends the run.
    if (collector_failed.load()) co_return EncoderFailure{"encoder_io_failed"};
    switch (in.pcm->read(offset, kFeedBlock, block)) {
      case PcmRead::Ok: break;
      case PcmRead::Changed: co_return EncoderFailure{"pcm_changed_during_encoding"};
      case PcmRead::Failed: co_return EncoderFailure{"pcm_lock_failed"};
    }
    if (!block.empty()) {
      // The timer runs on this task's strand, so cancelling the write from it is safe; it
      // owns what it touches, as it may fire after this frame is gone.
      auto timed_out = std::make_shared<bool>(false);
      asio::steady_timer deadline(executor, in.limits.encoder_write);
      deadline.async_wait([timed_out, weak = std::weak_ptr<Descriptor>(input)](boost::system::error_code ec) {
        if (ec) return;
        *timed_out = true;
        // Cancelling makes the pending write return with an error, which wakes the feeder if
        // ffmpeg has stopped reading.
        if (auto target = weak.lock()) target->cancel();
      });
      auto [ec, written] = co_await asio::async_write(*input, asio::buffer(block), asio::as_tuple(asio::use_awaitable));
      deadline.cancel();
      // Tested before ec, because a cancelled write sets ec too and would otherwise be reported as
      // encoder_io_failed.
      if (*timed_out) co_return EncoderFailure{"encoder_write_timeout"};
      if (ec) co_return EncoderFailure{"encoder_io_failed"};
      offset += written;
      // Counts what the pipe has accepted, which may be ahead of what ffmpeg has encoded.
      in.processed->store(offset);
      continue;
    }
    if (finish_requested) {
      input->close();
      co_return std::nullopt;
    }
    // A closed queue counts as a finish just like a signal, so the feeder does not wait forever on
    // a sender that is gone.
    auto signal = in.finish.try_receive();
    if (signal.item || signal.closed) {
      // The loop reads once more before closing: audio may have been appended between the last
      // empty read and this signal, and it would be lost otherwise.
      finish_requested = true;
      continue;
    }
    // Nothing new to feed: sleep until a full block of audio has been kept (the buffer grows at
    // the PCM's rate), or the finish.
    co_await in.finish.doorbell()->wait_for(std::max<std::chrono::steady_clock::duration>(
        in.limits.encoder_poll, std::chrono::microseconds(kFeedBlock * 500'000 / in.sample_rate)));
  }
}

// The output goes to an unnamed file while the recording runs, so that memory does not grow
// with the meeting; it is read back once ffmpeg has finished.
core::Task<EncoderResult> collect(std::shared_ptr<Descriptor> output, std::shared_ptr<std::atomic<bool>> failed) {
  core::UniqueFd spool = core::open_unnamed_temporary_file();
  std::uint8_t buffer[65536];
  std::uint64_t total = 0;
  // The flag is how the feeder learns of a failure here; it looks at it on each turn, before
  // reading the next block.
  auto fail = [&failed] {
    failed->store(true);
    return EncoderResult(core::fail("encoder_io_failed"));
  };
  if (spool.get() < 0) co_return fail();
  while (true) {
    auto [ec, got] = co_await output->async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
    if (got > 0) {
      if (core::write_all(spool.get(), std::string_view(reinterpret_cast<const char*>(buffer), got))) co_return fail();
      total += got;
    }
    if (ec == asio::error::eof) break;
    if (ec) co_return fail();
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(total));
  // Reads from offset 0 explicitly, as the writes above have left the file position at the end.
  auto read = storage::file_system_seam().read_at(spool.get(), 0, bytes);
  if (!read || *read != bytes.size()) co_return fail();
  co_return bytes;
}

// A duplicate of `fd` owned by a descriptor of the run time.
std::shared_ptr<Descriptor> adopt(int fd, asio::any_io_executor executor) {
  // Close-on-exec keeps the copy out of programs started later. One that inherited the write end
  // would hold ffmpeg's input open, and closing ours would no longer end it.
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return nullptr;
  return std::make_shared<Descriptor>(executor, copy);
}

}  // namespace

std::optional<std::filesystem::path> resolve_ffmpeg_binary() {
  if (const auto configured = core::environment_variable("QUORVIL_FFMPEG_BIN"); configured && !configured->empty()) {
    std::filesystem::path path(*configured);
    std::error_code ec;
    // A configured path that is missing, not a regular file or not executable is passed over
    // without an error, and the search by name decides.
    if (std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0) return path;
  }
  return core::find_program("ffmpeg");
}

std::vector<std::string> build_opus_encode_command(const std::filesystem::path& ffmpeg, std::uint32_t sample_rate) {
  // Raw PCM has no header, so format, rate and channel count must stand before -i, where ffmpeg
  // applies them to the input. -nostdin only turns off its interactive commands; the audio still
  // arrives through pipe:0.
  return {ffmpeg.string(), "-hide_banner", "-loglevel", "error", "-nostdin", "-f", "s16le",
          "-ar", std::to_string(sample_rate), "-ac", "1", "-i", "pipe:0", "-map_metadata", "-1",
          "-c:a", "libopus", "-application", "voip", "-b:a", "64k", "-vbr", "on", "-f", "ogg", "pipe:1"};
}

core::Task<EncoderResult> run_live_encoder(LiveEncoderInputs inputs) {
  // A zero rate must stop here, as the feeder divides by it to find its idle wait.
  if (inputs.sample_rate == 0) co_return core::fail("invalid_pcm");
  if (!inputs.ffmpeg) co_return core::fail("encoder_unavailable");
  // If ffmpeg exits early, writing to its pipe would otherwise raise SIGPIPE and end the whole
  // process; ignored, it becomes a write error the feeder can report.
  core::ignore_broken_pipe_signal();

  core::SpawnOptions options;
  options.argv = build_opus_encode_command(*inputs.ffmpeg, inputs.sample_rate);
  options.pipe_stdin = true;
  options.pipe_stdout = true;
  auto child = core::ChildProcess::spawn(options);
  if (!child) co_return core::fail("encoder_start_failed");
  if (child->stdin_fd() < 0) co_return core::fail("encoder_input_unavailable");

  auto executor = co_await asio::this_coro::executor;
  auto input = adopt(child->stdin_fd(), executor);
  auto output = adopt(child->stdout_fd(), executor);
  // Only the duplicates stay open, so closing ours ends ffmpeg's input.
  child->close_stdin();
  if (!input) co_return core::fail("encoder_input_unavailable");
  if (!output) co_return core::fail("encoder_io_failed");

  // The collector runs beside the feeder so that ffmpeg never blocks on a full output pipe.
  auto collector_failed = std::make_shared<std::atomic<bool>>(false);
  auto collector = core::JoinHandle<EncoderResult>::spawn(collect(output, collector_failed));
  auto fed = co_await feed(inputs, input, *collector_failed);
  // A value here is a failure. The collector is aborted first and given a bounded time to end,
  // then the child is terminated without grace, and the feeder's code is the one returned.
  if (fed) {
    collector.abort();
    co_await collector.wait_for(inputs.limits.abort_grace);
    child->terminate(std::chrono::milliseconds(0));
    co_return core::fail(std::move(fed->code));
  }
  co_await collector.wait();
  auto collected = collector.take_value();
  if (!collected) co_return core::fail("encoder_io_failed");
  auto bytes = QV_CO_TRY(std::move(*collected));

  // The child closed its output; it exits right after.
  auto give_up = MonoClock::now() + inputs.limits.encoder_write;
  // End of output comes shortly before the exit, so the status is polled up to a deadline. A child
  // still running then counts as failed, even if its output looks complete.
  std::optional<core::ExitStatus> status;
  while (!(status = child->try_wait()) && MonoClock::now() < give_up) co_await core::sleep_for(kExitPoll);
  if (!status || !status->success() || !is_ogg_opus(bytes)) {
    co_return core::fail("encoder_failed");
  }
  co_return std::move(bytes);
}

std::unique_ptr<LiveEncoderHandle> LiveEncoderHandle::spawn(std::optional<std::filesystem::path> ffmpeg,
                                                            std::shared_ptr<KeptPcm> pcm, std::uint32_t sample_rate,
                                                            const CaptureLimits& limits) {
  auto handle = std::unique_ptr<LiveEncoderHandle>(new LiveEncoderHandle());
  auto [finish_tx, finish_rx] = core::make_bounded_queue<FinishSignal>(1);
  // Shared ownership lets the handle read the count while the task runs and keeps it valid
  // whichever of them ends first.
  handle->m_processed = std::make_shared<std::atomic<std::uint64_t>>(0);
  handle->m_finish = std::move(finish_tx);
  LiveEncoderInputs inputs;
  inputs.ffmpeg = std::move(ffmpeg);
  inputs.pcm = std::move(pcm);
  inputs.processed = handle->m_processed;
  inputs.finish = std::move(finish_rx);
  inputs.sample_rate = sample_rate;
  inputs.limits = limits;
  handle->m_task = core::JoinHandle<EncoderResult>::spawn(run_live_encoder(std::move(inputs)));
  return handle;
}

// Dropping the handle gives up the encoding; a result is not waited for.
LiveEncoderHandle::~LiveEncoderHandle() { m_task.abort(); }

// The result of the send is ignored because the feeder also takes a closed queue as the finish.
void LiveEncoderHandle::request_finish() {
  (void)m_finish.try_send(FinishSignal{});
  m_finish.reset();
}

}  // namespace quorvil::capture
