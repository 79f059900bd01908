/*
 * Carries a finished retention decision through to image files, references and session state. A
 * request that is stale or no longer pending ends early with an empty list, and a score under its
 * threshold does the same. A kept one runs under the storage lock: both index files are read, the
 * effects of its frames are gathered in one work record, the files are written, and only then do
 * the gathered results enter the session. A frame or write that fails returns before that last
 * step, so the saved totals, the image cache and the capture baseline stay as they were.
 */
#include "visual/decision_commit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>

#include "core/code_points.h"
#include "core/sha256.h"
#include "host/check_seam.h"
#include "visual/frame_preview.h"
#include "visual/saved_image_cache.h"
#include "visual/speech_association.h"
#include "visual/visual_store.h"

namespace quorvil::visual {
namespace {

namespace fs = std::filesystem;

// JSON has no NaN or infinity, so such a score is logged as null.
core::Json number_or_null(double value) { return std::isfinite(value) ? core::Json(value) : core::Json(nullptr); }

std::string_view bytes_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// What one storage phase gathers before anything of the session changes.
struct CommitWork {
  // Starts as the removal list read from disk. Bringing an image back erases its name and sets the
  // flag below, which decides whether that file is written again.
  RemovedImages removed;
  bool removed_changed = false;
  std::vector<VisualReference> added;
  // Holds newly counted images only, as does the byte sum below: an image written again after its
  // removal is already in the session's totals.
  std::vector<std::string> written_names;
  std::uint64_t written_bytes = 0;
  // Pairs a frame's id with the image file that stands for it, which for a duplicate is the
  // earlier image.
  std::vector<std::pair<std::uint64_t, std::string>> raw_frames;
  std::vector<CachedImage> cache_entries;
  std::optional<Preview> last_preview;  // of the last frame that produced a reference
};

// The type comes from the leading bytes. Each length test runs before its comparison, so short
// input is not read past its end.
std::optional<std::string> image_extension(const std::vector<std::uint8_t>& bytes) {
  static constexpr std::uint8_t kPng[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a};
  if (bytes.size() >= 8 && std::equal(std::begin(kPng), std::end(kPng), bytes.begin())) return "png";
  if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) return "jpg";
  return std::nullopt;
}

std::optional<Preview> frame_preview(const VisualContextSession& session, const RingFrame& frame) {
  // The session's latest preview is the fallback when the bytes yield no signature.
  if (auto preview = saved_image_signature(*frame.bytes)) return std::move(*preview);
  return session.latest_preview;
}

// The unsigned parameter matters: isspace is undefined for the negative values that UTF-8 bytes
// can have as plain char. Empty text counts as blank.
bool is_blank(std::string_view text) {
  return std::ranges::all_of(text, [](unsigned char c) { return std::isspace(c) != 0; });
}

const VisualReference* first_reference_of(const std::vector<VisualReference>& references, const std::string& image) {
  auto found = std::ranges::find_if(references, [&](const auto& r) { return r.image_file == image; });
  return found == references.end() ? nullptr : &*found;
}

// Writes the image under its name, within the meeting's limits unless it is written again.
core::Status write_image(const VisualContextSession& session, CommitWork& work, const RingFrame& frame,
                         const std::string& name, bool counted) {
  if (counted) {
    // The count uses >= because the new image is in neither number yet, while the byte sum already
    // includes it and may equal its limit. What earlier frames of this commit wrote counts too,
    // though the session does not know of it yet.
    if (session.saved_image_files.size() + work.written_names.size() >= kMaxSavedImages ||
        session.saved_bytes + work.written_bytes + frame.bytes->size() > kMaxSavedImageBytes) {
      return core::fail("Visual-context storage limit reached");
    }
    work.written_names.push_back(name);
    work.written_bytes += frame.bytes->size();
  }
  std::error_code made;
  // create_directories returns false for a directory that already exists, so the error code is
  // tested instead.
  fs::create_directories(session.visual_dir, made);
  if (made) return core::fail("Could not create visual-context storage");
  return write_visual_file_atomic(session.visual_dir / name, bytes_text(*frame.bytes));
}

void add_reference(const VisualContextSession& session, CommitWork& work, const PreparedDecision& request,
                   const RingFrame& frame, const std::string& name) {
  // This finds a name only for a manual capture, since commit_frame turns an automatic frame of a
  // removed image away earlier.
  if (work.removed.erase(name) > 0) work.removed_changed = true;
  if (frame.raw_image) work.raw_frames.emplace_back(frame.frame_id, name);
  work.cache_entries.push_back(CachedImage{.image_file = name, .bytes = frame.bytes});
  work.last_preview = frame_preview(session, frame);
  work.added.push_back(VisualReference{.placement_start_utf16 = std::nullopt,
                                       .transcript_id = request.transcript_id,
                                       .transcript_text = request.segment,
                                       .speech_timestamp_ms = request.speech_timestamp_ms,
                                       .captured_at_ms = frame.captured_at_ms,
                                       .observed_until_ms = frame.observed_until_ms,
                                       .image_file = name});
}

// A frame that repeats a saved image: the utterance is tied to that image's first reference.
void keep_duplicate(const VisualContextSession& session, CommitWork& work, const PreparedDecision& request,
                    const RingFrame& frame, const std::string& matched, const std::optional<DuplicateRegions>& regions) {
  // In visual mode, or with blank speech, there is no utterance to tie to the image, so the repeat
  // is only logged.
  const bool preserved = !request.visual_mode && !is_blank(request.segment);
  log_visual_session_event(session, "retention_skipped",
                           {{"transcriptId", request.transcript_id},
                            {"reason", "image_duplicate"},
                            {"matchedImageFile", matched},
                            {"regions", regions ? duplicate_regions_json(*regions) : core::Json(nullptr)},
                            {"comparisonImageCount", session.cached_images.size()},
                            {"speechAssociationPreserved", preserved}});
  if (!preserved || work.removed.contains(matched)) return;
  const VisualReference* found = first_reference_of(session.references, matched);
  if (found == nullptr) return;
  // The capture times are copied from the earlier reference, because the image it names was taken
  // then, not with this frame.
  work.added.push_back(VisualReference{.placement_start_utf16 = std::nullopt,
                                       .transcript_id = request.transcript_id,
                                       .transcript_text = request.segment,
                                       .speech_timestamp_ms = request.speech_timestamp_ms,
                                       .captured_at_ms = found->captured_at_ms,
                                       .observed_until_ms = found->observed_until_ms,
                                       .image_file = found->image_file});
  work.last_preview = frame_preview(session, frame);
  if (frame.raw_image) work.raw_frames.emplace_back(frame.frame_id, matched);
}

core::Status commit_frame(const VisualContextSession& session, CommitWork& work, const PreparedDecision& request,
                          const RingFrame& frame) {
  // The same as being at or over the limit. It is tested before the frame is looked at, so at the
  // limit even a duplicate that would add nothing fails.
  if (session.references.size() + work.added.size() > kMaxVisualReferences - 1) {
    return core::fail("Visual-context reference limit reached");
  }
  const auto extension = image_extension(*frame.bytes);
  if (!extension) return core::fail("Screenshot must be PNG or JPEG");
  // The name is made from the content, so identical bytes always meet the same entry in the saved
  // and removed sets.
  const std::string name = core::sha256_hex(bytes_text(*frame.bytes)) + "." + *extension;
  const bool saved = session.saved_image_files.contains(name);
  // A manual capture skips the duplicate search and overrides an earlier removal. A file that is
  // saved and not removed gets a new reference without being written.
  if (request.manual_capture) {
    if (!saved || work.removed.contains(name)) QV_TRY(write_image(session, work, frame, name, !saved));
    add_reference(session, work, request, frame, name);
    return core::ok();
  }
  auto near = find_duplicate_saved_image(session, *frame.bytes);
  // Identical bytes are a duplicate with no regions to report. Without session options this test
  // is skipped and the similarity search alone decides.
  if (session.options && saved) {
    keep_duplicate(session, work, request, frame, name, std::nullopt);
    return core::ok();
  }
  if (near) {
    keep_duplicate(session, work, request, frame, near->image_file, near->regions);
    return core::ok();
  }
  // An automatic frame does not bring a removed image back; only a manual capture does.
  if (work.removed.contains(name)) {
    log_visual_session_event(session, "retention_skipped",
                             {{"transcriptId", request.transcript_id}, {"reason", "image_removed"}, {"imageFile", name}});
    return core::ok();
  }
  // The image can already be saved here when the session has no options and the search found no
  // match; it then only gains a reference.
  if (!saved) QV_TRY(write_image(session, work, frame, name, true));
  add_reference(session, work, request, frame, name);
  return core::ok();
}

// An utterance gives its first kMaxCaptureContextChars code points; when it is empty, the
// preceding dialogue gives its last ones. A dialogue five points over the limit starts at index 5.
std::string capture_context_text(const PreparedDecision& request) {
  if (!request.segment.empty()) {
    const auto points = core::utf8_to_code_points(request.segment);
    return core::code_points_to_utf8(std::u32string_view(points).substr(0, kMaxCaptureContextChars));
  }
  const auto points = core::utf8_to_code_points(request.preceding_dialogue);
  const std::size_t start = points.size() > kMaxCaptureContextChars ? points.size() - kMaxCaptureContextChars : 0;
  return core::code_points_to_utf8(std::u32string_view(points).substr(start));
}

void apply_commit(VisualContextSession& session, CommitWork& work, const PreparedDecision& request,
                  std::vector<VisualReference> written) {
  session.references = std::move(written);
  session.saved_bytes += work.written_bytes;
  // The image files this commit wrote may be watched.
  host::check_seam().observe_saved_screenshots(work.written_names);
  // The names are moved out here, so this must come after the call above that reads them.
  for (auto& name : work.written_names) session.saved_image_files.insert(std::move(name));
  for (auto& [frame_id, name] : work.raw_frames) session.saved_raw_frames[frame_id] = std::move(name);
  for (auto& entry : work.cache_entries) cache_saved_image(session, std::move(entry.image_file), std::move(entry.bytes));
  // With no reference added, the baseline and the speech context keep describing the earlier
  // capture.
  if (work.added.empty()) return;
  if (work.last_preview) session.capture_baseline = std::move(work.last_preview);
  session.capture_context =
      SpeechCaptureContext{.recorded_at_ms = request.speech_timestamp_ms, .text = capture_context_text(request)};
}

// Steps under the storage lock: the index files read, every frame kept, both files written.
core::Result<std::vector<VisualReference>> store_decision(VisualContextSession& session,
                                                          const PreparedDecision& request) {
  // The guard lives until the function returns, so no other holder of this lock can change the
  // index files between the reading and the writing back.
  core::PoisonableMutex::Guard storage(visual_storage_lock());
  if (storage.poisoned()) return core::fail(std::string(kStorageUnavailable));
  CommitWork work;
  work.removed = QV_TRY(load_removed_images(session.visual_dir));
  auto references = QV_TRY(load_visual_references(session.visual_dir));
  std::erase_if(references, [&](const VisualReference& r) { return work.removed.contains(r.image_file); });
  // Set before the frames are handled, because commit_frame counts this list against the limit and
  // keep_duplicate searches it. It stays refreshed from disk even when a later step fails.
  session.references = std::move(references);
  for (const auto& frame : request.frames) QV_TRY(commit_frame(session, work, request, frame));
  // A copy, so that the session's own list gains the new references only after the files are
  // written.
  std::vector<VisualReference> written = session.references;
  written.insert(written.end(), work.added.begin(), work.added.end());
  const auto text = QV_TRY(serialize_visual_reference(written));
  QV_TRY(write_visual_file_atomic(session.visual_dir / kReferencesFileName, text));
  if (work.removed_changed) QV_TRY(save_removed_images(session.visual_dir, work.removed));
  apply_commit(session, work, request, std::move(written));
  core::Json saved = core::Json::array();
  for (const auto& reference : work.added) saved.push_back(visual_reference_json(reference));
  log_visual_session_event(session, "saved", {{"transcriptId", request.transcript_id}, {"references", saved}});
  return std::move(work.added);
}

}  // namespace

core::Result<std::vector<VisualReference>> save_visual_reference(VisualContextSession& session,
                                                                 PreparedDecision request,
                                                                 const DecisionOutcome& outcome) {
  // This returns before touching the reservation and pending marks, which may now belong to
  // another run or generation. The caller gets an empty list, not an error.
  if (request.run_id != session.run_id || request.generation != session.generation) {
    log_visual_session_event(session, "result_discarded",
                             {{"transcriptId", request.transcript_id},
                              {"reason", "owner_or_generation_changed"},
                              {"requestGeneration", request.generation},
                              {"currentGeneration", session.generation}});
    return std::vector<VisualReference>{};
  }
  session.reserved_image_keys.erase(request.reserved_image_key);
  if (request.visual_mode) session.visual_decision_pending = false;
  // Erasing doubles as the test: once an id is no longer pending, a second result for it stores
  // nothing.
  if (session.pending_decisions.erase(request.transcript_id) == 0) return std::vector<VisualReference>{};
  if (!outcome) {
    if (request.visual_mode) session.visual_baseline.reset();
    log_visual_session_event(session, "decision_error",
                             {{"transcriptId", request.transcript_id}, {"error", outcome.error().message}});
    return std::unexpected(outcome.error());
  }
  const double threshold = request.visual_mode ? kVisualAcceptanceThreshold : kSpeechAcceptanceThreshold;
  // A score equal to the threshold is kept; NaN compares false and is not.
  const bool keep = outcome->visual_reference >= threshold;
  log_visual_session_event(session, "decision",
                           {{"transcriptId", request.transcript_id},
                            {"visualReference", number_or_null(outcome->visual_reference)},
                            {"changeRequest", number_or_null(outcome->change_request)},
                            {"acceptanceThreshold", threshold},
                            {"keep", keep}});
  // Entered before the keep test, so a rejected utterance counts as completed too, while a failed
  // decision has already returned and does not.
  session.completed_transcripts.insert(request.transcript_id);
  if (!keep) return std::vector<VisualReference>{};
  return store_decision(session, request);
}

core::Result<std::vector<VisualReference>> commit_visual_reference(VisualContextSession& session,
                                                                   PreparedDecision request,
                                                                   const DecisionOutcome& outcome) {
  // Both are copied because the request is moved into the call below and the log still needs them.
  const std::string transcript_id = request.transcript_id;
  const std::string reserved = request.reserved_image_key;
  auto result = save_visual_reference(session, std::move(request), outcome);
  // Logged for discarded requests as well, which show success with zero saved references.
  log_visual_session_event(
      session, "retention_completed",
      {{"transcriptId", transcript_id},
       {"reservedImageHash", reserved},
       {"success", result.has_value()},
       {"stage", outcome ? "retention" : "decision"},
       {"error", result ? core::Json(nullptr) : core::Json(result.error().message)},
       {"savedReferenceCount", result ? core::Json(result->size()) : core::Json(nullptr)},
       {"savedImageCount", session.saved_image_files.size()},
       {"savedBytes", session.saved_bytes},
       {"pendingCount", session.pending_decisions.size()},
       {"reservationCount", session.reserved_image_keys.size()}});
  return result;
}

}  // namespace quorvil::visual
