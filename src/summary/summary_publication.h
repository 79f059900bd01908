// Publishing a meeting's summary: the document rendered with the current speaker names and
// correction notes, written as six files that must always agree (summary.md, data/notes.json,
// data/summary_citations.json, data/summary_speaker_revision.json,
// data/summary_document.json, data/summary_transcript_evidence.json) in one
// publish_session_files step, recorded in the meeting folder so that a kill between its
// renames is completed by the next start-up pass or locked speaker-state read; and turning a
// produced summary into a new document.
//
// Every publication of summary files runs while speaker_storage_lock is held (inside
// with_consistent_speaker_state), so that two publications of one meeting never interleave; the
// functions here take no lock of their own and the speaker names and transcript lines they
// are given are those read under that lock, with the lines' evidence digest
// (transcript_evidence_digest) taken once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "storage/file_replace.h"
#include "storage/speaker_names.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "summary/summary_document.h"
#include "summary/summary_rendering.h"
#include "vocabulary/correction_notes.h"

namespace quorvil::summary {

struct RenderedSummary {
  std::string summary;
  std::vector<MeetingNote> notes;
  std::vector<SummaryCitationItem> citations;
};

struct SummaryPublication {
  std::vector<storage::PublicationItem> entries;
  RenderedSummary rendered;
};

// Renders the document and brings its derived members up to date: the speaker revision
// follows the names unless the transcript changed since the document was made, "projected"
// is the rendered summary, its notes and citations are the rendered ones. Answers the first
// five files (the evidence file not included); writes nothing.
storage::StorageResult<SummaryPublication> build_summary_publication(
    const storage::StorageRoot& root, std::string_view session_id, Document& document,
    const storage::SpeakerNames& names, const std::vector<storage::TranscriptLine>& lines,
    const TranscriptEvidence& lines_evidence, const std::vector<vocabulary::CorrectionNote>& correction_notes);

// The six files with the meeting's correction notes loaded; writes nothing.
storage::StorageResult<SummaryPublication> prepare_summary_publication(
    const storage::StorageRoot& root, std::string_view session_id, Document document,
    const storage::SpeakerNames& names, const std::vector<storage::TranscriptLine>& lines,
    const TranscriptEvidence& lines_evidence);

// Prepares and publishes the six files as one recorded step.
storage::StorageResult<RenderedSummary> publish_summary_document(const storage::StorageRoot& root,
                                                                  std::string_view session_id, Document document,
                                                                  const storage::SpeakerNames& names,
                                                                  const std::vector<storage::TranscriptLine>& lines,
                                                                  const TranscriptEvidence& lines_evidence);

// A produced summary (Markdown with reference tags) and its citation items become the
// meeting's new document (revision one past the last loadable one, staying at the largest
// value; 1 without one) with its one note "note-<meeting id>" stamped now, and its six files
// are prepared; writes nothing. A tag that does not parse: InvalidPath with the parser's
// message.
storage::StorageResult<SummaryPublication> stage_created_summary_document(
    const storage::StorageRoot& root, std::string_view session_id, std::string_view summary_markdown,
    const std::vector<SummaryCitationItem>& citation_items, const storage::SpeakerNames& names,
    const std::vector<storage::TranscriptLine>& lines);

// stage_created_summary_document's files published as one step; nothing written on a failure.
storage::StorageStatus create_summary_document(const storage::StorageRoot& root, std::string_view session_id,
                                                std::string_view summary_markdown,
                                                const std::vector<SummaryCitationItem>& citation_items,
                                                const storage::SpeakerNames& names,
                                                const std::vector<storage::TranscriptLine>& lines);

// Writes the speaker-names revision of this moment to data/summary_speaker_revision.json.
storage::StorageStatus record_summary_speaker_revision(const storage::StorageRoot& root, std::string_view session_id);

}  // namespace quorvil::summary
