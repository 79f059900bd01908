/*
 * Applies a batch of speaker renames to a meeting and publishes the files that show the names.
 * store_speaker_name_edits checks the meeting and runs apply_speaker_name_edits inside
 * with_consistent_speaker_state. There the batch is checked against the state, turned into new
 * assignments and applied to a copy of the state, from which the summary files, the names file and
 * the transcript are rendered. The files are gathered in one list and handed over together at the
 * end, so an error on the way returns before publishing, and the caller's state is never changed.
 */
#include "speakers/speaker_name_edits.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <set>
#include <utility>

#include "speaker_evidence/batch_commit_steps.h"
#include "speaker_evidence/speaker_snapshot.h"
#include "storage/file_replace.h"
#include "storage/session_record.h"
#include "storage/speaker_names.h"
#include "summary/speaker_labels.h"
#include "summary/summary_document_loader.h"
#include "summary/summary_publication.h"
#include "todos/meeting_markdown.h"
#include "vocabulary/correction_notes.h"

namespace quorvil::speakers {
namespace {

using speaker_evidence::SpeakerState;
using storage::DecisionKind;
using storage::SessionStorageError;
using storage::SpeakerAssignment;
using storage::SpeakerIdentity;
using storage::StorageResult;

// The argument forms of the two records, strict as the front end's other edits.
struct IdentityArgument {
  std::string attempt_id;
  std::string provider_speaker_id;
  static constexpr auto fields() {
    return core::record<IdentityArgument>("SpeakerIdentity", core::field("attemptId", &IdentityArgument::attempt_id),
                                          core::field("providerSpeakerId", &IdentityArgument::provider_speaker_id))
        .deny_unknown_fields()
        .or_sequence();
  }
};

struct EditArgument {
  IdentityArgument identity;
  std::optional<std::string> name;
  static constexpr auto fields() {
    return core::record<EditArgument>("SpeakerNameEdit", core::field("identity", &EditArgument::identity),
                                      core::field("name", &EditArgument::name))
        .deny_unknown_fields()
        .or_sequence();
  }
};

SessionStorageError identities_changed() {
  return SessionStorageError::invalid_path(std::string(kSpeakerIdentitiesChanged));
}

using IdentityKey = std::pair<std::string_view, std::string_view>;

// The key only views the identity's strings, so the identity must outlive the key and stay
// unchanged while a set holds it.
IdentityKey key_of(const SpeakerIdentity& identity) { return {identity.attempt_id, identity.provider_speaker_id}; }

// Steps of the request's check: the revision, then every identity once and on a line.
storage::StorageStatus check_identities(const SpeakerState& state, std::uint64_t expected_revision,
                                        const std::vector<SpeakerNameEdit>& edits) {
  std::set<IdentityKey> present;
  for (const auto& line : state.lines) {
    if (line.speaker_identity) present.insert(key_of(*line.speaker_identity));
  }
  // The revision is compared before the edits are looked at, so even an empty batch fails when it
  // was made against older names.
  if (state.names.revision != expected_revision) return std::unexpected(identities_changed());
  for (const auto& edit : edits) {
    // Erasing tests and uses up the identity in one go: for edits to A and then A again, the first
    // erase returns 1 and the second 0, which refuses the batch.
    if (present.erase(key_of(edit.identity)) == 0) return std::unexpected(identities_changed());
  }
  return {};
}

bool holds_decision(const std::vector<SpeakerAssignment>& assignments, const SpeakerAssignment& wanted) {
  return std::ranges::any_of(assignments, [&](const SpeakerAssignment& held) {
    if (!(held.identity == wanted.identity) || held.kind != wanted.kind) return false;
    // An Unknown decision matches whatever name is held beside it; a Manual one must have the same
    // name too.
    return wanted.kind == DecisionKind::Unknown || held.name == wanted.name;
  });
}

// The assignments with the edits applied; none when no edit changes a decision.
StorageResult<std::optional<std::vector<SpeakerAssignment>>> edited_assignments(
    std::vector<SpeakerAssignment> assignments, const std::vector<SpeakerNameEdit>& edits) {
  bool changed = false;
  for (const auto& edit : edits) {
    SpeakerAssignment wanted;
    // Without a name the record keeps its default kind, so that default has to remain Unknown for
    // such an edit to mean an unknown speaker.
    wanted.identity = edit.identity;
    if (edit.name) {
      auto name = summary::validate_speaker_name(*edit.name);
      // One refused name ends the whole batch; earlier edits touched only this function's own copy
      // of the assignments.
      if (!name) return std::unexpected(SessionStorageError::invalid_path(std::string(summary::kInvalidSpeakerName)));
      wanted.kind = DecisionKind::Manual;
      wanted.name = std::move(*name);
    }
    // The comparison uses the validated name, not the text as typed, so an edit that validates to
    // the name already held changes nothing.
    if (holds_decision(assignments, wanted)) continue;
    // The old decision goes before the new one is added, which keeps one per identity. The edited
    // speaker moves to the end: renaming A in [A, B] gives [B, A].
    std::erase_if(assignments, [&](const SpeakerAssignment& held) { return held.identity == wanted.identity; });
    assignments.push_back(std::move(wanted));
    changed = true;
  }
  // No value here tells the caller to keep the state and its revision; an empty vector would
  // instead mean that all assignments are gone.
  if (!changed) return std::nullopt;
  return std::optional(std::move(assignments));
}

// The five summary files rendered with the new names, when the meeting has a summary
// document; `state` takes the rendered summary.
storage::StorageStatus add_summary_files(const storage::StorageRoot& root, std::string_view session_id,
                                         SpeakerState& state, std::vector<storage::PublicationItem>& items) {
  auto loaded = summary::load_summary_document(root, session_id);
  if (!loaded) return std::unexpected(loaded.error());
  // A meeting without a summary document is no error: items and state stay as they were.
  if (!*loaded) return {};
  auto correction_notes = vocabulary::load_session_correction_notes(root, session_id);
  if (!correction_notes) return std::unexpected(correction_notes.error());
  summary::Document document = std::move(**loaded);
  // The digest takes the evidence the state held until now, so state.transcript_evidence may be
  // replaced only after this call.
  const summary::TranscriptEvidence evidence = summary::transcript_evidence_digest(state.lines, state.transcript_evidence);
  auto publication =
      summary::build_summary_publication(root, session_id, document, state.names, state.lines, evidence, *correction_notes);
  if (!publication) return std::unexpected(publication.error());
  for (auto& entry : publication->entries) items.push_back(std::move(entry));
  state.summary_text = std::move(publication->rendered.summary);
  state.notes = std::move(publication->rendered.notes);
  state.citations = std::move(publication->rendered.citations);
  // This comparison must come before document is moved into the shared pointer below, since it
  // still reads the document's own evidence.
  state.summary_evidence_changed = evidence != document.source_evidence;
  state.transcript_evidence = evidence;
  state.summary_document = std::make_shared<const summary::Document>(std::move(document));
  return {};
}

}  // namespace

StorageResult<SpeakerState> apply_speaker_name_edits(const SpeakerState& state, std::uint64_t expected_revision,
                                                     const std::vector<SpeakerNameEdit>& edits,
                                                     const storage::StorageRoot& root, std::string_view session_id) {
  if (auto checked = check_identities(state, expected_revision, edits); !checked) return std::unexpected(checked.error());
  // The empty batch returns only after the revision check, so success also confirms that the
  // caller's revision is current.
  if (edits.empty()) return state;
  auto assignments = edited_assignments(state.names.assignments, edits);
  if (!assignments) return std::unexpected(assignments.error());
  if (!*assignments) return state;
  // At the largest value the increment would wrap round to 0, and revisions would no longer tell
  // newer names from older ones.
  if (state.names.revision == std::numeric_limits<std::uint64_t>::max()) {
    return std::unexpected(speaker_evidence::speaker_revision_exhausted_error());
  }

  SpeakerState next = state;
  next.names.assignments = std::move(**assignments);
  ++next.names.revision;
  // The lines take their new display names before anything is rendered, because the summary files
  // and transcript.md are both made from next.lines.
  speaker_evidence::apply_speaker_display_names(next.names.assignments, next.lines);

  std::vector<storage::PublicationItem> items;
  if (auto summary = add_summary_files(root, session_id, next, items); !summary) return std::unexpected(summary.error());
  const auto folder = storage::session_dir_path(root, session_id);
  items.push_back({folder / "data" / "speaker_names.json", storage::serialize_speaker_names_pretty(next.names)});
  // If these notes cannot be loaded, the rename still goes on and the transcript is rendered with
  // an empty list. In add_summary_files a failed load of the session's notes ends the edit
  // instead.
  auto transcript_notes = vocabulary::load_merged_correction_notes(root, session_id);
  items.push_back({folder / "transcript.md",
                   todos::render_transcript_markdown(
                       next.lines, transcript_notes ? *transcript_notes : std::vector<vocabulary::CorrectionNote>{})});
  // The new state is returned only once this succeeds, so a caller never receives names whose
  // publication reported an error.
  if (auto published = storage::publish_session_files(items, folder); !published) {
    return std::unexpected(published.error());
  }
  return next;
}

StorageResult<SpeakerState> store_speaker_name_edits(const storage::StorageRoot& root, std::string_view session_id,
                                                     std::uint64_t expected_revision,
                                                     const std::vector<SpeakerNameEdit>& edits) {
  // The id becomes part of folder paths, so it is checked before the first path is built from it;
  // a value such as "../x" is no plain component.
  if (!storage::is_plain_path_component(session_id)) {
    return std::unexpected(SessionStorageError::invalid_path(std::string(storage::kInvalidSessionId)));
  }
  // Only the success of the load matters: the record is dropped, and a meeting whose metadata
  // cannot be read gets no edits.
  if (auto record = storage::load_session_metadata(root, session_id); !record) return std::unexpected(record.error());
  std::optional<SpeakerState> stored;
  auto done = speaker_evidence::with_consistent_speaker_state(
      root, session_id, [&](const SpeakerState& state, const storage::StorageRoot& pinned) -> storage::StorageStatus {
        // The edits use the root passed to the callback, not the outer one, so that reading and
        // publishing stay with the folder the state was checked in.
        auto applied = apply_speaker_name_edits(state, expected_revision, edits, pinned, session_id);
        if (!applied) return std::unexpected(applied.error());
        stored = std::move(*applied);
        return {};
      });
  if (!done) return std::unexpected(done.error());
  // This relies on a successful result meaning that the callback ran and filled stored; every
  // failing path has returned above.
  return std::move(*stored);
}

}  // namespace quorvil::speakers

namespace quorvil::core {

Result<speakers::SpeakerNameEdit> JsonRead<speakers::SpeakerNameEdit>::read(const Json& value) {
  // Both members are given in the array form, the name too.
  if (value.is_array() && value.size() < 2) {
    // An object may leave out "name", but [identity] alone is refused here; in the array form an
    // unknown speaker is written as [identity, null].
    return std::unexpected(invalid_length(value.size(), "struct SpeakerNameEdit with 2 elements"));
  }
  auto read = QV_TRY(read_json<speakers::EditArgument>(value));
  return speakers::SpeakerNameEdit{
      storage::SpeakerIdentity{std::move(read.identity.attempt_id), std::move(read.identity.provider_speaker_id)},
      std::move(read.name)};
}

}  // namespace quorvil::core
