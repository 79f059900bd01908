// What a whole-monitor first run leaves when it passes: its report, and its saved meeting as the
// store writes it (record, transcript with the cue words, a summary naming "atlas", one WAV,
// references and PNG screenshots named by their digests: a manual one and one of the incognito
// part), which the case's meeting proof accepts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "sealed_case/whole_monitor_report.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "visual/visual_references.h"

namespace quorvil::testing {

// The system variant's fields of a passing report: the source "system", matched in the first
// run only, the settings put back. Nothing for the default variant.
void set_passing_variant(auto& report, bool readback, bool system) {
  if (!system) return;
  report.capture_source = "system";
  report.source_matches = !readback;
  report.settings_restored = true;
}

// A report the whole-monitor rule accepts for a run of that kind.
sealed_case::WholeMonitorReport passing_whole_monitor_report(bool readback, bool system);

// A solid opaque picture of one shade, and the digest of its pixels' one form (blue, green,
// red, alpha) that the case's raster ledger holds.
struct ProofPicture {
  std::string png;
  std::string raster;
  std::string file() const;
};

visual::VisualReference meeting_reference(std::string transcript_id, std::string text, std::string image_file);

class WholeMonitorMeeting {
 public:
  static constexpr std::uint32_t kWidth = 4;
  static constexpr std::uint32_t kHeight = 3;
  static constexpr const char* kId = "2026-01-02_030405_Fixture";

  // The meeting of `account` in the sessions folder `sessions`, not written yet.
  WholeMonitorMeeting(std::filesystem::path sessions, storage::UserId account);

  std::filesystem::path folder() const;
  std::filesystem::path visual_dir() const;
  // The meeting written afresh, in `state`; the active account must be its own.
  void write(storage::SessionState state = storage::SessionState::Completed) const;
  void write_references(const std::vector<visual::VisualReference>& references) const;
  // `bytes` at `path`, its folders made.
  void put(const std::filesystem::path& path, const std::string& bytes) const;
  // The digests of both screenshots' rasters.
  std::set<std::string> ledger() const { return {manual.raster, scene.raster}; }

  ProofPicture manual;
  // The screenshot of the incognito part: the case's saved image.
  ProofPicture scene;

 private:
  std::filesystem::path m_sessions;
  storage::UserId m_account;
};

}  // namespace quorvil::testing
