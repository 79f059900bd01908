#include "capture/live_encoder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "core/process.h"
#include "storage/file_system_seam.h"
#include "support/temp_dir.h"

namespace quorvil::capture {
namespace {

using namespace std::chrono_literals;

// A 440 Hz tone as mono 16-bit samples, low byte first, so one second at 16000 Hz is 32000 bytes.
std::vector<std::uint8_t> tone_pcm(double seconds, std::uint32_t rate = 16000) {
  std::vector<std::uint8_t> out;
  auto n = static_cast<std::size_t>(seconds * rate);
  for (std::size_t i = 0; i < n; ++i) {
    auto v = static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / rate));
    out.push_back(static_cast<std::uint8_t>(v & 0xff));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
  }
  return out;
}

std::filesystem::path script(const testing::TempDir& dir, const std::string& name, const std::string& body) {
  auto path = dir / name;
  testing::write_file(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// Turns a task that hangs or gives no value into an ordinary error, so a test fails with a message
// instead of blocking.
EncoderResult wait_result(const LiveEncoderHandle& encoder, std::chrono::seconds limit = 30s) {
  auto& runtime = core::Runtime::global();
  // The outer limit is one second longer, which lets the inner wait report its own timeout first.
  auto done = runtime.block_on(encoder.task().wait_for(limit), limit + 1s);
  if (!done || !*done) return core::fail("still running");
  auto value = encoder.task().take_value();
  if (!value) return core::fail("task lost");
  return *value;
}

bool is_ogg_opus(const EncoderResult& result) {
  if (!result) return false;
  std::string_view view(reinterpret_cast<const char*>(result->data()), result->size());
  // Every Ogg page starts with OggS, and the first packet of an Opus stream carries OpusHead.
  return view.substr(0, 4) == "OggS" && view.find("OpusHead") != std::string_view::npos;
}

// Every read of a file fails as a failing disk's would.
struct FailingReads : storage::FileSystemSeam {
  // Only reads are replaced; appends still reach the file, so the encoder's reading is the part
  // that fails.
  std::expected<std::size_t, std::error_code> read_at(int, std::uint64_t, std::span<std::uint8_t>) override {
    return std::unexpected(std::make_error_code(std::errc::io_error));
  }
};

class LiveEncoderTest : public ::testing::Test {
 protected:
  std::shared_ptr<KeptPcm> pcm = std::make_shared<KeptPcm>();
  CaptureLimits limits;
  std::optional<std::filesystem::path> ffmpeg = resolve_ffmpeg_binary();
};

TEST_F(LiveEncoderTest, RealFfmpegTurnsGrowingPcmIntoOggOpus) {
  ASSERT_TRUE(ffmpeg) << "ffmpeg is needed (scripts/install-deps)";
  auto first = tone_pcm(1.0);
  pcm->append(first);
  auto encoder = LiveEncoderHandle::spawn(ffmpeg, pcm, 16000, limits);
  // More audio arrives while it runs, as the processing loop appends it.
  auto more = tone_pcm(0.5);
  pcm->append(more);
  encoder->request_finish();
  auto result = wait_result(*encoder);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(is_ogg_opus(result));
  // Counted in bytes: 32000 from the first second and 16000 from the half second added later.
  EXPECT_EQ(encoder->processed(), first.size() + more.size());
}

TEST_F(LiveEncoderTest, EmptyInputStillGivesAnOggOpusFile) {
  ASSERT_TRUE(ffmpeg);
  auto encoder = LiveEncoderHandle::spawn(ffmpeg, pcm, 16000, limits);
  encoder->request_finish();
  EXPECT_TRUE(is_ogg_opus(wait_result(*encoder)));
}

TEST_F(LiveEncoderTest, ADroppedFinishSenderFinishesTheFile) {
  ASSERT_TRUE(ffmpeg);
  pcm->append(tone_pcm(0.3));
  auto [finish_tx, finish_rx] = core::make_bounded_queue<FinishSignal>(1);
  // The inputs are built by hand so that the test itself holds the sender of the finish queue and
  // can drop it.
  LiveEncoderInputs inputs;
  inputs.ffmpeg = ffmpeg;
  inputs.pcm = pcm;
  inputs.processed = std::make_shared<std::atomic<std::uint64_t>>(0);
  inputs.finish = std::move(finish_rx);
  auto task = core::JoinHandle<EncoderResult>::spawn(run_live_encoder(std::move(inputs)));
  // No signal was ever sent. The closed queue alone must end the input and still give a complete
  // file.
  finish_tx.reset();
  auto done = core::Runtime::global().block_on(task.wait_for(30s), 31s);
  ASSERT_TRUE(done && *done);
  EXPECT_TRUE(is_ogg_opus(*task.take_value()));
}

TEST_F(LiveEncoderTest, FailuresAreCodes) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    std::optional<std::filesystem::path> ffmpeg;
    std::uint32_t rate;
    std::function<void(KeptPcm&)> during;  // while the encoder runs
    bool finish;
    const char* code;
  };
  // cat takes in all the input first, so the error comes from the exit status and not from a
  // broken pipe.
  auto failing = script(dir, "fails", "cat > /dev/null; exit 1");
  // exec puts sleep in the place of the shell, so ending the child ends the sleep too and leaves
  // no process behind holding the pipes.
  auto stalled = script(dir, "stalls", "exec sleep 30");
  // Exits with success, so only the check of the output can turn this case into a failure.
  auto not_ogg = script(dir, "not-ogg", "cat > /dev/null; echo hello");
  // Changes of the kept audio's file under the running encoder, followed by more audio.
  FailingReads failing_reads;
  std::optional<storage::ScopedFileSystemSeam> seam;
  // Half a second is more than one write batch of the buffer, so it goes to the file at once.
  auto shrink = [](KeptPcm& p) {
    // 10 bytes is less than the encoder has already read, so its next read finds the file shorter
    // than it was.
    ASSERT_EQ(::truncate(p.path()->c_str(), 10), 0);
    p.append(tone_pcm(0.5));
  };
  auto unreadable = [&](KeptPcm& p) {
    // The seam has to outlive this lambda, because the encoder reads later on its own; it is kept
    // in the optional outside until the result is in.
    seam.emplace(failing_reads);
    p.append(tone_pcm(0.5));
  };
  const Case cases[] = {
      {"no ffmpeg", std::nullopt, 16000, nullptr, true, "encoder_unavailable"},
      {"rate 0", ffmpeg, 0, nullptr, true, "invalid_pcm"},
      {"missing program", dir / "absent", 16000, nullptr, true, "encoder_start_failed"},
      {"child fails", failing, 16000, nullptr, true, "encoder_failed"},
      {"output not ogg", not_ogg, 16000, nullptr, true, "encoder_failed"},
      {"file shrinks", ffmpeg, 16000, shrink, false, "pcm_changed_during_encoding"},
      {"file unreadable", ffmpeg, 16000, unreadable, false, "pcm_lock_failed"},
      {"child stops reading", stalled, 16000, nullptr, false, "encoder_write_timeout"},
  };
  // Short enough for the stalled child to hit it long before its 30 second sleep or the test's own
  // wait runs out.
  limits.encoder_write = 300ms;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto buffer = KeptPcm::create(dir / (std::string(c.name) + ".pcm")).value();
    // 40 seconds are 1280000 bytes, far more than a pipe normally holds, so a child that does not
    // read makes the write block. The cases that change the file need only a first block.
    buffer->append(tone_pcm(c.during ? 0.5 : 40.0));
    auto encoder = LiveEncoderHandle::spawn(c.ffmpeg, buffer, c.rate, limits);
    // Polls for up to 5000 sleeps of 1 ms and stops early if the task has ended, so an encoder
    // that failed at the start does not use up the full wait.
    if (c.during) {
      // Wait until the first block has been fed, then change the buffer under it.
      for (int i = 0; i < 5000 && encoder->processed() == 0 && !encoder->task().is_finished(); ++i) {
        std::this_thread::sleep_for(1ms);
      }
      c.during(*buffer);
    }
    if (c.finish) encoder->request_finish();
    auto result = wait_result(*encoder);
    // Removed before the assertions, since a failing one leaves the test at once, and after the
    // result, since the reads must keep failing until then.
    seam.reset();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.code);
  }
}

TEST(FfmpegResolutionTest, TheVariableWinsWhenItNamesAnExecutableFile) {
  testing::TempDir dir;
  auto fake = script(dir, "my-ffmpeg", "exit 0");
  ::setenv("QUORVIL_FFMPEG_BIN", fake.c_str(), 1);
  EXPECT_EQ(resolve_ffmpeg_binary(), fake);
  ::setenv("QUORVIL_FFMPEG_BIN", (dir / "absent").c_str(), 1);
  // A path that does not exist is passed over, and the search through PATH decides.
  EXPECT_EQ(resolve_ffmpeg_binary(), core::find_program("ffmpeg"));
  // Copied into a string because the pointer from getenv may become invalid once PATH is set
  // again.
  auto saved_path = std::string(std::getenv("PATH"));
  ::setenv("PATH", dir.path().c_str(), 1);
  // The directory holds only my-ffmpeg, so a search for the name ffmpeg finds nothing there.
  EXPECT_FALSE(resolve_ffmpeg_binary());
  ::setenv("PATH", saved_path.c_str(), 1);
  ::unsetenv("QUORVIL_FFMPEG_BIN");
}

TEST(FfmpegResolutionTest, TheEncodeCommandLine) {
  auto argv = build_opus_encode_command("/usr/bin/ffmpeg", 16000);
  // Options before -i describe the input, which is raw samples without a header, so format, rate
  // and channel count must be given there. Those after -i apply to the output.
  std::vector<std::string> expected = {"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-f",
                                       "s16le", "-ar", "16000", "-ac", "1", "-i", "pipe:0", "-map_metadata", "-1",
                                       "-c:a", "libopus", "-application", "voip", "-b:a", "64k", "-vbr", "on", "-f",
                                       "ogg", "pipe:1"};
  EXPECT_EQ(argv, expected);
}

}  // namespace
}  // namespace quorvil::capture
