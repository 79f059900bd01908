// What the batch speech service's list of timed items becomes: the attempt's word timing on
// the archived audio, and the transcript lines (one per run of words of one speaker, cut after
// the end of a sentence). Items are the service's objects {text, start, end, type,
// speaker_id}; times are seconds from the start of the audio the chunk carried.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "storage/batch_attempt_record.h"
#include "storage/transcript_line.h"

namespace quorvil::batch_transcription {

// The items of a chunk placed after those of the earlier chunks: numeric "start" and "end"
// are moved on by `offset_seconds`; everything else is kept as the service gave it.
void append_shifted_items(core::Json& all, const core::Json& chunk_items, double offset_seconds);

// The word timing of an attempt over the archive `archive`, by the rules of the attempt
// record: the first rule a word breaks makes the whole timing unavailable with its reason.
storage::WordTiming build_batch_word_timing(const core::Json& items, std::string_view attempt_id,
                                             const storage::ArchiveIdentity& archive);

// The attempt's state once its chunks ended.
storage::AttemptState batch_attempt_final_state(const std::optional<storage::ArchiveIdentity>& archive,
                                                 std::uint64_t failed_chunks, const core::Json& items,
                                                 std::string_view attempt_id);

struct BatchLineSource {
  std::string attempt_id;
  std::optional<std::string> capture_run_id;  // the capture run the archive came from
  std::uint32_t sample_rate = 16000;
};

// Times in milliseconds from the archive's start; the speaker is the service's label.
std::vector<storage::TranscriptLine> batch_transcript_lines(const core::Json& items, const BatchLineSource& source);

// The text of "data/batch_words.json": {"attemptId", "words"}.
std::string batch_words_file(std::string_view attempt_id, const core::Json& items);

}  // namespace quorvil::batch_transcription
