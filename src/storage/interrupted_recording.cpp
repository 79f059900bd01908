/*
 * Rescues recordings that a killed process left behind. recover_interrupted_recordings walks the
 * meeting folders: it finishes publications, clears stale temporaries, deletes folders that held
 * nothing else and hands the rest to recover_interrupted_recording. That one writes the kept audio
 * as one WAV, folds the line journal into the autosaved transcript, stores a receipt with the
 * digests of both and only then removes the recording files. Because the audio and the journal
 * stay until that last step, a run that is cut short can be repeated.
 */
#include "storage/interrupted_recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/sha256.h"
#include "storage/file_replace.h"
#include "storage/file_system_seam.h"
#include "storage/recording_files.h"
#include "storage/session_metadata.h"
#include "storage/transcript_line.h"

namespace quorvil::storage {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRecordLimit = 65536;
// Levels of subfolders searched below a meeting's folder; a folder deeper than that is not entered
// and counts as other content.
constexpr int kTemporaryDepth = 3;

CaptureRecoveryError io_error(std::error_code ec) { return CaptureRecoveryError::io(ec); }

// Uses lstat, so a symbolic link does not pass as the file it points to. `status` is meaningful
// only when the answer is true.
bool regular_file(const fs::path& path, struct stat& status) {
  return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool left_recording(SessionState state) {
  return state == SessionState::Recording || state == SessionState::Paused || state == SessionState::Processing ||
         state == SessionState::Error;
}

// The names the file replacements give their temporary files: ".<name>.tmp-<pid>-<ns>",
// ".tmpXXXXXX" and ".<name>.<hex>.tmp".
bool temporary_name(const std::string& name) {
  if (name.size() < 4 || name[0] != '.') return false;
  return name.starts_with(".tmp") || name.find(".tmp-") != std::string::npos || name.ends_with(".tmp");
}

// Removes the stale temporary files under `folder`; answers whether anything else is there.
bool remove_stale_temporaries(const fs::path& folder, fs::file_time_type started, int depth, std::size_t& removed) {
  bool other = false;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // The entry's type as the folder listing gave it; links are never followed.
    const bool link = it->is_symlink(ec);
    const bool folder_entry = !link && it->is_directory(ec);
    // An entry of unknown type counts as other content, which keeps the caller from deleting the
    // folder.
    if (ec) return true;
    const std::string name = it->path().filename().string();
    if (folder_entry) {
      // A subfolder left with nothing but removed temporaries, or empty from the start, does not
      // count as content.
      if (depth == 0 || remove_stale_temporaries(it->path(), started, depth - 1, removed)) other = true;
      continue;
    }
    if (!link && temporary_name(name) && it->is_regular_file(ec)) {
      const auto changed = fs::last_write_time(it->path(), ec);
      // Only files last changed before `started` go; a newer one may belong to a write that is
      // still running.
      if (!ec && changed < started && ::unlink(it->path().c_str()) == 0) {
        ++removed;
        continue;
      }
    }
    other = true;
  }
  return other || ec;
}

// The autosaved lines with the journal's lines that are not among them, in journal order.
std::vector<TranscriptLine> folded_lines(const fs::path& folder) {
  std::vector<TranscriptLine> lines;
  auto saved = read_regular_file_limited(folder / "data" / "realtime_transcript.json", kRecoveryTranscriptLimit);
  if (saved) {
    if (auto parsed = parse_transcript_lines(*saved)) lines = std::move(*parsed);
  }
  auto journal = read_regular_file_limited(line_journal_path(folder), kRecoveryTranscriptLimit);
  if (!journal) return lines;
  std::set<std::string> known;
  for (const auto& line : lines) known.insert(line.id);
  for (auto& line : read_line_journal(*journal)) {
    // Insertion fails for an id already seen, so the autosaved version of a line wins: saved a, b
    // and journal b, c give a, b, c. An id repeated within the journal keeps its first line.
    if (known.insert(line.id).second) lines.push_back(std::move(line));
  }
  return lines;
}

// "audio/0001.wav" from the kept audio file: its whole even length (a torn last sample left
// out). Answers the PCM bytes and their digest.
CaptureResult<std::pair<std::uint64_t, std::string>> write_recovery_wav(const fs::path& folder, std::uint64_t size) {
  // A file of 7 bytes gives 6 here, three whole 16-bit samples.
  const std::uint64_t pcm_bytes = std::min<std::uint64_t>(size - size % 2, kMaxRecoveryPcmBytes - 1);
  core::UniqueFd source = core::open_retrying(capture_pcm_path(folder), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (source.get() < 0) return std::unexpected(io_error(core::last_system_error()));
  const fs::path audio = folder / "audio";
  if (auto ready = ensure_real_directory(audio); !ready) return std::unexpected(ready.error());
  core::Sha256 digest;
  std::vector<std::uint8_t> block(kWavPcmBlock);
  // Each call reuses `block`, so a returned piece is valid only until the next call, and `want`
  // must not exceed kWavPcmBlock. The digest takes the bytes in the order they are asked for.
  const PcmBlockReader read = [&](std::uint64_t offset,
                                  std::size_t want) -> std::expected<std::string_view, std::error_code> {
    auto got = file_system_seam().read_at(source.get(), offset, std::span(block.data(), want));
    if (!got) return std::unexpected(got.error());
    // The length was fixed before reading began, so a short read means the audio cannot fill it;
    // the error stops the write.
    if (*got != want) return std::unexpected(std::make_error_code(std::errc::io_error));
    const std::string_view piece(reinterpret_cast<const char*>(block.data()), want);
    digest.update(piece);
    return piece;
  };
  if (auto written = write_file_durable_pieces(audio / "0001.wav", recovery_wav_pieces(0, pcm_bytes, read));
      !written) {
    return std::unexpected(written.error());
  }
  return std::pair{pcm_bytes, digest.hex()};
}

// The WAV files after the first, left by a finish the kill cut short: 0001.wav holds all.
CaptureResult<void> remove_later_wav_files(const fs::path& folder) {
  std::error_code ec;
  bool removed = false;
  for (fs::directory_iterator it(folder / "audio", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Matches exactly four digits and ".wav": "0002.wav" goes, while "001a.wav" stays because its
    // first non-digit is at index 3.
    if (name.size() == 8 && name.ends_with(".wav") && name != "0001.wav" &&
        name.find_first_not_of("0123456789") == 4) {
      if (::unlink(it->path().c_str()) != 0) return std::unexpected(io_error(core::last_system_error()));
      removed = true;
    }
  }
  if (ec) return std::unexpected(io_error(ec));
  if (removed) {
    if (auto flushed = core::flush_folder(folder / "audio")) return std::unexpected(io_error(flushed));
  }
  return {};
}

}  // namespace

// Answers true only when this call wrote a receipt and removed the recording files. False covers
// every case with nothing to rescue, including a session.json that cannot be read or parsed, where
// the recording files are left alone.
CaptureResult<bool> recover_interrupted_recording(const StorageRoot& root, std::string_view session_id) {
  if (!is_plain_path_component(session_id)) return std::unexpected(CaptureRecoveryError::invalid());
  const fs::path folder = session_dir_path(root, session_id);
  struct stat pcm_status{}, journal_status{};
  const bool has_pcm = regular_file(capture_pcm_path(folder), pcm_status);
  const bool has_journal = regular_file(line_journal_path(folder), journal_status);
  if (!has_pcm && !has_journal) return false;
  auto record_text = read_regular_file_limited(folder / "session.json", kRecordLimit);
  if (!record_text) return false;
  auto record = parse_session_metadata(*record_text);
  if (!record || !left_recording(record->state)) return false;

  // A copy a capture failure saved, or a transcript a finish committed, already holds it all.
  auto existing = verify_capture_recovery(root, session_id);
  struct stat committed{};
  const bool finished = regular_file(folder / "data" / "transcript.json", committed);
  if ((existing && *existing) || finished) {
    struct stat wav{};
    // With a committed transcript but no 0001.wav, the raw audio may be the only sound left, so
    // nothing is removed.
    if (finished && has_pcm && !regular_file(folder / "audio" / "0001.wav", wav)) return false;
    if (auto ec = remove_recording_files(folder)) return std::unexpected(io_error(ec));
    return false;
  }

  const auto lines = folded_lines(folder);
  CaptureRecoveryReceipt receipt;
  receipt.session_id = std::string(session_id);
  receipt.transcript_lines = lines.size();
  receipt.drain_complete = false;
  // The digest of empty input stands when there is no audio to write; a written WAV replaces it
  // below.
  receipt.pcm_sha256 = core::sha256_hex("");
  const std::uint64_t pcm_size = has_pcm ? static_cast<std::uint64_t>(pcm_status.st_size) : 0;
  // Fewer than 2 bytes hold no whole sample, so without lines there is nothing to rescue.
  if (pcm_size < 2 && lines.empty()) {
    if (auto ec = remove_recording_files(folder)) return std::unexpected(io_error(ec));
    return false;
  }
  if (auto data = ensure_real_directory(folder / "data"); !data) return std::unexpected(data.error());
  if (pcm_size >= 2) {
    auto wav = write_recovery_wav(folder, pcm_size);
    if (!wav) return std::unexpected(wav.error());
    receipt.pcm_bytes = wav->first;
    receipt.pcm_sha256 = wav->second;
    if (auto removed = remove_later_wav_files(folder); !removed) return std::unexpected(removed.error());
  }
  auto transcript = serialize_transcript_lines_pretty(lines);
  if (!transcript) return std::unexpected(CaptureRecoveryError::serialization(transcript.error().message));
  receipt.transcript_sha256 = core::sha256_hex(*transcript);
  // This replaces the file that folded_lines reads. If the process dies before the journal is
  // removed, the next run finds the journal's ids already in it and adds no line twice.
  if (auto written = write_file_durable(folder / "data" / "realtime_transcript.json", *transcript); !written) {
    return std::unexpected(written.error());
  }
  // Written after the audio and the transcript it describes, so that a receipt on disk never
  // stands for content still to be written.
  if (auto written = write_file_durable(folder / "data" / "capture_interruption.json",
                                        write_capture_recovery_receipt(receipt));
      !written) {
    return std::unexpected(written.error());
  }
  // Only a durable receipt lets the files go.
  if (auto ec = remove_recording_files(folder)) return std::unexpected(io_error(ec));
  return true;
}

StorageResult<StartupRecovery> recover_interrupted_recordings(const StorageRoot& root, fs::file_time_type started) {
  StartupRecovery counts;
  auto scoped = scoped_storage_root(root);
  if (!scoped) {
    // Nobody signed in means there are no meetings to look at, so zero counts are returned rather
    // than an error.
    if (scoped.error().kind() == SessionStorageError::Kind::NotSignedIn) return counts;
    return std::unexpected(scoped.error());
  }
  struct stat status{};
  if (::stat(scoped->c_str(), &status) != 0) return counts;
  std::error_code ec;
  // Collected before any work, because the loop below deletes folders from the directory being
  // listed.
  std::vector<fs::path> folders;
  for (fs::directory_iterator it(*scoped, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) folders.push_back(it->path());
  }
  if (ec) return std::unexpected(SessionStorageError::io(ec));
  for (const auto& folder : folders) {
    const std::size_t before = counts.temporaries;
    // The staged files of a publication a kill cut short are put in place, not thrown away;
    // when that fails they stay for the meeting's next read to finish.
    const bool published = bool(finish_interrupted_publications(folder));
    // A failed publication skips the clean-up altogether, since its staged files carry temporary
    // names and would be removed.
    const bool other = !published || remove_stale_temporaries(folder, started, kTemporaryDepth, counts.temporaries);
    // The folder goes only if this pass removed a temporary from it; one that was already empty is
    // kept.
    if (!other && counts.temporaries > before) {
      fs::remove_all(folder, ec);
      if (!ec) ++counts.empty_folders;
      continue;
    }
    const std::string id = folder.filename().string();
    auto recovered = recover_interrupted_recording(root, id);
    // One meeting's failure is counted and the loop goes on. A meeting with an unfinished
    // publication counts as failed even when its recording was recovered.
    if (!recovered || !published) {
      ++counts.failed;
    } else if (*recovered) {
      ++counts.recovered;
    }
  }
  return counts;
}

}  // namespace quorvil::storage
