// The small rules of an import and the media probe: accepted extensions, the names taken from
// the path, the duration on ffmpeg's line, the probe of real files made with ffmpeg (a video
// against audio with a cover picture), and the records the import writes into session.json.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/process.h"
#include "recording_import/import_record.h"
#include "recording_import/import_support.h"
#include "recording_import/media_probe.h"
#include "sessions/session_creation.h"
#include "storage/import_mark.h"
#include "storage/session_record.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

namespace quorvil::recording_import {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An unsupported extension gives an empty result rather than a general type, so aac and mov are
// refused although both are common media formats.
TEST(ImportFormats, ExtensionsAreComparedInLowerCaseAndOthersRefused) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"mp3", "audio/mpeg"}, {"MP3", "audio/mpeg"}, {"mp4", "audio/mp4"}, {"m4a", "audio/mp4"},
      {"wav", "audio/wav"},  {"ogg", "audio/ogg"},  {"oga", "audio/ogg"}, {"WebM", "audio/webm"},
      {"flac", "audio/flac"}, {"aac", std::nullopt}, {"mov", std::nullopt}, {"", std::nullopt}};
  for (const auto& [extension, type] : cases) {
    const auto found = audio_media_type(extension);
    EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, type) << extension;
  }
}

// The extension is lowered for comparison, while the display name keeps the case of the file, as
// talk.MP3 shows. A name without a dot is its own base name.
TEST(ImportNames, ComeFromTheLastComponentWithFallbacks) {
  const auto talk = import_names("/home/me/Talks/talk.MP3");
  EXPECT_EQ(talk.extension, "mp3");
  EXPECT_EQ(talk.display_name, "talk.MP3");
  EXPECT_EQ(talk.base_name, "talk");
  const auto bare = import_names("/home/me/notes");
  EXPECT_EQ(bare.extension, "");
  EXPECT_EQ(bare.base_name, "notes");
  // The path ends in a slash and so has no last component. The two fallbacks differ: one stands in
  // for the file name, the other for the meeting's name.
  const auto folder = import_names("/home/me/");
  EXPECT_EQ(folder.display_name, "recording");
  EXPECT_EQ(folder.base_name, "Imported Recording");
  for (const char* name : {"", ".", "..", "a/b"}) EXPECT_FALSE(is_plain_file_name(name)) << name;
  EXPECT_TRUE(is_plain_file_name("talk.MP3"));
}

TEST(MediaDuration, IsReadFromTheDurationLineOfFfmpeg) {
  // Milliseconds are rounded: 3600.0004 s gives 3600000, and 1.2345 s is 1234.5 ms and gives 1235.
  // A plus sign may precede the hours, but digits must follow it. Minutes and seconds stop at 59,
  // a zero length counts as none, the line has exactly two leading spaces, and the next field must
  // be start or bitrate. The last row has so many hours that the milliseconds do not fit into 64
  // bits, and it gives no duration instead of a wrapped one.
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
      {"Input #0\n  Duration: 00:01:02.50, start: 0.000000, bitrate: 32 kb/s\n", 62500},
      {"  Duration: 01:00:00.0004, bitrate: 8 kb/s\n", 3600000},
      {"  Duration: +00:00:01.2345, start: 0\n", 1235},
      {"Stream #0:0: Audio: mp3\n", std::nullopt},
      {"  Duration: N/A, start: 0.000000, bitrate: N/A\n", std::nullopt},
      {"  Duration: 00:61:00.00, start: 0.0\n", std::nullopt},
      {"  Duration: 00:00:60.00, start: 0.0\n", std::nullopt},
      {"  Duration: 00:00:00.00, start: 0.0\n", std::nullopt},
      {"  Duration: 00:00:05.00, other: 1\n", std::nullopt},
      {"  Duration: +:00:05.00, start: 0\n", std::nullopt},
      {"    Duration: 00:00:05.00, start: 0\n", std::nullopt},
      {"  Duration: 99999999999999999:00:00.00, start: 0\n", std::nullopt}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_media_duration_ms(text), expected) << text;
}

TEST(VideoProbeText, CountsOnlyRealVideoAndTruncatesWithinADay) {
  const std::string video = "Stream #0:0: Video: h264, 64x48\n";
  // This parser cuts off where the import's duration rounds: 3.0009 s gives 3000. A day is the
  // inclusive limit, so 24:00:00.00 gives 86400000 and a hundredth more gives nothing. A valid
  // duration is not enough either; there must be a video stream that is not an attached picture.
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
      {"  Duration: 00:00:03.0009, start: 0.0\n" + video, 3000},
      {"  Duration: 24:00:00.00, start: 0\n" + video, 86400000},
      {"  Duration: 24:00:00.01, start: 0\n" + video, std::nullopt},
      {"  Duration: 00:01:60.00, start: 0\n" + video, std::nullopt},
      {"  Duration: 00:00:00.00, start: 0\n" + video, std::nullopt},
      {"  Duration: N/A, bitrate: N/A\n" + video, std::nullopt},
      {"  Duration: 00:00:03.00, start: 0\nStream #0:1: Video: png (attached pic)\n", std::nullopt},
      {"  Duration: 00:00:03.00, start: 0\nStream #0:0: Audio: mp3\n", std::nullopt}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_video_duration_ms(text), expected) << text;
}

// Media made at test time with ffmpeg and espeak-ng.
class MediaProbeTest : public ::testing::Test {
 protected:
  // Runs ffmpeg with -y, so that it cannot stop to ask about an existing file, and with errors
  // alone on stderr, which the assertion prints.
  void make(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto ran = core::run_process({.argv = argv}, 60s);
    ASSERT_TRUE(ran && ran->status.success()) << (ran ? ran->err : ran.error().message);
  }
  testing::TempDir dir;
};

TEST_F(MediaProbeTest, AVideoHasItsDurationAndAudioWithCoverArtHasNone) {
  const auto video = dir / "clip.mp4";
  make({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5", "-t", "3", video.string()});
  const auto cover = dir / "cover.png";
  make({"-f", "lavfi", "-i", "color=c=red:s=32x32", "-frames:v", "1", cover.string()});
  const auto song = dir / "song.mp3";
  // Both inputs are mapped into the MP3, and attached_pic marks the PNG as a cover. Without that
  // mark ffmpeg would list it as an ordinary video stream, and the probe could not tell the song
  // from a clip.
  make({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-i", cover.string(), "-map", "0", "-map", "1", "-c:a",
        "libmp3lame", "-c:v", "png", "-disposition:v", "attached_pic", song.string()});

  auto clip = testing::run(probe_video_duration(video));
  ASSERT_TRUE(clip) << clip.error().message;
  EXPECT_EQ(*clip, std::optional<std::uint64_t>(3000));
  auto cover_art = testing::run(probe_video_duration(song));
  ASSERT_TRUE(cover_art) << cover_art.error().message;
  // The result has two levels: the outer one says whether the probe ran, the inner one whether
  // there is a video. Here the first holds and the second is empty.
  EXPECT_EQ(*cover_art, std::nullopt);
  // A file ffmpeg cannot read has no duration; the probe itself did not fail.
  std::ofstream(dir / "junk.mp4") << "not media";
  const std::vector<std::pair<fs::path, bool>> answers = {{video, true}, {song, false}, {dir / "junk.mp4", false}};
  for (const auto& [file, expected] : answers) {
    auto answer = testing::run(probe_import_video(file.string()));
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, core::Json(expected)) << file;
  }
}

TEST_F(MediaProbeTest, NoFfmpegOrOneThatHangsFailsWithTheProbesTexts) {
  {
    // Both ways to find ffmpeg are closed: the variable that names it is unset, and PATH points to
    // a folder that was not created.
    testing::ScopedEnv env("QUORVIL_FFMPEG_BIN", std::nullopt);
    env.set("PATH", (dir / "empty").string());
    auto missing = testing::run(probe_import_video((dir / "any.mp4").string()));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, kFfmpegUnavailable);
  }
  const auto hanging = dir / "ffmpeg";
  // exec lets sleep take over the shell's process, so the process that was started is the one that
  // hangs. It would run for 30 s against a limit of 300 ms.
  std::ofstream(hanging) << "#!/bin/sh\nexec sleep 30\n";
  fs::permissions(hanging, fs::perms::owner_all);
  auto slow = inspect_media_file(hanging, dir / "any.mp4", 300ms);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().message, kVideoInspectionTimedOut);
  // The path is given directly, so no search takes place, and a program that cannot be started has
  // its own text, apart from the one for an ffmpeg that was not found.
  auto broken = inspect_media_file(dir / "missing-ffmpeg", dir / "any.mp4");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, kFfmpegNotRun);
}

class ImportRecordTest : public sessions::StoreTest {
 protected:
  ImportRecordTest() { storage::set_active_account_scope(7); }
};

// Storing a duration has three outcomes: an error, false for a meeting that is not imported or a
// length of zero, and true once it is written. False is a normal result, so the outer check still
// passes.
TEST_F(ImportRecordTest, TheDurationIsKeptOnlyForAnImportedMeeting) {
  auto created = sessions::create_session_storage(root(), "talk", false);
  ASSERT_TRUE(created);
  const auto id = created->id;
  auto not_imported = persist_imported_media_duration(root(), id, 62500);
  ASSERT_TRUE(not_imported);
  EXPECT_FALSE(*not_imported);
  ASSERT_TRUE(storage::mark_session_imported(root(), id, core::now_utc()));
  auto zero = persist_imported_media_duration(root(), id, 0);
  ASSERT_TRUE(zero);
  EXPECT_FALSE(*zero);
  auto stored = persist_imported_media_duration(root(), id, 62500);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(*stored);
  // Marking the name comes after the duration, and the record is loaded once at the end, so this
  // also shows that the later write keeps the earlier ones.
  ASSERT_TRUE(mark_session_name_provisional(root(), id));
  auto record = storage::load_session_metadata(root(), id);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->duration_ms, std::optional<std::uint64_t>(62500));
  ASSERT_TRUE(record->meeting);
  EXPECT_EQ(record->meeting->source, "imported");
  EXPECT_FALSE(record->meeting->started_at);
  EXPECT_FALSE(record->meeting->ended_at);
  EXPECT_TRUE(record->name_is_provisional);
}

}  // namespace
}  // namespace quorvil::recording_import
