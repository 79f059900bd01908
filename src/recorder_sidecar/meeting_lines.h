// The live lines of a meeting recorded through the screen recorder. They outlive one recorder
// recording: a pause ends the recorder and a resume starts a new one, and each adds its lines
// to the same list. Every final line is in the meeting's line journal before it is shown.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/app_handle.h"
#include "live_transcription/live_transcript_queue.h"
#include "recorder_sidecar/recorder_state.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"

namespace quorvil::recorder_sidecar {

// The meeting's lines, opened with what its folder already holds (the saved live transcript
// and the journal's lines beyond it) when they are not open yet for this meeting.
std::shared_ptr<live_transcription::LiveTranscriptLines> open_meeting_lines(const host::AppHandle& app,
                                                                           const storage::StorageRoot& root,
                                                                           const std::string& meeting_id);
// The lines open now, for the autosave; nullptr when none are.
std::shared_ptr<live_transcription::LiveTranscriptLines> current_meeting_lines();
// After the finish or discard of the meeting.
void close_meeting_lines();

// After the drain of the last recording: its batch lines stand for it in the meeting's list in
// place of its live lines (they are journaled already); one that gave no batch line and no
// final line answers its latest partial lines, and they join the list in the order they came;
// the finals of one that gave some are in the list already, and nothing is added.
void keep_drained_lines(live_transcription::LiveTranscriptLines& lines, DrainedLines drained);

// A recorder line as the meeting keeps it: its id joins the recording's start and its seq,
// since two recordings in one second share their session id.
storage::TranscriptLine recorder_transcript_line(std::int64_t started_at_ms, std::int64_t seq, std::int64_t ts,
                                                 std::string text);
// A batch row's line: its id joins the recording's start, "batch" and the row id.
storage::TranscriptLine recorder_batch_line(std::int64_t started_at_ms, std::int64_t row_id, std::int64_t ts,
                                            std::string text);

}  // namespace quorvil::recorder_sidecar
