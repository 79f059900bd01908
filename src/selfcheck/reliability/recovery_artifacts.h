// What the interruption case proves of an interrupted meeting: that saved or captured PCM
// still begins with the prefix captured before the fault, that the meeting folder named by a
// recovery probe holds the audio, live transcript, interruption receipt and meeting record the
// probe vouches for (read through the session store with a fixed base, nobody signed in), and
// snapshots of that folder that tell any later change apart. Everything here only reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "selfcheck/feature_check/recovery_probe.h"
#include "selfcheck/reliability/reliability_records.h"

namespace quorvil::selfcheck {

// True when the prefix's samples fit a signed 64-bit count, are at least one and fit `pcm`,
// and the first 2 x samples bytes of `pcm` hash to its digest.
bool pcm_prefix_matches(std::string_view pcm, const RecordingPrefix& prefix);

// The four evidence files' bytes, as read in one pass.
struct RecoveryArtifacts {
  std::string wav;
  std::string transcript;
  std::string receipt;
  std::string metadata;

  bool operator==(const RecoveryArtifacts&) const = default;
};

struct SnapshotFile {
  std::string bytes;
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;

  bool operator==(const SnapshotFile&) const = default;
};

// The four files (session.json, live transcript, receipt, audio) and the sorted names of the
// five folders from R/sessions down to the meeting's audio folder.
struct RecoverySnapshot {
  std::vector<SnapshotFile> files;
  std::vector<std::vector<std::string>> directories;

  bool operator==(const RecoverySnapshot&) const = default;
};

// R/sessions/<partition>, once the probe's identity is well formed and every folder from
// R/sessions down to the meeting's audio folder is a real, canonical directory. Codes:
// "reliability_recovery_identity_invalid", "reliability_recovery_path_invalid".
core::Result<std::filesystem::path> resolve_recovery_storage(const std::filesystem::path& root,
                                                             const feature::RecoveryProbe& probe);

// The four files, once no finish has left its transcript or summary. Codes: those of
// resolve_recovery_storage and read_private_file, "reliability_recovery_finish_already_started".
core::Result<RecoveryArtifacts> read_recovery_artifacts(const std::filesystem::path& root,
                                                        const feature::RecoveryProbe& probe);

// The whole proof that the meeting was saved interrupted and intact, the files read twice.
// Codes: those above and "reliability_recovery_artifact_changed",
// "reliability_recovery_metadata_invalid", "reliability_recovery_not_interrupted",
// "reliability_recovery_receipt_missing", "reliability_recovery_receipt_invalid",
// "reliability_recovery_pcm_invalid", "reliability_recovery_transcript_invalid",
// "reliability_recovery_reader_mutated_files".
core::Status verify_recovery_artifacts(const std::filesystem::path& root, const feature::RecoveryProbe& probe);

// Codes: those of resolve_recovery_storage and read_private_file,
// "reliability_recovery_directory_unbounded".
core::Result<RecoverySnapshot> snapshot_recovery_files(const std::filesystem::path& root,
                                                       const feature::RecoveryProbe& probe);

inline bool recovery_snapshots_equal(const RecoverySnapshot& a, const RecoverySnapshot& b) { return a == b; }

}  // namespace quorvil::selfcheck
