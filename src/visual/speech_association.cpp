/*
 * Adds one more reference for an image that is already saved and rewrites the references file. The
 * public function hands the work to a helper that reads, checks and writes under the visual
 * storage lock and returns an error message or nothing. The list comes from disk on each call, and
 * the session's own copy is replaced only once the new file is written. An error ends as a session
 * event.
 */
#include "visual/speech_association.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "visual/visual_store.h"

namespace quorvil::visual {
namespace {

// The association under the storage lock; the message of a failed step.
std::optional<std::string> associate_locked(VisualContextSession& session, std::string_view image_file,
                                            std::string_view transcript_id, std::uint64_t speech_timestamp_ms,
                                            std::string_view segment) {
  // Held until the function returns, so no other holder of this lock can change the files between
  // the reads and the write.
  core::PoisonableMutex::Guard storage(visual_storage_lock());
  if (storage.poisoned()) return std::string(kStorageUnavailable);
  auto removed = load_removed_images(session.visual_dir);
  if (!removed) return removed.error().message;
  auto references = load_visual_references(session.visual_dir);
  if (!references) return references.error().message;
  // References to removed images go first: they then count neither towards the limit nor as the
  // utterance's own reference, and the write below leaves them out of the file.
  std::erase_if(*references, [&](const VisualReference& r) { return removed->contains(r.image_file); });
  if (references->empty() || references->size() >= kMaxVisualReferences) return std::nullopt;
  if (std::ranges::any_of(*references, [&](const auto& r) { return r.transcript_id == transcript_id; })) {
    return std::nullopt;
  }
  auto first = std::ranges::find_if(*references, [&](const auto& r) { return r.image_file == image_file; });
  if (first == references->end()) return std::nullopt;
  // The new element is built in full from `first` before push_back can reallocate the vector;
  // `first` must not be used after this statement.
  references->push_back(VisualReference{.placement_start_utf16 = std::nullopt,
                                        .transcript_id = std::string(transcript_id),
                                        .transcript_text = std::string(segment),
                                        .speech_timestamp_ms = speech_timestamp_ms,
                                        .captured_at_ms = first->captured_at_ms,
                                        .observed_until_ms = first->observed_until_ms,
                                        .image_file = first->image_file});
  auto text = serialize_visual_reference(*references);
  if (!text) return text.error().message;
  if (auto written = write_visual_file_atomic(session.visual_dir / kReferencesFileName, *text); !written) {
    return written.error().message;
  }
  // Reached only after a successful write, so an earlier failure leaves the session's references
  // as they were.
  session.references = std::move(*references);
  log_visual_session_event(session, "speech_associated_with_saved_image",
                           {{"imageFile", image_file},
                            {"transcriptId", transcript_id},
                            {"speechTimestampMs", speech_timestamp_ms},
                            {"segment", segment}});
  return std::nullopt;
}

}  // namespace

void associate_speech_with_saved_image(VisualContextSession& session, std::string_view image_file,
                                       std::string_view transcript_id, std::uint64_t speech_timestamp_ms,
                                       std::string_view segment) {
  auto failure = associate_locked(session, image_file, transcript_id, speech_timestamp_ms, segment);
  if (!failure) return;
  log_visual_session_event(session, "speech_association_failed",
                           {{"imageFile", image_file}, {"transcriptId", transcript_id}, {"error", *failure}});
}

}  // namespace quorvil::visual
