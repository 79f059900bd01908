/*
 * Establishes which automatic speaker names their evidence supports, trying the cheapest source
 * first: the process cache, then the signed file, then a full replay. replay_speaker_history
 * clears the verified flags and passes control to an installed override or to the built-in path,
 * which uses the evidence fingerprint as its key. The bytes it may return are for
 * save_verified_speaker_history; nothing is written during the replay itself. The cache lock is
 * held only while a slot is looked up, and the slot's own lock during verification, so callers
 * with different fingerprints do not wait for each other's replay.
 */
#include "speaker_evidence/speaker_history_replay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>

#include "core/log.h"
#include "speaker_evidence/speaker_history_fingerprint.h"
#include "speaker_evidence/speaker_policy_replay.h"
#include "storage/file_replace.h"

namespace quorvil::speaker_evidence {
namespace {

constexpr std::string_view kSpeakerHistoryReplayLog = "quorvil_session_open";
constexpr std::size_t kVerifiedHistoryCacheEntries = 16;
constexpr std::string_view kVerifiedHistoryFile = "speaker_history_verified.json";

std::mutex g_replay_mutex;
// Empty means the built-in replay; read and changed under g_replay_mutex.
SpeakerHistoryReplay g_replay;

// Shared by every caller of one meeting and fingerprint: filled at most once, with the names
// and their verified flags as established.
struct VerifiedHistorySlot {
  std::mutex lock;
  // Stays empty after a failed replay, so the next caller tries again.
  std::optional<storage::SpeakerNames> names;
};

struct VerifiedHistoryEntry {
  std::filesystem::path data_dir;
  HistoryFingerprint fingerprint;
  // Shared, so a slot pushed out of the cache lives on for the callers still using it.
  std::shared_ptr<VerifiedHistorySlot> slot;
};

std::mutex g_cache_mutex;
std::vector<VerifiedHistoryEntry> g_cache;  // oldest first

std::shared_ptr<VerifiedHistorySlot> verified_history_slot(const std::filesystem::path& data_dir,
                                                           const HistoryFingerprint& fingerprint) {
  std::lock_guard lock(g_cache_mutex);
  auto found = std::find_if(g_cache.begin(), g_cache.end(), [&](const VerifiedHistoryEntry& entry) {
    return entry.fingerprint == fingerprint && entry.data_dir == data_dir;
  });
  if (found != g_cache.end()) {
    // A hit moves to the back: with A, B, C a hit on A leaves B, C, A. The front is thus the entry
    // unused for longest, and the one erased when the cache is full.
    std::rotate(found, found + 1, g_cache.end());
    return g_cache.back().slot;
  }
  if (g_cache.size() >= kVerifiedHistoryCacheEntries) g_cache.erase(g_cache.begin());
  g_cache.push_back({data_dir, fingerprint, std::make_shared<VerifiedHistorySlot>()});
  return g_cache.back().slot;
}

// Without a fingerprint there is nothing to tie the outcome to, so it is neither cached nor
// offered for saving.
ReplayResult replay_without_cache(const std::filesystem::path& data_dir, storage::UserId account,
                                  std::string_view session_id, storage::SpeakerNames& names,
                                  const std::vector<storage::TranscriptLine>& lines) {
  auto replayed = replay_speaker_history_attempts(data_dir, account, session_id, names, lines);
  if (!replayed) return std::unexpected(replayed.error());
  return std::optional<std::string>{};
}

}  // namespace

std::optional<SignedVerification> read_verified_speaker_history(const std::filesystem::path& data_dir) {
  const std::filesystem::path path = data_dir / kVerifiedHistoryFile;
  struct stat status{};
  // Checked before opening, since opening a named pipe for reading would wait for a writer.
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<std::uint64_t>(status.st_size) > kVerifiedHistoryMaxBytes) {
    return std::nullopt;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  // One byte more than the limit, so that a file that grew after lstat shows up as too long
  // instead of being cut to a seemingly complete text.
  std::string text(kVerifiedHistoryMaxBytes + 1, '\0');
  std::size_t filled = 0;
  bool failed = false;
  while (filled < text.size()) {
    ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      failed = got < 0;
      break;
    }
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (failed || filled > kVerifiedHistoryMaxBytes) return std::nullopt;
  text.resize(filled);
  return parse_signed_verification(text);
}

ReplayResult replay_speaker_history_verified(const std::filesystem::path& data_dir, bool scoped,
                                             std::optional<storage::UserId> account, std::string_view session_id,
                                             storage::SpeakerNames& names,
                                             const std::vector<storage::TranscriptLine>& lines) {
  if (!scoped || !account) return std::optional<std::string>{};
  auto fingerprint = compute_speaker_history_fingerprint(data_dir, *account, session_id, names, lines);
  if (!fingerprint) return replay_without_cache(data_dir, *account, session_id, names, lines);

  auto slot = verified_history_slot(data_dir, *fingerprint);
  // Held until return: a second caller with the same fingerprint waits here and then takes the
  // names the first one stored.
  std::lock_guard hold(slot->lock);
  if (slot->names) {
    names = *slot->names;
    return std::optional<std::string>{};
  }
  // The directory has one such file, so it may hold another meeting's record, which fails on its
  // fingerprint. A refused record leaves the names unmarked for the replay below.
  if (auto stored = read_verified_speaker_history(data_dir);
      stored && verify_speaker_verification(*stored, *fingerprint, names)) {
    slot->names = names;
    core::log::debug(kSpeakerHistoryReplayLog, "speaker verification snapshot hit");
    return std::optional<std::string>{};
  }
  auto replayed = replay_speaker_history_attempts(data_dir, *account, session_id, names, lines);
  if (!replayed) return std::unexpected(replayed.error());
  // A file that changed while the replay read it leaves the slot empty and saves nothing.
  auto again = compute_speaker_history_fingerprint(data_dir, *account, session_id, names, lines);
  if (!again || *again != *fingerprint) return std::optional<std::string>{};
  // Stored before signing, so a missing key or an oversized record only costs the saved copy, not
  // the cached one.
  slot->names = names;
  return sign_speaker_verification(*fingerprint, names);
}

ReplayResult replay_speaker_history(const std::filesystem::path& data_dir, bool scoped,
                                    std::optional<storage::UserId> account, std::string_view session_id,
                                    storage::SpeakerNames& names, const std::vector<storage::TranscriptLine>& lines) {
  // Copied under the lock and called outside it, so an override may run long or itself install
  // another without a deadlock.
  SpeakerHistoryReplay replay;
  {
    std::lock_guard lock(g_replay_mutex);
    replay = g_replay;
  }
  // Done before either path can return early or fail, so no flag the caller brought along passes
  // for a fresh result.
  for (auto& assignment : names.assignments) {
    if (assignment.provenance) assignment.provenance->evidence_verified = false;
  }
  if (replay) return replay(data_dir, scoped, account, session_id, names, lines);
  return replay_speaker_history_verified(data_dir, scoped, account, session_id, names, lines);
}

// The two locks are taken one after the other, never nested.
void forget_verified_speaker_histories() {
  {
    std::lock_guard lock(g_cache_mutex);
    g_cache.clear();
  }
  forget_attempt_record_headers();
}

void save_verified_speaker_history(std::string_view bytes, const std::filesystem::path& data_dir) {
  auto written = storage::write_file_durable(data_dir / kVerifiedHistoryFile, bytes);
  if (!written) {
    core::log::debug(kSpeakerHistoryReplayLog, "Could not save verified speaker history", {{"error", written.error().message()}});
  }
}

// Overrides nest when destroyed in reverse order: with B placed over A, the end of B brings back
// A, and the end of A what was there before.
ScopedSpeakerHistoryReplay::ScopedSpeakerHistoryReplay(SpeakerHistoryReplay replay) {
  std::lock_guard lock(g_replay_mutex);
  m_previous = std::exchange(g_replay, std::move(replay));
}

ScopedSpeakerHistoryReplay::~ScopedSpeakerHistoryReplay() {
  std::lock_guard lock(g_replay_mutex);
  g_replay = std::move(m_previous);
}

}  // namespace quorvil::speaker_evidence
