// The strict reader of a sealed capture run's clock journal: one pass over the file, every
// rule checked, and either the whole journal's evidence or the one reason it is unusable.
// Nothing is repaired, skipped or logged.
#pragma once

#include <expected>
#include <filesystem>

#include "attribution/fallback_reason.h"
#include "attribution/journal_evidence.h"
#include "storage/batch_attempt_record.h"

namespace quorvil::speaker_evidence {

inline constexpr std::uint64_t kPlainJournalItemLimit = 250000;
inline constexpr std::uint64_t kCompactJournalItemLimit = 2250000;
inline constexpr std::uint64_t kCompactSpanLimit = 2000000;
inline constexpr std::uint64_t kCompactEstimateLimit = 1610612736;  // 1.5 GiB

// "journal_unavailable", "invalid_journal", "journal_limit", "identity_mismatch",
// "archive_mismatch", "incomplete_clock", "missing_observer" or "incomplete_observer".
std::expected<attribution::JournalEvidence, attribution::FallbackReason> read_clock_journal(
    const std::filesystem::path& path, const storage::RecordedCapture& capture,
    const storage::ArchiveIdentity& archive);

}  // namespace quorvil::speaker_evidence
