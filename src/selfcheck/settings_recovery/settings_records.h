// The settings-recovery case's files in its root and the rule its reports pass by: the report of
// each run (pretty, through the self-checks' one writer), and the checkpoint a passing first run
// leaves for the fresh process that reads the case back (compact, created once and never
// replaced). Every record is read strictly: each key required, none twice and no other; only the
// reminder inside the preferences is read as the settings file reads it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json_read.h"
#include "core/json_write.h"
#include "core/record.h"
#include "sealed_case/check_stages.h"

namespace quorvil::core {

// The three preferences as {"language", "hints", "reminder"}.
template <>
struct JsonRead<sealed_case::Preferences> {
  static Result<sealed_case::Preferences> read(const Json& value);
};
template <>
struct JsonWrite<sealed_case::Preferences> {
  static Json write(const sealed_case::Preferences& preferences);
};

}  // namespace quorvil::core

namespace quorvil::selfcheck::settings_recovery {

inline constexpr std::string_view kSettingsReportFile = "settings-recovery-report.json";
inline constexpr std::string_view kSettingsReadbackFile = "settings-recovery-readback.json";
inline constexpr std::string_view kSettingsCheckpointFile = "settings-recovery-checkpoint.json";

// The interrupted meeting a first run seeds.
struct SettingsFixture {
  std::string session;
  std::string title;
  // The meeting's "createdAt" as its session.json holds it.
  std::string created;
  // Lower-case hexadecimal SHA-256 of its data/realtime_transcript.json.
  std::string autosave;

  bool operator==(const SettingsFixture&) const = default;
  static constexpr auto fields() {
    using R = SettingsFixture;
    return core::record<R>("SettingsFixture", core::field("session", &R::session), core::field("title", &R::title),
                           core::field("created", &R::created), core::field("autosave", &R::autosave))
        .deny_unknown_fields();
  }
};

struct SettingsCheckpoint {
  std::uint8_t version = 1;
  std::uint32_t pid = 0;
  std::int64_t account = 0;
  sealed_case::Preferences original;
  // The protected settings digest of the first run's start.
  std::string protected_digest;
  std::string asr_language;
  // Lower-case hexadecimal SHA-256 of the private settings file when the checkpoint was written.
  std::string settings_hash;
  SettingsFixture fixture;
  sealed_case::SettingsRecoveryReport report;

  bool operator==(const SettingsCheckpoint&) const = default;
  static constexpr auto fields() {
    using R = SettingsCheckpoint;
    return core::record<R>("SettingsCheckpoint", core::field("version", &R::version), core::field("pid", &R::pid),
                           core::field("account", &R::account), core::field("original", &R::original),
                           core::field("protected", &R::protected_digest),
                           core::field("asr_language", &R::asr_language),
                           core::field("settings_hash", &R::settings_hash), core::field("fixture", &R::fixture),
                           core::field("report", &R::report))
        .deny_unknown_fields();
  }
};

// Whether a final report passes: the first run's (readback false) or the fresh process's.
bool settings_report_complete(const sealed_case::SettingsRecoveryReport& report, bool readback);

// Codes: "report_path_invalid", "report_write_failed".
core::Status write_settings_report(const std::filesystem::path& dir, std::string_view name,
                                   const sealed_case::SettingsRecoveryReport& report);

// Under the case's record lock: the record's preferences, digests and meeting with the private
// settings file's digest, created exclusively (0600) in the root and flushed. Codes: the lock's,
// the private settings file's, "settings_fresh_checkpoint_required" (the file exists or cannot be
// made), "settings_checkpoint_write_failed".
core::Status write_settings_checkpoint(std::int64_t account, const std::filesystem::path& root,
                                       const sealed_case::SettingsRecoveryReport& report);

// The reader's message on any fault (the stage answers "settings_checkpoint_invalid").
core::Result<SettingsCheckpoint> read_settings_checkpoint(std::string_view bytes);

}  // namespace quorvil::selfcheck::settings_recovery
