// The replay's frame decoder: real ffmpeg over short generated videos for the frame count, the
// held last picture and the stop of ffmpeg when the replay goes away; a script in ffmpeg's place
// that writes prepared bytes for the broken streams; the frame budget in process.
#include "visual_commands/replay_frames.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "core/png_codec.h"
#include "core/process.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

namespace quorvil::visual_commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Frames that arrived before an error stay in the list, so a test can check both how many got
// through and how the stream ended.
struct Drained {
  std::vector<ReplayFrame> frames;
  std::optional<std::string> error;  // the last message's text; none for a clean end
};

// Takes messages until the first of two ends: an empty message closes the stream cleanly, and one
// holding an error stops the loop with its text. The receiver is taken by value, so it lives as
// long as this coroutine.
core::Task<Drained> drain(ReplayFrameReceiver receiver) {
  Drained drained;
  for (;;) {
    auto message = co_await receiver.next();
    if (!message) co_return drained;
    if (!*message) {
      drained.error = message->error().message;
      co_return drained;
    }
    drained.frames.push_back(std::move(**message));
  }
}

// The default budget of 4 MiB is far above the size of these small test pictures, so refitting
// plays no part unless a test passes its own budget.
Drained decode(const fs::path& ffmpeg, const fs::path& video, std::uint64_t duration_ms,
               std::size_t budget = 4'194'304) {
  return testing::run(drain(start_replay_frame_decoder(ffmpeg, video, duration_ms, budget)), 60s);
}

// 8 x 6 pixels of one shade, 144 bytes of RGB before encoding.
std::vector<std::uint8_t> small_png(std::uint8_t shade) {
  core::RgbImage image{std::vector<std::uint8_t>(8 * 6 * 3, shade), 8, 6};
  return *core::encode_png_rgb(image);
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The generated videos are shared by the suite because each costs an ffmpeg run; `own` is new for
// each test, so one test's script never meets another's.
class ReplayFramesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new testing::TempDir();
    make_video("two.mp4", 2);
    make_video("five.mp4", 5);
  }
  static void TearDownTestSuite() { delete dir; }

  static void make_video(const std::string& name, int seconds) {
    // At 10 pictures a second, 2 seconds give 20 pictures. 96x54 has the 16:9 shape of the 64x36
    // preview checked below.
    auto ran = core::run_process({.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                           "testsrc=size=96x54:rate=10", "-t", std::to_string(seconds), "-pix_fmt",
                                           "yuv420p", (dir->path() / name).string()}},
                                 60s);
    ASSERT_TRUE(ran && ran->status.success()) << (ran ? ran->err : ran.error().message);
  }

  // A program in ffmpeg's place that writes `stream` and exits with `code`.
  fs::path fake_ffmpeg(const std::string& stream, int code = 0) {
    const auto bytes = own / "stream.bin";
    testing::write_file(bytes, stream);
    const auto script = own / "ffmpeg";
    // The script ignores its arguments, so the video path given with it need not exist. The exit
    // code comes after all bytes are written.
    testing::write_file(script, "#!/bin/sh\ncat '" + bytes.string() + "'\nexit " + std::to_string(code) + "\n");
    fs::permissions(script, fs::perms::owner_all);
    return script;
  }

  static inline testing::TempDir* dir = nullptr;
  testing::TempDir own;
};

TEST_F(ReplayFramesTest, OneFrameEveryTwoSecondsRoundedUpWithTheLastPictureHeld) {
  struct Case {
    const char* video;
    std::uint64_t duration_ms;
    std::size_t frames;
  };
  // One frame per started 2,000 ms: 2000 gives 1, 2001 gives 2, and 5000 / 2000 = 2.5 gives 3. The
  // second frame of the 2001 case is due at 2,000 ms, where the two-second video has no new
  // picture, so the last one is held.
  const Case cases[] = {{"two.mp4", 1, 1}, {"two.mp4", 2000, 1}, {"two.mp4", 2001, 2}, {"five.mp4", 5000, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.video) + " " + std::to_string(c.duration_ms));
    const auto drained = decode("ffmpeg", dir->path() / c.video, c.duration_ms);
    ASSERT_EQ(drained.error, std::nullopt);
    ASSERT_EQ(drained.frames.size(), c.frames);
    for (std::size_t i = 0; i < drained.frames.size(); ++i) {
      const auto& frame = drained.frames[i];
      EXPECT_EQ(frame.media_time_ms, i * 2000);
      EXPECT_EQ(frame.preview.size(), 64u * 36u * 3u);
      ASSERT_GE(frame.png->size(), 8u);
      EXPECT_EQ((*frame.png)[1], 'P');
    }
  }
}

TEST_F(ReplayFramesTest, BrokenStreamsEndWithTheirTexts) {
  const std::string png = text_of(small_png(40));
  std::string long_end = png;
  // The final 12 bytes of a PNG are the IEND chunk: length, type and checksum, 4 bytes each. This
  // overwrites the length, and must come before the append because the offset counts from the end.
  // The explicit size 4 keeps the leading zero bytes, which would otherwise end the literal.
  long_end.replace(long_end.size() - 12, 4, std::string("\0\0\0\4", 4));
  // Supplies the 4 bytes that the new length promises, so the stream fails on the length itself
  // and not on being too short.
  long_end += std::string(4, '\0');
  struct Case {
    std::string name;
    std::string stream;
    std::uint64_t duration_ms;
    int exit_code;
    std::size_t frames;
    std::optional<std::string> error;
  };
  // The header cut keeps the signature (8), the whole IHDR chunk (8 + 13 + 4) and 3 of the next
  // chunk's 8 header bytes. The data cut drops IEND's 12 bytes and 8 more from the chunk before
  // it. A duration of 4000 asks for two frames and 2000 for one, which is why the same single
  // picture is too few in one case and a second picture goes unread in another.
  const Case cases[] = {
      {"no output", "", 2000, 0, 0, "Video frame stream ended before PNG header"},
      {"not a PNG", "GIF89a...." + png, 2000, 0, 0, "Invalid video frame PNG header"},
      {"IEND of length 4", long_end, 2000, 0, 0, "Invalid PNG end chunk"},
      {"cut in a chunk header", png.substr(0, 8 + 8 + 13 + 4 + 3), 2000, 0, 0, "Truncated video frame chunk"},
      {"cut in chunk data", png.substr(0, png.size() - 20), 2000, 0, 0, "Truncated video frame data"},
      {"second frame missing", png, 4000, 0, 1, "Video frame stream ended before PNG header"},
      {"extra frame left unread", png + png, 2000, 0, 1, std::nullopt},
      {"unsuccessful exit", png, 2000, 1, 1, "Video decoder exited unsuccessfully"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto drained = decode(fake_ffmpeg(c.stream, c.exit_code), "video.mp4", c.duration_ms);
    EXPECT_EQ(drained.frames.size(), c.frames);
    EXPECT_EQ(drained.error, c.error);
  }
  // A program that cannot start is reported through the receiver, as its first message.
  const auto missing = decode(own / "no-such-ffmpeg", "video.mp4", 2000);
  EXPECT_EQ(missing.error, std::optional<std::string>("Could not start video decoder"));
}

TEST_F(ReplayFramesTest, AFrameOverTheBudgetIsRefittedAndOneAtItIsKept) {
  const auto png = small_png(90);
  // The budget is inclusive: a picture of exactly that size passes through byte for byte. Index 3
  // gives the media time 3 x 2000 = 6000.
  auto kept = prepare_replay_frame(png, png.size(), 3, 7);
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(*kept->png, png);
  EXPECT_EQ(kept->media_time_ms, 6000u);
  EXPECT_EQ(kept->decode_ms, 7u);
  auto refitted = prepare_replay_frame(png, png.size() - 1, 0, 0);
  ASSERT_TRUE(refitted) << refitted.error().message;
  EXPECT_LT(refitted->png->size(), png.size());
  EXPECT_NE(refitted->image_hash, kept->image_hash);
  // The budget of 10 forces a refit, which has to decode the picture, and the cut data makes that
  // fail.
  auto broken = prepare_replay_frame(std::vector<std::uint8_t>(png.begin(), png.end() - 20), 10, 0, 0);
  EXPECT_FALSE(broken);
}

TEST_F(ReplayFramesTest, DroppingTheReceiverKillsFfmpeg) {
  const auto pid_file = own / "pid";
  const auto script = own / "ffmpeg";
  // An endless stream of large pictures: only the kill ends this ffmpeg.
  testing::write_file(script, "#!/bin/sh\necho $$ > '" + pid_file.string() +
                                  "'\nexec ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=640x360:rate=10 "
                                  "-c:v png -f image2pipe pipe:1\n");
  fs::permissions(script, fs::perms::owner_all);
  // The receiver is this coroutine's parameter, so it is destroyed once the first message has been
  // taken, with most of the 30 frames of a 60,000 ms replay still to come.
  auto first_frame = [](ReplayFrameReceiver receiver) -> core::Task<bool> {
    auto message = co_await receiver.next();
    co_return message && *message;
  };
  EXPECT_TRUE(testing::run(first_frame(start_replay_frame_decoder(script, "video.mp4", 60'000, 4'194'304)), 60s));
  // The script writes its process id before `exec`, which keeps that id for ffmpeg, so the file is
  // complete by the time a frame has arrived.
  const pid_t pid = std::stoi(testing::read_file(pid_file));
  // The process may outlive the receiver briefly, so its end is polled for. Signal 0 delivers
  // nothing and only asks whether the id exists; it also succeeds for a child that has ended but
  // has not been waited for.
  const auto limit = std::chrono::steady_clock::now() + 60s;
  while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(20ms);
  // Called afresh so that errno belongs to this call; ESRCH means that no such process is left.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace quorvil::visual_commands
