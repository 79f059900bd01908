// What a meeting's automatic speaker names rest on, and the fingerprint of it: the speaker
// names, the transcript's speaker identities and, for every batch attempt an automatic name
// refers to, its record, its clock seal and journal and its model receipt. Equal
// fingerprints mean equal inputs, hence the same verification outcome.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "speaker_evidence/speaker_history_signing.h"
#include "storage/account_scope.h"
#include "storage/speaker_names.h"
#include "storage/transcript_line.h"

namespace quorvil::speaker_evidence {

inline constexpr std::size_t kMaxHistoryAttempts = 16;
inline constexpr std::string_view kTooManyHistoryAttempts = "Too many historical speaker attempts";
inline constexpr std::uint64_t kClockSealReadLimit = 65536;
inline constexpr std::uint64_t kClockJournalReadLimit = 134217728;

// The distinct identities of the lines that have one, ordered by attempt id, then provider
// speaker id, as bytes.
std::vector<storage::SpeakerIdentity> transcript_identities(const std::vector<storage::TranscriptLine>& lines);

// Clears the assignment's verified flag, then gives its binding's attempt id when the binding
// names this meeting and account, that id is the identity's and a UUID, and the policy is the
// current built-in one of a replayable basis.
std::optional<std::string> replayable_binding_attempt_id(storage::SpeakerAssignment& assignment,
                                                         storage::UserId account, std::string_view session_id);

// The referenced attempts (ordered as bytes) with the positions of their replayable
// assignments (ascending), among automatic assignments of a transcript identity. Clears the
// flag of every automatic assignment it looks at.
std::map<std::string, std::vector<std::size_t>> referenced_history_attempts(
    storage::SpeakerNames& names, const std::vector<storage::TranscriptLine>& lines, storage::UserId account,
    std::string_view session_id);

// None when there is nothing to verify (no assignment, identity or referenced attempt), more
// than 16 attempts, or any evidence file that cannot be read or does not match.
std::optional<HistoryFingerprint> compute_speaker_history_fingerprint(const std::filesystem::path& data_dir,
                                                                      storage::UserId account,
                                                                      std::string_view session_id,
                                                                      const storage::SpeakerNames& names,
                                                                      const std::vector<storage::TranscriptLine>& lines);

// Forgets the attempt records read so far, as a restart does (tests only).
void forget_attempt_record_headers();

}  // namespace quorvil::speaker_evidence
