/*
 * Builds meeting data on disk from small generators: a digest-based file name, an encoded picture
 * and a reference record. The constructor creates the root and sets the environment before it
 * activates the account scope, and later writes take their paths from `folder()`, so they land in
 * that account's directory. `write_meeting` clears the folder first and then fills it through the
 * narrower writers, which can also be called alone.
 */
#include "support/recording_ui_meeting.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/png_codec.h"
#include "core/sha256.h"
#include "storage/capture_recovery.h"
#include "storage/transcript_line.h"
#include "selfcheck/fixture_marker.h"

namespace quorvil::testing {

namespace fs = std::filesystem;

// The same seed gives the same name, so a picture and its references can agree on it without
// sharing state. `extension` comes without its dot.
std::string shot_name(std::string_view seed, std::string_view extension) {
  return core::sha256_hex(seed) + "." + std::string(extension);
}

std::string fixture_picture(bool marked, std::uint8_t grey) {
  constexpr std::uint32_t kSide = 96, kCell = 8, kAt = 16;
  core::RgbImage image{.pixels = std::vector<std::uint8_t>(kSide * kSide * 3, grey), .width = kSide, .height = kSide};
  for (std::uint32_t y = 0; marked && y < 8 * kCell; ++y) {
    for (std::uint32_t x = 0; x < 8 * kCell; ++x) {
      // The 8 by 8 cells are numbered row by row: x = 17, y = 9 falls in column 2 of row 1, which
      // is bit 10.
      const bool set = selfcheck::fixture_marker_bit(static_cast<int>((y / kCell) * 8 + x / kCell));
      const std::uint8_t rgb[3] = {std::uint8_t(set ? 0xe9 : 0x12), std::uint8_t(set ? 0x00 : 0xd9),
                                   std::uint8_t(set ? 0xd4 : 0x3c)};
      // Three bytes per pixel, shifted by the marker's offset: the first pixel starts at (16 * 96
      // + 16) * 3 = 4656.
      std::copy(rgb, rgb + 3, image.pixels.begin() + ((kAt + y) * kSide + kAt + x) * 3);
    }
  }
  const auto png = core::encode_png_rgb(image).value();
  return std::string(png.begin(), png.end());
}

visual::VisualReference visual_reference(std::string id, std::string text, std::string image) {
  visual::VisualReference r;
  r.transcript_id = std::move(id);
  r.transcript_text = std::move(text);
  r.image_file = std::move(image);
  return r;
}

// `canonical` needs an existing path, so `m_dir` must stay declared before `m_root`.
RecordingUiMeeting::RecordingUiMeeting(storage::UserId account)
    : m_account(account), m_root(fs::canonical(m_dir.path()) / "root"), m_png(fixture_picture(true)) {
  fs::create_directories(m_root / "sessions");
  fs::create_directories(m_root / "data");
  m_env.set("XDG_DATA_HOME", (m_root / "data").string())
      .set("QUORVIL_ARTIFACTS_DIR", (m_root / "artifacts").string())
      .set("QUORVIL_SESSIONS_DIR", (m_root / "sessions").string());
  storage::set_active_account_scope(account);
}

// Clears the scope instead of restoring an earlier one, so two overlapping instances would disturb
// each other.
RecordingUiMeeting::~RecordingUiMeeting() { storage::set_active_account_scope(std::nullopt); }

fs::path RecordingUiMeeting::folder() const {
  return m_root / "sessions" / storage::account_scope_for_user(m_account) / kRecordingUiMeeting;
}
fs::path RecordingUiMeeting::visual_dir() const { return folder() / "data" / "visual-context"; }

void RecordingUiMeeting::write(const fs::path& path, const std::string& bytes) const {
  fs::create_directories(path.parent_path());
  testing::write_file(path, bytes);
}

void RecordingUiMeeting::write_references(const std::vector<visual::VisualReference>& references) const {
  write(visual_dir() / std::string(visual::kReferencesFileName), *visual::serialize_visual_reference(references));
}

void RecordingUiMeeting::write_lines(std::vector<std::string> texts) const {
  std::vector<storage::TranscriptLine> lines(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    lines[i].id = "line-" + std::to_string(i + 1);
    lines[i].text = texts[i];
  }
  write(folder() / "data" / "transcript.json", *storage::serialize_transcript_lines_pretty(lines));
}

void RecordingUiMeeting::write_meeting(storage::SessionState state, const std::string& pcm) const {
  fs::remove_all(folder());
  fs::create_directories(folder() / "data");
  storage::SessionMetadata record;
  record.id = kRecordingUiMeeting;
  record.name = "Fixture";
  record.state = state;
  record.created_at = record.updated_at = "2026-01-02T03:04:05+00:00";
  // The record's location follows the active scope, while the other files follow `m_account`; both
  // must name the same account. A failed save returns here, leaving the rest unwritten.
  ASSERT_TRUE(storage::save_session_metadata(storage::StorageRoot::active_account(m_root / "sessions"), record));
  write_lines({"The checkpoint is Cobalt meadow.", "Remember the crimson VALLEY plan."});
  write(folder() / "summary.md", "# Summary\n\nProject Atlas has forty-two tasks.\n");
  write(folder() / "audio" / "0001.wav", storage::recovery_wav_header(pcm.size()) + pcm);
  // `m_shot` equals the default image name in `visual_reference`, so both references below point
  // at this one file.
  write(visual_dir() / m_shot, m_png);
  write_references({visual_reference("manual:1", ""),
                    visual_reference(std::string(kRecordingUiMeeting) + ":part-4", "crimson valley")});
}

}  // namespace quorvil::testing
