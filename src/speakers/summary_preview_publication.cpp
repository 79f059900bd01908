/*
 * Brings a summary attempt's preview up to date on a copy, stores it and sends it to the front
 * end. The entry point picks the storage root and runs the publication inside the callback that
 * supplies a consistent speaker state, so file and event are built from the same state. Both carry
 * the same eight values, but only the file adds the references, from which load_summary_preview
 * can render the text again later.
 */
#include "speakers/summary_preview_publication.h"

#include "core/json.h"
#include "core/log.h"
#include "storage/file_replace.h"
#include "storage/session_record.h"
#include "summary/summary_document.h"

namespace quorvil::speakers {
namespace {

constexpr std::string_view kPublicationTarget = "quorvil::speakers";

// Writes the object form that the preview reader accepts, with the evidence as an array of
// numbers, one per byte.
core::Json preview_source_json(const summary::PreviewSource& source) {
  core::Json out = core::Json::object();
  out["body"] = summary::summary_pieces_to_json(source.body);
  core::Json evidence = core::Json::array();
  for (auto byte : source.evidence) evidence.push_back(byte);
  out["evidence"] = std::move(evidence);
  return out;
}

// The preview as it stands against the current speaker names, transcript and notes.
SummaryPreview refreshed_preview(const ProvisionalSummary& provisional, const storage::StorageRoot& root,
                                 const speaker_evidence::SpeakerState& state) {
  SummaryPreview copy = provisional.preview;
  // Without a source the text cannot follow a change of names, so a differing revision marks it
  // stale. The state becomes "interrupted" only if there is text already; an attempt with no
  // content yet keeps its state.
  if (provisional.source) {
    render_preview_again(copy, root, *provisional.source, state);
  } else if (state.names.revision != copy.speaker_revision) {
    copy.speaker_names_stale = true;
    if (!copy.content.empty()) copy.state = "interrupted";
  }
  return copy;
}

}  // namespace

std::string serialize_persisted_preview(const SummaryPreview& preview, const std::optional<summary::PreviewSource>& source) {
  core::Json out = summary_preview_to_json(preview);
  // The key is written even without a source; the reader takes null as no references.
  out["references"] = source ? preview_source_json(*source) : core::Json();
  return core::to_compact_json(out);
}

std::string serialize_summary_preview(const SummaryPreview& preview) {
  return core::to_compact_json(summary_preview_to_json(preview));
}

storage::StorageResult<bool> publish_summary_preview(const host::AppHandle& app, const ProvisionalSummary& provisional,
                                                      const storage::StorageRoot& root,
                                                      const speaker_evidence::SpeakerState& state) {
  const auto& session_id = provisional.preview.session_id;
  // Comes before any write, so an outdated attempt cannot overwrite the preview of the current
  // one. A summary without an attempt skips the check.
  if (provisional.attempt && !storage::batch_attempt_is_current(*provisional.attempt, root, session_id)) return false;
  auto record = storage::load_session_metadata(root, session_id);
  if (!record) return std::unexpected(record.error());
  const SummaryPreview copy = refreshed_preview(provisional, root, state);

  auto folder = storage::scoped_storage_root(root);
  if (!folder) return std::unexpected(folder.error());
  const auto path = *folder / session_id / "data" / "summary_preview.json";
  // A failed write is logged and does not stop the publication: the event below still goes out and
  // the result is still true, while the stored file may lag behind.
  if (auto written = storage::write_file_atomic(path, serialize_persisted_preview(copy, provisional.source)); !written) {
    core::log::warn(kPublicationTarget, "Could not save provisional summary state", {{"error", written.error().message()}});
  }
  // Without a shell there is nobody to notify, and the stored file is the whole result.
  if (app.shell) (void)app.shell->emit_all(kSummaryPreviewEvent, summary_preview_to_json(copy));
  return true;
}

void load_session_speaker_snapshot(const host::AppHandle& app, const ProvisionalSummary& provisional) {
  if (!provisional.storage) return;
  // An attempt brings its own storage root, which takes precedence. `storage` still has to be set
  // in that case, because of the return above.
  const auto base =
      provisional.attempt ? storage::batch_attempt_storage_root(*provisional.attempt) : *provisional.storage;
  auto published = speaker_evidence::with_consistent_speaker_state(
      base, provisional.preview.session_id, [&](const speaker_evidence::SpeakerState& state, const storage::StorageRoot& pinned) {
        auto done = publish_summary_preview(app, provisional, pinned, state);
        // The bool is dropped on purpose of the status type: an outdated attempt (false) counts as
        // success and logs nothing, and only real errors reach the warning below.
        return done ? storage::StorageStatus{} : storage::StorageStatus(std::unexpected(done.error()));
      });
  if (!published) {
    core::log::warn(kPublicationTarget,
                    std::string("Could not publish provisional summary state: ") + published.error().message());
  }
}

}  // namespace quorvil::speakers
