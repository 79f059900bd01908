// The live Ogg/Opus encoder of a recording: one ffmpeg child fed with the kept PCM while
// the recording runs, so that the finish has the compact file at once. It never changes
// the PCM buffer; every failure is a short code and no partial file.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_limits.h"
#include "capture/shared_state.h"
#include "core/bounded_queue.h"
#include "core/error.h"
#include "core/join_handle.h"

namespace quorvil::capture {

// The Ogg/Opus bytes, or one of: "invalid_pcm", "encoder_unavailable", "encoder_start_failed",
// "encoder_input_unavailable", "pcm_lock_failed", "pcm_changed_during_encoding",
// "encoder_write_timeout", "encoder_io_failed", "encoder_failed".
using EncoderResult = core::Result<std::vector<std::uint8_t>>;

// QUORVIL_FFMPEG_BIN when it names an executable file, else ffmpeg on PATH; nullopt: none.
std::optional<std::filesystem::path> resolve_ffmpeg_binary();

// 16-bit LE mono PCM at `sample_rate` on standard input, Ogg/Opus (voip, 64 kbit/s, VBR)
// without metadata on standard output.
std::vector<std::string> build_opus_encode_command(const std::filesystem::path& ffmpeg, std::uint32_t sample_rate);

struct FinishSignal {};

struct LiveEncoderInputs {
  std::optional<std::filesystem::path> ffmpeg;
  std::shared_ptr<KeptPcm> pcm;
  // How many PCM bytes have been handed to ffmpeg.
  std::shared_ptr<std::atomic<std::uint64_t>> processed;
  // Sent, or its sender dropped: feed the rest, then close the input.
  core::QueueReceiver<FinishSignal> finish;
  std::uint32_t sample_rate = 16000;
  CaptureLimits limits;
};

core::Task<EncoderResult> run_live_encoder(LiveEncoderInputs inputs);

// The running encoder of a capture. Dropping it aborts the task.
class LiveEncoderHandle {
 public:
  static std::unique_ptr<LiveEncoderHandle> spawn(std::optional<std::filesystem::path> ffmpeg,
                                                  std::shared_ptr<KeptPcm> pcm, std::uint32_t sample_rate,
                                                  const CaptureLimits& limits);
  ~LiveEncoderHandle();

  // Asks the encoder to flush what is left and complete the file.
  void request_finish();
  const core::JoinHandle<EncoderResult>& task() const { return m_task; }
  std::uint64_t processed() const { return m_processed->load(); }

 private:
  core::JoinHandle<EncoderResult> m_task;
  core::QueueSender<FinishSignal> m_finish;
  std::shared_ptr<std::atomic<std::uint64_t>> m_processed;
};

}  // namespace quorvil::capture
