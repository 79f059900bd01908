// The recorder's batch transcript as its raw-SQL endpoint answers it: the request, the rows of
// `audio_transcriptions`, the watermark answers, a row's time, and the waits of the poller and
// the drain.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/net/http_client.h"
#include "core/runtime.h"
#include "live_transcription/transcript_text.h"
#include "recorder_sidecar/recorder_state.h"

namespace quorvil::recorder_sidecar {

inline constexpr std::string_view kAudioChunksWatermarkSql =
    "SELECT COALESCE(MAX(id), 0) AS max_id FROM audio_chunks LIMIT 1";
inline constexpr std::string_view kTranscriptionsWatermarkSql =
    "SELECT COALESCE(MAX(id), 0) AS max_id FROM audio_transcriptions LIMIT 1";
inline constexpr std::string_view kProbeSql = "SELECT 1 AS ok";
inline constexpr std::size_t kBatchPageRows = 500;
inline constexpr std::chrono::seconds kWatermarkQueryLimit{5};
inline constexpr std::chrono::seconds kRowsQueryLimit{10};
inline constexpr std::chrono::milliseconds kFastEmptyLongest{8000};

struct DrainTimings {
  std::chrono::milliseconds interval{5000};
  std::chrono::milliseconds timeout{90000};
  std::chrono::milliseconds grace{30000};
};

struct BatchTimings {
  std::chrono::milliseconds poll_interval{5000};
  std::chrono::milliseconds watermark_pause{2500};
  int watermark_attempts = 6;
  DrainTimings drain;
  // A short recording that gave no realtime line or partial.
  DrainTimings fast_drain{std::chrono::milliseconds(1000), std::chrono::milliseconds(12000),
                          std::chrono::milliseconds(2000)};
};

// The waits in use: the program's own unless a test shortened them.
BatchTimings batch_timings();
void override_batch_timings(std::optional<BatchTimings> timings);

// "SELECT id, audio_chunk_id, transcription, timestamp FROM audio_transcriptions WHERE id > {cursor} ...".
std::string rows_sql(std::int64_t cursor);

// POST /raw_sql {"query": sql}.
core::Task<core::Result<core::net::HttpResponse>> post_raw_sql(core::net::HttpClient& client, std::string_view sql,
                                                               std::chrono::milliseconds limit);

// The body as a list of rows; a member given twice or of another type (null for a string)
// makes it unreadable.
core::Result<std::vector<RawBatchRow>> read_raw_sql_rows(std::string_view body);

// The first row's integer "max_id"; 0 for any other answer.
std::int64_t watermark_value(const core::Json& answer);

// One watermark query: its value, or the attempt's error text. `label` is "audio_chunks" or
// "audio_transcriptions".
core::Task<core::Result<std::int64_t>> query_watermark(core::net::HttpClient& client, std::string_view label,
                                                       std::string_view sql);

// A row's time in Unix milliseconds: RFC 3339, else UTC "%Y-%m-%d %H:%M:%S%.3f" or
// "%Y-%m-%d %H:%M:%S"; none when it is none of them.
std::optional<std::int64_t> row_time_ms(std::string_view timestamp);
// The row's time since the recording's start (saturating); the wall clock `now_ms` stands in
// for an unreadable time.
std::int64_t row_offset_ms(std::string_view timestamp, std::int64_t started_at_ms, std::int64_t now_ms);

// A row's text as a line shows it: trimmed, and a text that repeats one phrase that phrase.
std::string cleaned_row_text(std::string_view transcription);

// The start's probe answer as its line shows it: past 280 characters cut, and "..." added.
std::string probe_preview(const std::string& body);

// "" for a code without a standard phrase.
std::string reason_phrase_or_nothing(int status);

}  // namespace quorvil::recorder_sidecar
