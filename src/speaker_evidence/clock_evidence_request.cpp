/*
 * Turns the record of a batch attempt into speaker evidence, checking words, archive, clock seal
 * and journal in a fixed order and stopping at the first fault. The record is first copied into a
 * request, which goes to the shared override loader if one is set and otherwise to the real loader
 * here. The real loader checks the request's own fields before it opens the seal, and the seal
 * before the journal, so later steps can dereference what earlier ones proved. A mutex guards the
 * override.
 */
#include "speaker_evidence/clock_evidence_request.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "core/log.h"
#include "core/sha256.h"
#include "observation/observation_records.h"
#include "speaker_evidence/attempt_diagnostics.h"
#include "speaker_evidence/clock_files.h"
#include "speaker_evidence/journal_reader.h"

namespace quorvil::speaker_evidence {
namespace {

using attribution::unavailable_source_evidence;

// Guards g_loader, which the scoped override swaps while other threads may read it. An empty
// g_loader means the real loader is used.
std::mutex g_loader_mutex;
ArchiveClockEvidenceLoader g_loader;

bool ends_inside(std::uint64_t end_us, const storage::ArchiveIdentity& archive) {
  // Cross-multiplied so that no division rounds, and in 128 bits because the 64-bit products could
  // overflow. With 48000 frames at 48000 Hz, an end of 1000000 us gives equal products and passes,
  // while 1000001 fails.
  return static_cast<unsigned __int128>(end_us) * archive.sample_rate <=
         static_cast<unsigned __int128>(archive.frames) * 1000000u;
}

std::vector<storage::SpeakerIdentity> distinct_identities(const std::vector<storage::WordInterval>& words) {
  std::vector<storage::SpeakerIdentity> out;
  out.reserve(words.size());
  for (const auto& word : words) out.push_back(word.identity);
  auto order = [](const storage::SpeakerIdentity& a, const storage::SpeakerIdentity& b) {
    return std::tie(a.attempt_id, a.provider_speaker_id) < std::tie(b.attempt_id, b.provider_speaker_id);
  };
  // std::unique drops only neighbouring duplicates, so the sort has to come first. It also makes
  // the result independent of the order in which the speakers talk.
  std::ranges::sort(out, order);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Steps up to the words: the reason of the first that fails.
std::optional<FallbackReason> request_fault(const ClockEvidenceRequest& request) {
  // The word timing is dereferenced further down without a check, so the caller must have made
  // sure that it is there.
  if (!request.metadata_persisted) return FallbackReason::MetadataUnavailable;
  if (!request.account_id || !request.session_id || !request.data_dir || !request.archive) {
    return FallbackReason::MissingArchive;
  }
  // The stored reason counts only when no capture was recorded; beside a capture it is not looked
  // at.
  if (!request.clock.capture) return attribution::translate_attempt_reason(request.clock.reason);
  const auto& capture = *request.clock.capture;
  // The run id must read as a UUID here because the names of the seal and journal files are built
  // from it next.
  if (capture.account_id != *request.account_id || capture.session_id != *request.session_id ||
      !is_uuid_text(capture.capture_run_id)) {
    return FallbackReason::IdentityMismatch;
  }
  const auto& archive = *request.archive;
  if (archive.sample_rate == 0 || archive.channels != 1 || archive.frames == 0 || !core::is_sha256_hex(archive.pcm_sha256)) {
    return FallbackReason::IdentityMismatch;
  }
  // One bad word refuses the whole request. A word of zero length (end equal to start) passes, as
  // does one that ends exactly with the archive.
  for (const auto& word : request.word_timing->words) {
    if (word.identity.attempt_id != request.attempt_id ||
        !observation::is_valid_label_text(word.identity.provider_speaker_id, 256) || word.end < word.start ||
        !ends_inside(word.end, archive)) {
      return FallbackReason::InvalidWords;
    }
  }
  return std::nullopt;
}

std::optional<FallbackReason> seal_fault(const ClockEvidenceRequest& request) {
  // Runs only after request_fault found nothing: the capture, data folder and archive are
  // dereferenced unchecked.
  const auto& capture = *request.clock.capture;
  auto seal = load_clock_seal(*request.data_dir / clock_run_record_name(capture.capture_run_id));
  // A seal that is absent, unreadable or malformed gives the same reason. A run record still in
  // its "recording" state ends here too, since it lacks keys the reader demands.
  if (!seal) return FallbackReason::InvalidClock;
  // load_clock_seal checks only the types, so the values are judged here. A null archive in the
  // seal counts as a mismatch.
  if (seal->schema_version != 1 || seal->state != "sealed" || !capture_identities_equal(seal->capture, capture) ||
      !seal->archive || !archive_identities_equal(*seal->archive, *request.archive) ||
      seal->journal != clock_journal_name(capture.capture_run_id) || seal->automatic_eligible ||
      seal->clock_calibration != kUncalibrated) {
    return FallbackReason::IdentityMismatch;
  }
  if (!seal->metadata_complete) return FallbackReason::IncompleteClock;
  return std::nullopt;
}

// The capture's key: the one key every complete scan gives, none when one gives none or two
// differ.
std::optional<storage::CompatibilityKey> capture_key(const attribution::JournalEvidence& journal,
                                                     const std::vector<std::uint8_t>& qualities) {
  // Stays empty when there is no complete scan, so such a journal has no key.
  std::optional<storage::CompatibilityKey> common;
  for (const auto& scan : journal.scans) {
    // An unavailable scan neither gives a key nor spoils one: key A, unavailable, key A still
    // yields A, while key A followed by key B yields none.
    if (std::holds_alternative<observation::UnavailableScan>(scan.result)) continue;
    auto key = attribution::compatibility_key_for_scan(journal.profile, scan, qualities);
    if (!key || (common && *common != *key)) return std::nullopt;
    common = std::move(key);
  }
  return common;
}

}  // namespace

ArchiveClockEvidence load_archive_clock_evidence(const ClockEvidenceRequest& request) {
  // The checks on the timing itself come first, as everything below reads it. Until a word count
  // is known, the failure carries a count of 0.
  if (!request.word_timing) return unavailable_source_evidence({}, 0, FallbackReason::MissingWords);
  const auto& timing = *request.word_timing;
  if (!timing.available) return unavailable_source_evidence({}, 0, attribution::translate_attempt_reason(timing.reason));
  const std::uint64_t count = timing.words.size();
  if (timing.unit != storage::kWordTimingUnit) return unavailable_source_evidence({}, count, FallbackReason::MissingWords);
  // Checked before the identities are copied and sorted, so an oversized word list costs no such
  // work. The failure then reports the count but no identities.
  if (count > kEvidenceWordLimit) return unavailable_source_evidence({}, count, FallbackReason::ResolverResourceLimit);
  // Collected before the remaining checks so that a failure from here on can still name the
  // speakers.
  auto identities = distinct_identities(timing.words);
  auto fault = request_fault(request);
  if (!fault) fault = seal_fault(request);
  auto words_json = storage::word_timing_json(timing);
  // Only fills in a reason when no earlier step gave one, which keeps the first fault as the one
  // reported.
  if (!fault && !words_json) fault = FallbackReason::InvalidWords;
  if (fault) return unavailable_source_evidence(std::move(identities), count, *fault);
  const auto& capture = *request.clock.capture;
  const auto& archive = *request.archive;
  auto journal = read_clock_journal(*request.data_dir / clock_journal_name(capture.capture_run_id), capture, archive);
  if (!journal) return unavailable_source_evidence(std::move(identities), count, journal.error());

  ArchiveClockEvidence out;
  out.identities = std::move(identities);
  out.word_count = count;
  // Ties the evidence to exact inputs: the hashes of the audio, the journal and the words' JSON
  // stand beside the ids, so a change in any of the three gives a different binding.
  out.binding = storage::EvidenceBinding{request.attempt_id,  *request.account_id,     *request.session_id,
                                         capture.capture_run_id, capture.recording_generation, archive.sample_rate,
                                         archive.channels,    archive.frames,          archive.pcm_sha256,
                                         journal->journal_sha256, core::sha256_hex(*words_json)};
  out.words.reserve(timing.words.size());
  out.word_texts.reserve(timing.words.size());
  for (const auto& word : timing.words) {
    // words and word_texts are filled in step, so the same index in both means the same word.
    out.words.push_back({word.identity, word.ordinal, word.start, word.end});
    out.word_texts.push_back(word.text);
  }
  // The qualities must be set before the key, which is computed from them.
  out.clock_qualities = attribution::clock_quality_set(*journal);
  out.compatibility = capture_key(*journal, out.clock_qualities);
  out.report = attribution::attribute_word_sources(archive.sample_rate, out.words, *journal);
  out.counts = {journal->spans.size(), count, journal->complete_scans, journal->unavailable_scans, journal->gaps.size()};
  out.clock = attribution::assemble_clock_evidence(*journal);
  return out;
}

ClockEvidenceRequest clock_evidence_request(const storage::BatchAttemptRecord& record,
                                            std::optional<std::filesystem::path> data_dir) {
  ClockEvidenceRequest request;
  request.attempt_id = record.id;
  request.account_id = record.account_id;
  request.session_id = record.session_id;
  request.clock = record.clock;
  // For an attempt that did not succeed the timing stays empty, and the real loader then answers
  // MissingWords.
  if (record.state.kind == storage::AttemptState::Kind::Succeeded) request.word_timing = record.state.word_timing;
  request.archive = record.archive;
  request.metadata_persisted = record.metadata_persisted;
  request.data_dir = std::move(data_dir);
  return request;
}

ArchiveClockEvidence loaded_archive_clock_evidence(const ClockEvidenceRequest& request) {
  ArchiveClockEvidenceLoader loader;
  {
    std::lock_guard lock(g_loader_mutex);
    // Copied under the lock but called outside it, so slow file reading blocks nobody and a loader
    // may itself come back to this function without deadlock.
    loader = g_loader;
  }
  if (!loader) return load_archive_clock_evidence(request);
  return loader(request);
}

std::optional<ArchiveClockEvidence> record_batch_attempt_evidence(const storage::BatchAttemptRecord& record,
                                                                  std::optional<std::filesystem::path> data_dir) {
  // data_dir is copied, not moved, because the diagnostics below still need it.
  auto evidence = loaded_archive_clock_evidence(clock_evidence_request(record, data_dir));
  if (data_dir) {
    // A failed write is only logged; the caller gets the evidence all the same.
    if (auto written = write_batch_attempt_diagnostics(*data_dir, record.id, evidence); !written) {
      core::log::warn("quorvil::speaker_evidence", "batch attempt diagnostics not written",
                      {{"attempt", record.id}, {"error", written.error().message}});
    }
  }
  return evidence;
}

ScopedArchiveClockEvidenceLoader::ScopedArchiveClockEvidenceLoader(ArchiveClockEvidenceLoader loader) {
  std::lock_guard lock(g_loader_mutex);
  // The loader replaced is kept, so overrides can nest as long as they end in reverse order.
  // Ending the outer one first would let the inner one put back a loader whose scope is over.
  m_previous = std::exchange(g_loader, std::move(loader));
}

ScopedArchiveClockEvidenceLoader::~ScopedArchiveClockEvidenceLoader() {
  std::lock_guard lock(g_loader_mutex);
  // If nothing was in place before, this puts back an empty function and with it the real loader.
  g_loader = std::move(m_previous);
}

}  // namespace quorvil::speaker_evidence
