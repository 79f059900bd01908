/*
 * Reduces a meeting's speaker names, transcript identities and the evidence files of the attempts
 * they refer to into one SHA-256 digest, or to nothing when a part is missing or does not fit.
 * transcript_identities decides which identities count, referenced_history_attempts picks the
 * attempts from them, and each attempt then feeds its files into the same digest in a fixed order.
 * Changing that order, the label or the separators between parts changes the fingerprint of every
 * meeting. The only state kept between calls is a locked memo of parsed record headers, which
 * saves time without altering the result.
 */
#include "speaker_evidence/speaker_history_fingerprint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "core/json.h"
#include "core/sha256.h"
#include "speaker_evidence/batch_attempt_reading.h"
#include "speaker_evidence/clock_files.h"
#include "speaker_evidence/model_receipt.h"
#include "storage/bounded_file_read.h"
#include "summary/attribution_policies.h"

namespace quorvil::speaker_evidence {
namespace {

namespace fs = std::filesystem;

// 35 bytes, then a zero byte: the same in every build that reads another's records.
constexpr std::string_view kVerifierLabel{"quorvil speaker history verifier v1\0", 36};
// The length is passed explicitly because a string_view made from the literal alone would end
// before the zero byte and leave it out of the hash.
static_assert(kVerifierLabel.size() == 36);

// A journal may have 134217728 bytes, so files are hashed in pieces of at most this size instead
// of being held whole.
constexpr std::size_t kHistoryReadChunk = 65536;

// Eight bytes, lowest first, on any host: 258 becomes 2, 1 and six zeros. Written before a part's
// bytes, the length keeps neighbouring parts apart, so "ab" then "c" cannot hash like "a" then
// "bc".
void feed_length(core::Sha256& digest, std::uint64_t length) {
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((length >> (8 * i)) & 0xff);
  digest.update(std::string_view(bytes, 8));
}

bool history_path_is_link(const fs::path& path) {
  struct stat status{};
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// A regular file of at most `limit` bytes, not a link: its size, then its bytes.
bool feed_history_file(core::Sha256& digest, const fs::path& path, std::uint64_t limit) {
  if (history_path_is_link(path)) return false;
  // O_NOFOLLOW covers a link that takes the file's place after the check above. From here on the
  // type and size come from the descriptor, so they describe the file that is read even if the
  // path is replaced.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat status{};
  bool fed = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) <= limit;
  if (fed) {
    const auto size = static_cast<std::uint64_t>(status.st_size);
    feed_length(digest, size);
    std::string chunk(kHistoryReadChunk, '\0');
    std::uint64_t total = 0;
    while (true) {
      ssize_t got = ::read(fd, chunk.data(), chunk.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        fed = false;
        break;
      }
      if (got == 0) break;
      total += static_cast<std::uint64_t>(got);
      // The file can grow after fstat, so the limit is applied again to what has really arrived.
      if (total > limit) {
        fed = false;
        break;
      }
      digest.update(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
    }
    // The size went into the digest before the bytes, so a file that grew or shrank meanwhile is
    // refused. On false the digest is already partly fed, and the caller has to abandon it.
    fed = fed && total == size;
  }
  ::close(fd);
  return fed;
}

// What the fingerprint checks of an attempt record; none for bytes that do not read as one.
struct AttemptRecordHeader {
  std::string id;
  std::optional<std::string> session_id;
  std::optional<storage::UserId> account_id;
  // Set only when the record's clock has a capture; feed_attempt refuses a record without it.
  std::optional<std::string> capture_run_id;
};

// As many as kMaxHistoryAttempts, so the records of one meeting at its largest fit together. With
// 15 places, a second pass over 16 records in the same order would find none of them.
constexpr std::size_t kRecordHeaderMemoEntries = 16;

// The strict reading of a record (its words included) costs far more than hashing its bytes,
// and every opening of a meeting fingerprints it: the outcome is kept for the bytes' digest,
// which stands for exactly those bytes, for the last sixteen records read.
std::mutex g_header_memo_lock;
std::vector<std::pair<std::array<std::uint8_t, 32>, std::optional<AttemptRecordHeader>>> g_header_memo;  // oldest first

// The lock is not held while a record is parsed, so two threads may both parse the same bytes and
// add equal entries. That only uses up a place, since both hold the same outcome.
std::optional<AttemptRecordHeader> attempt_record_header(std::string_view bytes) {
  auto& memo_lock = g_header_memo_lock;
  auto& memo = g_header_memo;
  const auto digest = core::sha256(bytes);
  {
    std::lock_guard lock(memo_lock);
    for (const auto& [key, header] : memo) {
      if (key == digest) return header;
    }
  }
  // Stays empty for bytes that do not read as a record, and that outcome is remembered too, so a
  // damaged record is not parsed at each opening.
  std::optional<AttemptRecordHeader> header;
  if (auto record = read_batch_attempt(bytes)) {
    header = AttemptRecordHeader{record->id, record->session_id, record->account_id, std::nullopt};
    if (record->clock.capture) header->capture_run_id = record->clock.capture->capture_run_id;
  }
  std::lock_guard lock(memo_lock);
  if (memo.size() >= kRecordHeaderMemoEntries) memo.erase(memo.begin());
  memo.emplace_back(digest, header);
  return header;
}

// The attempt's record, clock files and receipt, fed in order; false on any failure.
bool feed_attempt(core::Sha256& digest, const fs::path& data_dir, const std::string& attempt_id,
                  storage::UserId account, std::string_view session_id) {
  auto bytes = storage::read_bounded_regular_file(data_dir / "batch-attempts" / (attempt_id + ".json"),
                                                 kBatchAttemptReadLimit);
  if (!bytes) return false;
  feed_length(digest, bytes->size());
  digest.update(*bytes);
  // The header is taken from the very bytes just hashed, not from a second read, so the two cannot
  // belong to different states of the file.
  auto record = attempt_record_header(*bytes);
  // The record must carry the id it is filed under and belong to this meeting and account. An
  // absent optional equals no value, so a record without a session or account fails as well. The
  // run id has to be a UUID because it becomes part of two file names.
  if (!record || record->id != attempt_id || record->session_id != session_id || record->account_id != account ||
      !record->capture_run_id || !is_uuid_text(*record->capture_run_id)) {
    return false;
  }
  const std::string& run = *record->capture_run_id;
  if (!feed_history_file(digest, data_dir / ("speaker-clock-" + run + ".json"), kClockSealReadLimit)) return false;
  if (!feed_history_file(digest, data_dir / ("speaker-clock-" + run + ".jsonl"), kClockJournalReadLimit)) return false;
  fs::path receipt = model_receipt_path(data_dir, attempt_id);
  struct stat status{};
  // A missing receipt is a valid state, hashed as a single 0 byte, while a present one is
  // announced by a 1, so a receipt that appears later changes the fingerprint. Any other lstat
  // error fails, as it does not prove absence.
  if (::lstat(receipt.c_str(), &status) != 0) {
    if (errno != ENOENT) return false;
    digest.update(std::string_view("\0", 1));
    return true;
  }
  digest.update(std::string_view("\1", 1));
  return feed_history_file(digest, receipt, kModelReceiptReadLimit);
}

// The compact array [account, session id, names, identity pairs]; none for a text that is
// not UTF-8 (no JSON text holds it).
std::optional<std::string> fingerprint_inputs(storage::UserId account, std::string_view session_id,
                                              const storage::SpeakerNames& names,
                                              const std::vector<storage::SpeakerIdentity>& identities) {
  try {
    core::Json pairs = core::Json::array();
    for (const auto& identity : identities) {
      pairs.push_back(core::Json::array({identity.attempt_id, identity.provider_speaker_id}));
    }
    // Account 7, session m1 and identity a1 with speaker 0 give [7,"m1", then the names, then
    // [["a1","0"]]].
    std::string text = "[";
    text += std::to_string(account);
    text += ',';
    text += core::Json(std::string(session_id)).dump();
    text += ',';
    text += storage::serialize_speaker_names(names);
    text += ',';
    text += pairs.dump();
    text += ']';
    return text;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// Entries are keyed by content and cannot go stale, so clearing them only makes the next reads
// slower.
void forget_attempt_record_headers() {
  std::lock_guard lock(g_header_memo_lock);
  g_header_memo.clear();
}

// The set drops repeats and sorts: lines with (a2,1), (a1,0), (a2,1) give (a1,0), (a2,1). The
// binary search in referenced_history_attempts depends on this order, and it makes the list
// independent of the order of the lines.
std::vector<storage::SpeakerIdentity> transcript_identities(const std::vector<storage::TranscriptLine>& lines) {
  std::set<std::pair<std::string, std::string>> distinct;
  for (const auto& line : lines) {
    if (line.speaker_identity) distinct.emplace(line.speaker_identity->attempt_id, line.speaker_identity->provider_speaker_id);
  }
  std::vector<storage::SpeakerIdentity> identities;
  identities.reserve(distinct.size());
  for (const auto& [attempt, speaker] : distinct) identities.push_back({attempt, speaker});
  return identities;
}

std::optional<std::string> replayable_binding_attempt_id(storage::SpeakerAssignment& assignment,
                                                         storage::UserId account, std::string_view session_id) {
  if (!assignment.provenance) return std::nullopt;
  auto& provenance = *assignment.provenance;
  // Cleared before the policy is looked at, so a refused binding cannot keep a flag from an
  // earlier run.
  provenance.evidence_verified = false;
  return summary::current_automatic_attempt(provenance, account, session_id);
}

std::map<std::string, std::vector<std::size_t>> referenced_history_attempts(
    storage::SpeakerNames& names, const std::vector<storage::TranscriptLine>& lines, storage::UserId account,
    std::string_view session_id) {
  auto identities = transcript_identities(lines);
  std::map<std::string, std::vector<std::size_t>> attempts;
  for (std::size_t i = 0; i < names.assignments.size(); ++i) {
    auto& assignment = names.assignments[i];
    if (assignment.kind != storage::DecisionKind::Automatic) continue;
    // This comparison has to order identities just as the set in transcript_identities does, or
    // the search would miss entries.
    if (!std::binary_search(identities.begin(), identities.end(), assignment.identity,
                            [](const auto& a, const auto& b) {
                              return std::tie(a.attempt_id, a.provider_speaker_id) <
                                     std::tie(b.attempt_id, b.provider_speaker_id);
                            })) {
      continue;
    }
    // Assignments 0 and 2 bound to a1 and 1 bound to a2 give a1: [0, 2] and a2: [1]. The positions
    // index names.assignments and hold only while that list keeps its order.
    if (auto attempt = replayable_binding_attempt_id(assignment, account, session_id)) attempts[*attempt].push_back(i);
  }
  return attempts;
}

std::optional<HistoryFingerprint> compute_speaker_history_fingerprint(const fs::path& data_dir, storage::UserId account,
                                                                      std::string_view session_id,
                                                                      const storage::SpeakerNames& names,
                                                                      const std::vector<storage::TranscriptLine>& lines) {
  auto identities = transcript_identities(lines);
  if (names.assignments.empty() || identities.empty()) return std::nullopt;
  // referenced_history_attempts clears flags in the names it is given, so it works on a copy.
  storage::SpeakerNames copy = names;
  auto attempts = referenced_history_attempts(copy, lines, account, session_id);
  if (attempts.empty() || attempts.size() > kMaxHistoryAttempts) return std::nullopt;

  auto inputs = fingerprint_inputs(account, session_id, names, identities);
  if (!inputs) return std::nullopt;
  core::Sha256 digest;
  digest.update(kVerifierLabel);
  digest.update(*inputs);
  // The map iterates by attempt id, so the files are hashed in the same order however the
  // assignments are arranged.
  for (const auto& [attempt, positions] : attempts) {
    if (!feed_attempt(digest, data_dir, attempt, account, session_id)) return std::nullopt;
  }
  return digest.finish();
}

}  // namespace quorvil::speaker_evidence
