// The two files an interruption run leaves beside its meeting: the recovery probe
// ("reliability-recovery-probe.json", what the interrupted meeting must hold) and the
// readback ("reliability-recovery-readback.json", the exact line the fresh read-only process
// printed about it). Both are read strictly: one JSON object, every key once and no other,
// white space only after it. The history digest ties the two byte strings together.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/record.h"
#include "selfcheck/feature_check/recovery_probe.h"
#include "selfcheck/reliability/reliability_records.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kRecoveryReadbackFile = "reliability-recovery-readback.json";
inline constexpr std::size_t kRecoveryFileLimit = 8192;

struct RecoveryReadback {
  std::uint8_t version = 0;
  std::uint32_t parent_pid = 0;
  std::uint32_t pid = 0;
  bool passed = false;
  bool pcm_verified = false;
  bool transcript_verified = false;
  bool interrupted_saved = false;
  bool no_writes = false;
  std::uint64_t capture_starts = 0;
  std::uint64_t finish_commands = 0;
  std::uint64_t model_calls = 0;
  std::string probe_sha256;

  bool operator==(const RecoveryReadback&) const = default;
  static constexpr auto fields() {
    using R = RecoveryReadback;
    return core::record<R>("RecoveryReadback", core::field("version", &R::version),
                           core::field("parent_pid", &R::parent_pid), core::field("pid", &R::pid),
                           core::field("passed", &R::passed), core::field("pcm_verified", &R::pcm_verified),
                           core::field("transcript_verified", &R::transcript_verified),
                           core::field("interrupted_saved", &R::interrupted_saved),
                           core::field("no_writes", &R::no_writes), core::field("capture_starts", &R::capture_starts),
                           core::field("finish_commands", &R::finish_commands),
                           core::field("model_calls", &R::model_calls), core::field("probe_sha256", &R::probe_sha256))
        .deny_unknown_fields();
  }
};

// Parse failures carry the reader's message; callers answer their own code.
core::Result<feature::RecoveryProbe> parse_recovery_probe_file(std::string_view bytes);
core::Result<RecoveryReadback> parse_recovery_readback(std::string_view bytes);

// The compact forms, keys in declared order; the readback's ends with a line feed.
std::string serialize_recovery_probe(const feature::RecoveryProbe& probe);
std::string serialize_recovery_readback(const RecoveryReadback& readback);

// A passed readback of the process `expected_parent_pid` started (another pid, at least 2)
// that verified everything, started and asked nothing, and read exactly `probe_bytes`.
bool accept_recovery_readback(const RecoveryReadback& readback, std::uint32_t expected_parent_pid,
                              std::string_view probe_bytes);

// The probe and readback under `root` still belong to this run (process, account, the
// interrupted recording's session and captured prefix) and to each other: answers the digest
// of the probe's bytes followed by the readback's. Reads only. Codes: those of
// read_private_file, "reliability_recovery_probe_invalid",
// "reliability_recovery_worker_report_invalid", "reliability_recovery_history_invalid".
core::Result<std::string> verify_recovery_history(const std::filesystem::path& root, std::uint32_t parent_pid,
                                                  std::int64_t account, const RecordingArtifact& artifact);

}  // namespace quorvil::selfcheck
