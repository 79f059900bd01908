// The diagnostics of a finished batch attempt's speaker evidence, kept beside its record as
// "batch-attempts/<attemptId>-diagnostics.json": whether its words were bound to the sealed
// clock, the one reason when they were not, the bound evidence's counts, and the word-to-source
// report as "sourceDiagnostics" (null when no journal was read). Nothing reads it back; it
// tells a person which input and participant each speaker group was tied to, and why not.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "attribution/archive_clock_evidence.h"
#include "core/error.h"

namespace quorvil::speaker_evidence {

std::filesystem::path batch_attempt_diagnostics_path(const std::filesystem::path& data_dir, std::string_view attempt_id);

// Compact JSON: {"schemaVersion":1,"attemptId","speakerEvidence":{"bound","reasons","counts"},
// "sourceDiagnostics"}.
std::string batch_attempt_diagnostics_json(std::string_view attempt_id, const attribution::ArchiveClockEvidence& evidence);

// Replaces the file (temporary file and rename, never through a link).
core::Status write_batch_attempt_diagnostics(const std::filesystem::path& data_dir, std::string_view attempt_id,
                                             const attribution::ArchiveClockEvidence& evidence);

}  // namespace quorvil::speaker_evidence
