/*
 * Builds in memory, and writes to disk, the report and the meeting folder of a passing run. Two
 * solid pictures are encoded once, when the meeting object is constructed; their digests then
 * supply the screenshot file names, the references and the ledger, so these agree with each other.
 * Writing starts from an emptied folder, saves the record first and the references last.
 */
#include "support/whole_monitor_meeting.h"

#include <gtest/gtest.h>
#include <png.h>

#include "core/sha256.h"
#include "storage/account_scope.h"
#include "storage/capture_recovery.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "support/temp_dir.h"

namespace quorvil::testing {

namespace fs = std::filesystem;

namespace {

// The digest covers the raw pixels as 4 * 3 * 4 = 48 bytes of blue, green, red and alpha, not the
// encoded PNG, so it doesn't depend on compression. The checks are EXPECT because ASSERT can't be
// used in a function that returns a value.
ProofPicture picture(std::uint8_t shade) {
  constexpr auto width = WholeMonitorMeeting::kWidth;
  constexpr auto height = WholeMonitorMeeting::kHeight;
  const std::vector<std::uint8_t> rgb(width * height * 3, shade);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With no buffer, libpng only reports the size needed; the second call fills a buffer of that
  // size.
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr));
  std::string bytes(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), 0, nullptr));
  // The second call sets the size to the bytes really written, so any spare tail is cut before the
  // file is hashed.
  bytes.resize(size);
  std::string bgra;
  for (std::uint32_t i = 0; i < width * height; ++i) bgra += {char(shade), char(shade), char(shade), char(255)};
  return {bytes, core::sha256_hex(bgra)};
}

}  // namespace

sealed_case::WholeMonitorReport passing_whole_monitor_report(bool readback, bool system) {
  sealed_case::WholeMonitorReport r;
  r.passed = true;
  r.phase = "complete";
  set_passing_variant(r, readback, system);
  // True for one of the four combinations only: a first run without the system variant.
  r.default_mix = !readback && !system;
  r.summary_saved = r.wav_matches_capture = r.history_matches = r.screenshot_rendered = r.ui_mounted =
      r.reload_matches = r.cleanup_complete = true;
  r.fresh_process_readback = readback;
  r.loads = 1;
  for (bool* flag :
       {&r.default_zav, &r.manual_saved, &r.ai_enabled, &r.whole_monitor_source, &r.foreign_fixture_owned,
        &r.full_raster_verified, &r.system_overlay_verified, &r.native_whitelist_stable, &r.native_whitelist_verified,
        &r.native_cursor_reference_verified, &r.positive_own_marker, &r.own_ui_excluded, &r.incognito_entered,
        &r.incognito_hidden, &r.incognito_sampling, &r.incognito_associated, &r.restored_position,
        &r.before_speech_complete, &r.incognito_speech_complete}) {
    *flag = !readback;
  }
  // A readback run keeps these counts at the report's initial values, as it clears the flags
  // above.
  if (!readback) {
    r.starts = r.ai_enables = r.manual_captures = r.finishes = 1;
    r.samples_visible = r.samples_incognito = r.final_speech_events = 2;
    r.zav_text_decisions = r.ai_references = 1;
    r.frames_validated = 4;
  }
  return r;
}

std::string ProofPicture::file() const { return core::sha256_hex(png) + ".png"; }

visual::VisualReference meeting_reference(std::string transcript_id, std::string text, std::string image_file) {
  visual::VisualReference r;
  r.transcript_id = std::move(transcript_id);
  r.transcript_text = std::move(text);
  r.image_file = std::move(image_file);
  return r;
}

// The two shades must differ: equal ones would give one file name and a ledger of one digest.
WholeMonitorMeeting::WholeMonitorMeeting(fs::path sessions, storage::UserId account)
    : manual(picture(40)), scene(picture(90)), m_sessions(std::move(sessions)), m_account(account) {}

fs::path WholeMonitorMeeting::folder() const { return m_sessions / storage::account_scope_for_user(m_account) / kId; }

fs::path WholeMonitorMeeting::visual_dir() const { return folder() / "data" / "visual-context"; }

void WholeMonitorMeeting::put(const fs::path& path, const std::string& bytes) const {
  fs::create_directories(path.parent_path());
  write_file(path, bytes);
}

void WholeMonitorMeeting::write_references(const std::vector<visual::VisualReference>& references) const {
  put(visual_dir() / std::string(visual::kReferencesFileName), *visual::serialize_visual_reference(references));
}

void WholeMonitorMeeting::write(storage::SessionState state) const {
  fs::remove_all(folder());
  fs::create_directories(folder() / "data");
  // The id, name and creation time spell the same moment and title: 03:04:05 appears as 030405 in
  // the folder's name.
  storage::SessionMetadata record;
  record.id = kId;
  record.name = "Fixture";
  record.state = state;
  record.created_at = record.updated_at = "2026-01-02T03:04:05+00:00";
  // A failed save returns from here, leaving just the empty data folder.
  ASSERT_TRUE(storage::save_session_metadata(storage::StorageRoot::active_account(m_sessions), record));
  std::vector<storage::TranscriptLine> lines(2);
  lines[0].id = "line-1";
  lines[0].text = "A cobalt meadow.";
  lines[1].id = "line-2";
  lines[1].text = "A Crimson VALLEY.";
  put(folder() / "data" / "transcript.json", *storage::serialize_transcript_lines_pretty(lines));
  put(folder() / "summary.md", "# Summary\n\nThe Atlas plan.\n");
  const std::string pcm(3200, '\x02');
  // The header is built for the 3200 bytes that follow it.
  put(folder() / "audio" / "0001.wav", storage::recovery_wav_header(pcm.size()) + pcm);
  put(visual_dir() / manual.file(), manual.png);
  put(visual_dir() / scene.file(), scene.png);
  // The second text differs from its transcript line in case and the full stop, so a byte-for-byte
  // comparison of them fails.
  write_references({meeting_reference("manual:1", "", manual.file()),
                    meeting_reference("line-2", "a crimson valley", scene.file())});
}

}  // namespace quorvil::testing
