/*
 * Builds a small known sound in memory, writes it out as a WAV file and sends it through two
 * ffmpeg runs, to FLAC and then to raw samples. owned_audio_samples is computed afresh for the
 * file and for the final comparison, so it must give the same bytes on every call.
 */
#include "selfcheck/runtime_audio.h"

#include <fcntl.h>

#include <cstdint>

#include "core/file_io.h"
#include "core/json.h"
#include "selfcheck/check_code.h"
#include "selfcheck/owned_child.h"

namespace quorvil::selfcheck {
namespace fs = std::filesystem;
namespace {

constexpr std::uint32_t kRuntimeSampleRate = 16000;
constexpr std::size_t kSamples = 8000;
constexpr std::chrono::seconds kConversionLimit{15};

// Low byte first whatever the host's byte order: 0x1234 is written as 34 12.
void put_u16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xff));
  out.push_back(static_cast<char>(value >> 8));
}

void put_u32(std::string& out, std::uint32_t value) {
  put_u16(out, static_cast<std::uint16_t>(value & 0xffff));
  put_u16(out, static_cast<std::uint16_t>(value >> 16));
}

// An empty result means success, otherwise it holds the failure code. The arguments name their
// files relative to the root, so the child has to run there.
core::Task<std::optional<std::string_view>> run_ffmpeg(const fs::path& root, const std::string& ffmpeg,
                                                       std::vector<std::string> arguments) {
  auto command = owned_command(ffmpeg, root);
  for (auto& argument : arguments) command.spawn.argv.push_back(std::move(argument));
  co_return co_await run_owned_child(std::move(command), kConversionLimit);
}

}  // namespace

std::string owned_audio_samples() {
  std::string samples;
  samples.reserve(2 * kSamples);
  for (std::size_t i = 0; i < kSamples; ++i) {
    // Climbs from -15000 to 14700 and starts over every 100 samples, well inside 16 bits. The
    // first value, -15000, becomes 0xC568 and is stored as 68 C5.
    const int value = -15000 + 300 * static_cast<int>(i % 100);
    put_u16(samples, static_cast<std::uint16_t>(static_cast<std::int16_t>(value)));
  }
  return samples;
}

std::string owned_wav_bytes() {
  const std::string samples = owned_audio_samples();
  std::string wav = "RIFF";
  // The RIFF size leaves out the first 8 of the 44 header bytes: 36 + 16,000 gives 16,036 for a
  // file of 16,044 bytes.
  put_u32(wav, static_cast<std::uint32_t>(36 + samples.size()));
  wav += "WAVEfmt ";
  put_u32(wav, 16);
  // Format 1 is plain PCM, followed by one channel, the sample rate, 32,000 bytes per second, 2
  // bytes per frame and 16 bits per sample.
  put_u16(wav, 1);
  put_u16(wav, 1);
  put_u32(wav, kRuntimeSampleRate);
  put_u32(wav, 2 * kRuntimeSampleRate);
  put_u16(wav, 2);
  put_u16(wav, 16);
  wav += "data";
  put_u32(wav, static_cast<std::uint32_t>(samples.size()));
  return wav + samples;
}

core::Task<core::Status> check_ffmpeg_roundtrip(const fs::path& root, const std::string& ffmpeg,
                                                RuntimeReport& report) {
  {
    // O_EXCL makes a leftover owned.wav an error, so the root must be fresh for each run.
    core::UniqueFd wav(core::open_retrying(root / "owned.wav", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    // Closed by hand so that an error reported only at close also fails the fixture, before ffmpeg
    // opens the file.
    if (wav.get() < 0 || core::write_all(wav.get(), owned_wav_bytes()) || wav.close()) {
      co_return check_failure("audio_fixture_failed");
    }
  }
  // Named first: a braced list inside a co_await expression is copied bytewise by GCC 12.
  std::vector<std::string> to_flac = {"-nostdin", "-v", "error", "-i", "owned.wav", "owned.flac"};
  auto encoded = co_await run_ffmpeg(root, ffmpeg, std::move(to_flac));
  if (encoded) co_return check_failure(*encoded);
  std::vector<std::string> to_pcm = {"-nostdin", "-v",     "error",     "-i",       "owned.flac",
                                     "-f",       "s16le",  "-acodec",   "pcm_s16le", "owned.pcm"};
  auto decoded = co_await run_ffmpeg(root, ffmpeg, std::move(to_pcm));
  if (decoded) co_return check_failure(*decoded);
  auto pcm = core::read_text_file(root / "owned.pcm");
  // Exact equality is a fair demand because FLAC is lossless and s16le output has no header.
  if (!pcm || *pcm != owned_audio_samples()) co_return check_failure("ffmpeg_roundtrip_failed");
  report.ffmpeg_roundtrip_matches = true;
  co_return core::ok();
}

}  // namespace quorvil::selfcheck
