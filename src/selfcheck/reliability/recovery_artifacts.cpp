/*
 * Checks an interrupted meeting's folder against what a recovery probe says of it, and takes
 * snapshots of that folder for later comparison. Both paths start at resolve_recovery_storage,
 * which must accept the probe's identity and the folders before a file is opened. The proof then
 * compares digests, parses the meeting record, asks the session store for the receipt and
 * transcript, and reads the files again at the end to see whether those steps changed them. A
 * snapshot skips the meaning of the files and keeps their bytes, modification times and folder
 * listings.
 */
#include "selfcheck/reliability/recovery_artifacts.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <limits>

#include "core/sha256.h"
#include "core/text.h"
#include "selfcheck/check_code.h"
#include "selfcheck/check_primitives.h"
#include "selfcheck/contained_paths.h"
#include "speaker_evidence/speaker_snapshot.h"
#include "storage/capture_recovery.h"
#include "storage/session_metadata.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;

struct EvidenceFile {
  const char* path;
  std::size_t limit;
};
constexpr EvidenceFile kWav{"audio/0001.wav", 8388608};
constexpr EvidenceFile kTranscript{"data/realtime_transcript.json", 1048576};
constexpr EvidenceFile kReceipt{"data/capture_interruption.json", 8192};
constexpr EvidenceFile kMetadata{"session.json", 65536};
// A snapshot's file entry carries no name, so its position, which follows this array, is what
// tells the files apart.
constexpr std::array<EvidenceFile, 4> kSnapshotFiles{kMetadata, kTranscript, kReceipt, kWav};
constexpr std::size_t kWavHeader = 44;
constexpr std::size_t kMaxDirectoryNames = 1000;

bool lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The partition is 'u' and 1 to 64 lowercase hex digits, so "u0a" passes while "u" and "u0A" do
// not. Both strings become path components: id_char admits neither '/' nor '.', so a session such
// as "../x" is refused.
bool identity_valid(const feature::RecoveryProbe& p) {
  const std::string_view partition(p.partition);
  return p.account > 0 && p.parent_pid > 1 && p.version == 1 && partition.size() >= 2 && partition.size() <= 65 &&
         partition.front() == 'u' && std::all_of(partition.begin() + 1, partition.end(), lower_hex) &&
         !p.session.empty() && p.session.size() <= 200 && std::all_of(p.session.begin(), p.session.end(), id_char);
}

fs::path meeting_dir(const fs::path& root, const feature::RecoveryProbe& probe) {
  return storage::session_dir_path(storage::StorageRoot::fixed(root / "sessions" / probe.partition), probe.session);
}

std::array<fs::path, 5> recovery_directories(const fs::path& root, const feature::RecoveryProbe& probe) {
  const fs::path meeting = meeting_dir(root, probe);
  return {root / "sessions", root / "sessions" / probe.partition, meeting, meeting / "data", meeting / "audio"};
}

// lstat catches a link at the last component only. Comparing with the canonical path also catches
// a link higher up, since resolving it gives other components than the path that was asked for.
bool real_canonical_directory(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  std::error_code ec;
  const fs::path canonical = fs::canonical(path, ec);
  return !ec && same_components(canonical, path);
}

// Neither a file nor a link (dangling or not) is there.
bool absent(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return false;
  return ::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode);
}

RecordingPrefix recording_prefix(const feature::Prefix& prefix) { return {prefix.samples, prefix.sha256}; }

core::Status verify_audio(const RecoveryArtifacts& read, const feature::Prefix& pcm,
                          const storage::CaptureRecoveryReceipt& receipt, std::uint64_t generation) {
  const auto fail = [] { return check_failure("reliability_recovery_pcm_invalid"); };
  // Checked before the doubling below, which could otherwise wrap around and turn a huge sample
  // count into a small, plausible byte count.
  if (pcm.samples > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / 2) return fail();
  const std::uint64_t bytes = pcm.samples * 2;
  // The size must match exactly, so the probe's prefix is the whole recording here: 16,000 samples
  // make 32,000 bytes and need a WAV of 32,044. This also guarantees that the header can be cut
  // off in the next step.
  if (bytes < 32000 || bytes > kWav.limit || read.wav.size() != bytes + kWavHeader) return fail();
  if (!pcm_prefix_matches(std::string_view(read.wav).substr(kWavHeader), recording_prefix(pcm))) return fail();
  if (receipt.pcm_bytes != bytes || receipt.pcm_sha256 != pcm.sha256 || receipt.generation != generation ||
      !receipt.drain_complete) {
    return fail();
  }
  return core::ok();
}

core::Status verify_transcript(const storage::StorageRoot& base, const feature::RecoveryProbe& probe,
                               const RecoveryArtifacts& read, const storage::CaptureRecoveryReceipt& receipt) {
  const auto fail = [] { return check_failure("reliability_recovery_transcript_invalid"); };
  // The transcript is obtained twice, through the session store and from the bytes already read.
  // Serializing both again compares the lines themselves, so layout differences in the file do not
  // matter, but a store that answers other lines than the file holds is refused.
  auto loaded = speaker_evidence::load_speaker_names_file(base, probe.session);
  if (!loaded) return fail();
  auto parsed = storage::parse_transcript_lines(read.transcript);
  if (!parsed || loaded->lines.empty()) return fail();
  auto loaded_text = storage::serialize_transcript_line(loaded->lines);
  auto parsed_text = storage::serialize_transcript_line(*parsed);
  if (!loaded_text || !parsed_text || *loaded_text != *parsed_text) return fail();
  if (receipt.transcript_lines != loaded->lines.size()) return fail();
  std::vector<std::string> texts;
  for (const auto& line : loaded->lines) texts.push_back(line.text);
  if (!feature::transcript_has_cue_word(texts)) return fail();
  return core::ok();
}

// The order is audio, transcript, receipt, metadata; the list built from the probe in
// verify_recovery_artifacts must keep the same one.
feature::ArtifactDigests digests_of(const RecoveryArtifacts& read) {
  return {core::sha256_hex(read.wav), core::sha256_hex(read.transcript), core::sha256_hex(read.receipt),
          core::sha256_hex(read.metadata)};
}

core::Result<std::vector<std::string>> directory_names(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return check_failure("reliability_recovery_path_invalid");
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    // Tested before the entry is added, so a folder of exactly 1,000 names passes and the next
    // entry fails.
    if (names.size() == kMaxDirectoryNames) return check_failure("reliability_recovery_directory_unbounded");
    struct stat st {};
    const std::string name = it->path().filename().native();
    if (::lstat(it->path().c_str(), &st) != 0 || S_ISLNK(st.st_mode) || !core::is_valid_utf8(name)) {
      return check_failure("reliability_recovery_path_invalid");
    }
    names.push_back(name);
  }
  // A failed increment turns the iterator into the end iterator and leaves the loop as if the
  // folder were finished; without this test a partial listing would be returned as complete.
  if (ec) return check_failure("reliability_recovery_path_invalid");
  // Directory iteration has no specified order, so two listings of an unchanged folder compare
  // equal only once sorted.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

bool pcm_prefix_matches(std::string_view pcm, const RecordingPrefix& prefix) {
  // An empty prefix would match any PCM, so zero is refused. The upper bound keeps the doubling
  // within 64 bits: at most 2^63 - 1 samples, or 2^64 - 2 bytes. PCM beyond the prefix is ignored,
  // so 16,000 samples against 40,000 bytes hash just the first 32,000.
  if (prefix.samples == 0 || prefix.samples > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return false;
  const std::uint64_t bytes = prefix.samples * 2;
  return bytes <= pcm.size() && core::sha256_hex(pcm.substr(0, bytes)) == prefix.sha256;
}

core::Result<fs::path> resolve_recovery_storage(const fs::path& root, const feature::RecoveryProbe& probe) {
  // Must come first, because the folder paths are built from the probe's own partition and
  // session.
  if (!identity_valid(probe)) return check_failure("reliability_recovery_identity_invalid");
  for (const fs::path& dir : recovery_directories(root, probe)) {
    if (!real_canonical_directory(dir)) return check_failure("reliability_recovery_path_invalid");
  }
  return root / "sessions" / probe.partition;
}

core::Result<RecoveryArtifacts> read_recovery_artifacts(const fs::path& root, const feature::RecoveryProbe& probe) {
  auto base = resolve_recovery_storage(root, probe);
  if (!base) return std::unexpected(base.error());
  const fs::path meeting = storage::session_dir_path(storage::StorageRoot::fixed(*base), probe.session);
  if (!absent(meeting / "data" / "transcript.json") || !absent(meeting / "summary.md")) {
    return check_failure("reliability_recovery_finish_already_started");
  }
  RecoveryArtifacts read;
  // Each file is paired with the address of the member it fills, so a file's limit and destination
  // stay together.
  for (auto [file, into] : {std::pair{kWav, &read.wav}, std::pair{kTranscript, &read.transcript},
                            std::pair{kReceipt, &read.receipt}, std::pair{kMetadata, &read.metadata}}) {
    auto bytes = read_private_file(meeting / file.path, file.limit);
    if (!bytes) return std::unexpected(bytes.error());
    *into = std::move(*bytes);
  }
  return read;
}

core::Status verify_recovery_artifacts(const fs::path& root, const feature::RecoveryProbe& probe) {
  auto first = read_recovery_artifacts(root, probe);
  if (!first) return std::unexpected(first.error());
  // Done before any parsing, so the later steps work on bytes whose digests the probe already
  // names.
  if (!feature::artifact_digests_equal({probe.wav, probe.transcript, probe.receipt, probe.metadata},
                                       digests_of(*first))) {
    return check_failure("reliability_recovery_artifact_changed");
  }
  auto record = storage::parse_session_metadata(first->metadata);
  if (!record) return check_failure("reliability_recovery_metadata_invalid");
  if (record->id != probe.session || record->state != storage::SessionState::Error) {
    return check_failure("reliability_recovery_not_interrupted");
  }
  const auto base = storage::StorageRoot::fixed(root / "sessions" / probe.partition);
  auto receipt = storage::verify_capture_recovery(base, probe.session);
  // Two layers are tested apart: the outer one is a verification that failed, the inner one a
  // verification that found no receipt.
  if (!receipt) return check_failure("reliability_recovery_receipt_invalid");
  if (!*receipt) return check_failure("reliability_recovery_receipt_missing");
  if (!probe.pcm) return check_failure("reliability_recovery_pcm_invalid");
  if (auto audio = verify_audio(*first, *probe.pcm, **receipt, probe.generation); !audio) return audio;
  if (auto lines = verify_transcript(base, probe, *first, **receipt); !lines) return lines;
  // The store has opened the meeting by now, so this pass shows whether its readers, or anything
  // else meanwhile, altered one of the four files. It also repeats the folder checks and the test
  // for a started finish.
  auto second = read_recovery_artifacts(root, probe);
  if (!second) return std::unexpected(second.error());
  if (!feature::artifact_digests_equal(digests_of(*first), digests_of(*second))) {
    return check_failure("reliability_recovery_reader_mutated_files");
  }
  return core::ok();
}

core::Result<RecoverySnapshot> snapshot_recovery_files(const fs::path& root, const feature::RecoveryProbe& probe) {
  auto base = resolve_recovery_storage(root, probe);
  if (!base) return std::unexpected(base.error());
  const fs::path meeting = storage::session_dir_path(storage::StorageRoot::fixed(*base), probe.session);
  RecoverySnapshot snapshot;
  for (const EvidenceFile& file : kSnapshotFiles) {
    auto bytes = read_private_file(meeting / file.path, file.limit);
    if (!bytes) return std::unexpected(bytes.error());
    struct stat st {};
    if (::stat((meeting / file.path).c_str(), &st) != 0 || st.st_mtim.tv_nsec < 0 ||
        st.st_mtim.tv_nsec > 999999999) {
      return check_failure("reliability_recovery_path_invalid");
    }
    snapshot.files.push_back({std::move(*bytes), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                              static_cast<std::int64_t>(st.st_mtim.tv_nsec)});
  }
  // The listings reveal entries added, removed or renamed in these five folders. Other files'
  // contents are not recorded, and a finished meeting can be snapshotted too, since the finish
  // test belongs to read_recovery_artifacts.
  for (const fs::path& dir : recovery_directories(root, probe)) {
    auto names = directory_names(dir);
    if (!names) return std::unexpected(names.error());
    snapshot.directories.push_back(std::move(*names));
  }
  return snapshot;
}

}  // namespace quorvil::selfcheck
