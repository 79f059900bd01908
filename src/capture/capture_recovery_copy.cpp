/*
 * Saves the drained audio and lines of a stopped capture into its meeting folder and answers with
 * a receipt of sizes and digests. The request, the folders, the stored record and an earlier
 * receipt are checked first, and the texts are built in memory, so a refusal there leaves the
 * meeting's own files as they were. The writes then keep a fixed order, audio, transcript, record,
 * receipt, so that a receipt on disk implies the files before it.
 */
#include "capture/capture_recovery_copy.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/sha256.h"
#include "core/utc_stamp.h"
#include "storage/file_replace.h"
#include "storage/session_metadata.h"

namespace quorvil::capture {
namespace {

namespace fs = std::filesystem;
using storage::CaptureRecoveryError;
using storage::CaptureRecoveryReceipt;
using Result = storage::CaptureResult<CaptureRecoveryReceipt>;

constexpr std::size_t kSessionRecordLimit = 65536;

// A folder that is not there is a file-system error; something else of that name is unfit.
storage::CaptureResult<void> existing_directory(const fs::path& path) {
  struct stat status{};
  if (::stat(path.c_str(), &status) != 0) {
    return std::unexpected(CaptureRecoveryError::io(std::error_code(errno, std::generic_category())));
  }
  if (!S_ISDIR(status.st_mode)) return std::unexpected(CaptureRecoveryError::invalid());
  return {};
}

// lstat does not follow links, so even a dangling link under that name counts as present.
bool path_present(const fs::path& path) {
  struct stat status{};
  return ::lstat(path.c_str(), &status) == 0;
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

Result save_capture_recovery_copy(const RecoveryCopyRequest& request) {
  // Refuse a copy of another capture or of impossible sizes.
  if (!request.drained) return std::unexpected(CaptureRecoveryError::invalid());
  if (!request.identity_current || !request.identity_current()) {
    return std::unexpected(CaptureRecoveryError::identity_changed());
  }
  const auto& drained = *request.drained;
  // The id is joined onto the storage root below, so it has to be a plain component before a path
  // is built from it. Samples take two bytes: 3200 bytes are 1600 samples, while 3201 would end in
  // half a sample and are refused.
  if (!storage::is_plain_path_component(request.session_id) || drained.pcm.size() % 2 != 0 ||
      drained.pcm.size() > storage::kMaxRecoveryPcmBytes) {
    return std::unexpected(CaptureRecoveryError::invalid());
  }
  // The account's meeting folder must exist as a real folder.
  auto scoped = storage::scoped_storage_root(request.root);
  if (!scoped) return std::unexpected(CaptureRecoveryError::storage(scoped.error()));
  const fs::path folder = *scoped / request.session_id;
  if (auto ok = existing_directory(*scoped); !ok) return std::unexpected(ok.error());
  if (auto ok = existing_directory(folder); !ok) return std::unexpected(ok.error());
  // The stored meeting must still be this capture's, recording, paused or already failed.
  const fs::path record_path = folder / "session.json";
  auto record_text = storage::read_regular_file_limited(record_path, kSessionRecordLimit);
  if (!record_text) return std::unexpected(record_text.error());
  auto record = storage::parse_session_metadata(*record_text);
  if (!record) return std::unexpected(CaptureRecoveryError::serialization(record.error().message));
  const auto stored_state = record->state;
  // Error is accepted because an earlier save may have rewritten the record and stopped before its
  // receipt; refusing it would block the repeat.
  if (record->id != request.session_id ||
      (stored_state != storage::SessionState::Recording && stored_state != storage::SessionState::Paused &&
       stored_state != storage::SessionState::Error)) {
    return std::unexpected(CaptureRecoveryError::identity_changed());
  }
  // A committed transcript means a finish got there first.
  const fs::path data = folder / "data";
  if (auto ok = storage::ensure_real_directory(data); !ok) return std::unexpected(ok.error());
  if (path_present(data / "transcript.json")) return std::unexpected(CaptureRecoveryError::identity_changed());
  // The drained lines as the live transcript file.
  auto transcript = storage::serialize_transcript_lines_pretty(drained.lines);
  if (!transcript) return std::unexpected(CaptureRecoveryError::serialization(transcript.error().message));
  if (transcript->size() > storage::kRecoveryTranscriptLimit) return std::unexpected(CaptureRecoveryError::invalid());
  // The receipt of what is saved.
  const std::string pcm = as_text(drained.pcm);
  CaptureRecoveryReceipt receipt;
  receipt.session_id = request.session_id;
  receipt.generation = request.generation;
  receipt.pcm_bytes = pcm.size();
  receipt.transcript_lines = drained.lines.size();
  receipt.drain_complete = request.drain_complete;
  // The digest covers the samples alone, without the WAV header: one second of audio gives
  // pcm_bytes 32000, although the file is longer.
  receipt.pcm_sha256 = core::sha256_hex(pcm);
  receipt.transcript_sha256 = core::sha256_hex(*transcript);
  // An earlier copy must be this very copy.
  auto existing = storage::verify_capture_recovery(request.root, request.session_id);
  if (!existing) return std::unexpected(existing.error());
  // The outer result reports a failed check; the inner optional is empty when there is no copy
  // yet. A differing receipt stops the save before it touches the files that receipt describes.
  if (*existing && **existing != receipt) return std::unexpected(CaptureRecoveryError::invalid());
  // The meeting record marked as failed.
  auto updated = *record;
  updated.state = storage::SessionState::Error;
  updated.updated_at = core::format_utc_stamp(request.now);
  auto updated_text = storage::session_metadata_text(updated);
  if (!updated_text) return std::unexpected(CaptureRecoveryError::serialization(updated_text.error().message));
  // The audio, unless the same file is already there; with neither audio nor lines only the
  // record changes.
  if (!pcm.empty()) {
    const fs::path audio = folder / "audio";
    if (auto ok = storage::ensure_real_directory(audio); !ok) return std::unexpected(ok.error());
    const std::string wav = storage::recovery_wav_header(pcm.size()) + pcm;
    const fs::path wav_path = audio / "0001.wav";
    auto present = storage::check_replace_target(wav_path);
    if (!present) return std::unexpected(present.error());
    if (*present) {
      // The expected size serves as the limit, since a longer file could not be equal. A file that
      // differs is refused, not overwritten.
      auto kept = storage::read_regular_file_limited(wav_path, wav.size());
      if (!kept) return std::unexpected(kept.error());
      if (*kept != wav) return std::unexpected(CaptureRecoveryError::invalid());
    } else if (auto written = storage::write_file_durable(wav_path, wav); !written) {
      return std::unexpected(written.error());
    }
  } else if (drained.lines.empty()) {
    // Lines without audio skip this branch and go on without a WAV file. Here the record still
    // moves to Error, and the caller gets nothing_captured even though the write succeeded; no
    // receipt is written.
    if (auto written = storage::write_file_durable(record_path, *updated_text); !written) {
      return std::unexpected(written.error());
    }
    return std::unexpected(CaptureRecoveryError::nothing_captured());
  }
  // Transcript, record and, last, the receipt, each flushed to disk.
  if (*existing) {
    // The record is written before the receipt, so a receipt beside a record still Recording or
    // Paused does not fit that order and is refused. Otherwise the copy is complete and nothing is
    // written again.
    if (stored_state != storage::SessionState::Error) return std::unexpected(CaptureRecoveryError::invalid());
    return receipt;
  }
  if (auto written = storage::write_file_durable(data / "realtime_transcript.json", *transcript); !written) {
    return std::unexpected(written.error());
  }
  if (auto written = storage::write_file_durable(record_path, *updated_text); !written) {
    return std::unexpected(written.error());
  }
  // A save that stops before this step leaves no receipt; a repeat with the same data then finds
  // its WAV file equal, writes transcript and record again and gets here.
  if (auto written = storage::write_file_durable(data / "capture_interruption.json",
                                                  storage::write_capture_recovery_receipt(receipt));
      !written) {
    return std::unexpected(written.error());
  }
  return receipt;
}

}  // namespace quorvil::capture
