// A meeting folder of the recording UI case written as the store writes it, in a check root of
// its own (record, transcript, summary, one WAV, a manual and an AI screenshot sharing one PNG
// of the fixture marker), with the store's folders pointed into that root and the account's
// scope active while it lives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "visual/visual_references.h"

namespace quorvil::testing {

inline constexpr const char* kRecordingUiMeeting = "2026-01-02_030405_Fixture";

// Screenshots are named by a digest, as the store names them.
std::string shot_name(std::string_view seed, std::string_view extension = "png");

// A grey picture of 96 by 96 pixels, with the fixture marker in 8-pixel squares at (16, 16)
// when `marked`.
std::string fixture_picture(bool marked, std::uint8_t grey = 0x80);

visual::VisualReference visual_reference(std::string id, std::string text, std::string image = shot_name("shot"));

class RecordingUiMeeting {
 public:
  explicit RecordingUiMeeting(storage::UserId account);
  ~RecordingUiMeeting();
  RecordingUiMeeting(const RecordingUiMeeting&) = delete;
  RecordingUiMeeting& operator=(const RecordingUiMeeting&) = delete;

  std::filesystem::path folder() const;
  std::filesystem::path visual_dir() const;

  void write(const std::filesystem::path& path, const std::string& bytes) const;
  void write_references(const std::vector<visual::VisualReference>& references) const;
  void write_lines(std::vector<std::string> texts) const;
  // The meeting as the case leaves it: the words before and after the pause said, "Atlas" in
  // the summary, one WAV of `pcm`, a manual and an AI screenshot of the fixture window.
  void write_meeting(storage::SessionState state = storage::SessionState::Completed,
                     const std::string& pcm = std::string(3200, '\x02')) const;

 protected:
  storage::UserId m_account;
  TempDir m_dir;
  std::filesystem::path m_root;
  ScopedEnv m_env;
  std::string m_png;
  std::string m_shot = shot_name("shot");
};

}  // namespace quorvil::testing
