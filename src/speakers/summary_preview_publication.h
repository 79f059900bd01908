// Publishing the summary preview of one summary attempt: the preview is brought up to date
// with the meeting's verified speaker names, stored as "data/summary_preview.json" and sent to
// the front end as "summary:preview". The publication never fails its caller; every error is
// logged.
#pragma once

#include <optional>
#include <string>

#include "host/app_handle.h"
#include "speaker_evidence/speaker_state.h"
#include "speakers/summary_preview.h"
#include "storage/batch_attempt.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "summary/summary_rendering.h"

namespace quorvil::speakers {

inline constexpr std::string_view kSummaryPreviewEvent = "summary:preview";

// One summary attempt's preview as its owner keeps it.
struct ProvisionalSummary {
  // Where the meeting is stored; without it nothing is ever published.
  std::optional<storage::StorageRoot> storage;
  SummaryPreview preview;
  // The whole-meeting transcription attempt the summary is built on.
  std::optional<storage::BatchAttemptRef> attempt;
  std::optional<summary::PreviewSource> source;
  bool done = false;
};

// The file form: the eight preview keys, then "references" (the source or null); compact.
std::string serialize_persisted_preview(const SummaryPreview& preview, const std::optional<summary::PreviewSource>& source);
// The event form: the eight preview keys, compact.
std::string serialize_summary_preview(const SummaryPreview& preview);

// The publication proper, run with the verified speaker state and the root it pinned. False
// (nothing written or sent) when the attempt is no longer the meeting's current one.
storage::StorageResult<bool> publish_summary_preview(const host::AppHandle& app, const ProvisionalSummary& provisional,
                                                      const storage::StorageRoot& root,
                                                      const speaker_evidence::SpeakerState& state);

// Publishes the preview after a change of its state; failures are logged as "Could not
// publish provisional summary state: ...". The caller's preview is never changed.
void load_session_speaker_snapshot(const host::AppHandle& app, const ProvisionalSummary& provisional);

}  // namespace quorvil::speakers
