// The names in a meeting's data/ folder that hold the program's own records. The agent may keep
// its intermediate files in data/, but never writes these: the agent server's file guard gets
// the list (and treats every .json and .jsonl file directly in data/ the same way).
#pragma once

#include <array>
#include <string_view>

namespace quorvil::storage {

inline constexpr std::array<std::string_view, 31> kMeetingRecordNames = {
    "all_action_items.json", "batch-attempts", "batch_failures.json", "batch_words.json", "cache",
    "capture_interruption.json", "chat.json", "chat_attachments", "context_correction.json",
    "correction_notes.json", "diagnostics.jsonl", "edited_files.json", "live_lines.jsonl", "notes.json",
    "parsed_context", "processing-timing", "realtime_transcript.json", "speaker-clock.json",
    "speaker_history_verified.json", "speaker_names.json", "staged-files.json", "summary_citations.json",
    "summary_document.json", "summary_preview.json", "summary_speaker_revision.json",
    "summary_transcript_evidence.json", "todos.json", "transcript.json", "user_correction_notes.json",
    "vocabulary.json", "vocabulary_selection.json"};

}  // namespace quorvil::storage
