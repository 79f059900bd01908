/*
 * Sends SQL to the recorder's raw-SQL endpoint and turns the JSON answers into the ids, texts and
 * times the poller works with. post_raw_sql returns the plain response and its callers judge the
 * status. Watermark answers are read leniently, an unexpected shape counting as 0, while row pages
 * are read strictly, one bad member failing the page. The only shared state is the timings
 * override, kept behind a mutex.
 */
#include "recorder_sidecar/batch_rows.h"

#include <fmt/format.h>

#include <limits>
#include <mutex>
#include <sstream>

#include <date/date.h>

#include "core/clock.h"
#include "core/code_points.h"
#include "core/json_strict.h"
#include "core/text.h"
#include "recorder_sidecar/recorder_process.h"
#include "recorder_sidecar/recorder_trace.h"

namespace quorvil::recorder_sidecar {
namespace {

struct TimingsSlot {
  std::mutex mutex;
  std::optional<BatchTimings> timings;
};

// A function-local static is built on first use, and the language makes that construction
// thread-safe.
TimingsSlot& timings_slot() {
  static TimingsSlot slot;
  return slot;
}

// A missing member is 0, but a present null, float or string is an error. The unsigned check
// refuses values above the signed maximum: 9223372036854775808 would otherwise turn negative in
// the conversion.
core::Result<std::int64_t> integer_member(const core::Json& row, const char* name) {
  auto it = row.find(name);
  if (it == row.end()) return 0;
  if (it->is_number_integer() && (!it->is_number_unsigned() ||
                                  it->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
    return it->get<std::int64_t>();
  }
  return core::fail(fmt::format("invalid type for `{}`: expected i64", name));
}

core::Result<std::string> string_member(const core::Json& row, const char* name) {
  auto it = row.find(name);
  if (it == row.end()) return std::string();
  if (it->is_string()) return it->get<std::string>();
  return core::fail(fmt::format("invalid type for `{}`: expected a string", name));
}

std::optional<std::int64_t> utc_time_ms(const std::string& text, const char* format) {
  std::istringstream in(text);
  date::sys_time<std::chrono::milliseconds> parsed;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
  in >> date::parse(format, parsed);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  // Reading must succeed and use up the whole text, so a valid time followed by " UTC" is refused
  // rather than cut short.
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  return parsed.time_since_epoch().count();
}

// Overflow needs operands of opposite sign, so the sign of `b` alone tells the direction: 5 minus
// the smallest value gives the maximum, and the smallest value minus 1 stays at the minimum.
std::int64_t saturating_difference(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) {
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

}  // namespace

// Answers a copy, so a later override does not change timings a caller already holds.
BatchTimings batch_timings() {
  auto& slot = timings_slot();
  std::lock_guard lock(slot.mutex);
  return slot.timings.value_or(BatchTimings{});
}

// Passing nullopt brings the defaults back.
void override_batch_timings(std::optional<BatchTimings> timings) {
  auto& slot = timings_slot();
  std::lock_guard lock(slot.mutex);
  slot.timings = timings;
}

// Ascending order matters: the cursor moves to the page's highest id, so a page must hold the
// lowest pending ids. From cursor 100 with ids 101 to 1300 waiting, successive pages end at 600,
// 1100 and 1300.
std::string rows_sql(std::int64_t cursor) {
  return fmt::format(
      "SELECT id, audio_chunk_id, transcription, timestamp FROM audio_transcriptions WHERE id > {} ORDER BY id ASC LIMIT {}",
      cursor, kBatchPageRows);
}

core::Task<core::Result<core::net::HttpResponse>> post_raw_sql(core::net::HttpClient& client, std::string_view sql,
                                                               std::chrono::milliseconds limit) {
  core::net::HttpRequest request;
  request.method = "POST";
  request.url = recorder_url("/raw_sql");
  request.timeout = limit;
  request.json(core::Json{{"query", std::string(sql)}});
  co_return co_await client.send(std::move(request));
}

// No partial result: if the third of five rows is bad, the first two are dropped with it. An empty
// array is a valid, empty page.
core::Result<std::vector<RawBatchRow>> read_raw_sql_rows(std::string_view body) {
  const core::Json value = QV_TRY(core::parse_json_unique_keys(body));
  if (!value.is_array()) return core::fail("invalid type: expected a list of rows");
  std::vector<RawBatchRow> rows;
  rows.reserve(value.size());
  for (const auto& item : value) {
    if (!item.is_object()) return core::fail("invalid type: expected a row object");
    RawBatchRow row;
    row.id = QV_TRY(integer_member(item, "id"));
    row.audio_chunk_id = QV_TRY(integer_member(item, "audio_chunk_id"));
    row.transcription = QV_TRY(string_member(item, "transcription"));
    row.timestamp = QV_TRY(string_member(item, "timestamp"));
    rows.push_back(std::move(row));
  }
  return rows;
}

// 0 is also what COALESCE gives for an empty table. As a cursor it makes rows_sql match every
// positive id.
std::int64_t watermark_value(const core::Json& answer) {
  if (!answer.is_array() || answer.empty() || !answer.front().is_object()) return 0;
  auto value = integer_member(answer.front(), "max_id");
  return value ? *value : 0;
}

core::Task<core::Result<std::int64_t>> query_watermark(core::net::HttpClient& client, std::string_view label,
                                                       std::string_view sql) {
  auto answer = co_await post_raw_sql(client, sql, kWatermarkQueryLimit);
  if (!answer) co_return core::fail(fmt::format("Failed to query {} watermark: {}", label, answer.error().message));
  if (!answer->success()) {
    co_return core::fail(fmt::format("/raw_sql {} returned {} {} (sidecar may still be starting)", label, answer->status,
                                     reason_phrase_or_nothing(answer->status)));
  }
  auto parsed = core::parse_json(answer->body);
  if (!parsed) co_return core::fail(fmt::format("Failed to parse {} response body as JSON: {}", label, parsed.error().message));
  const char* name = label == "audio_chunks" ? "audio_chunks" : "transcription";
  // Traced before the value is read, so an answer that ends up as 0 can still be seen as it
  // arrived.
  trace_out(fmt::format("[BatchPoller] raw {} watermark response: {}", name, parsed->dump()));
  co_return watermark_value(*parsed);
}

std::optional<std::int64_t> row_time_ms(std::string_view timestamp) {
  const std::string text(core::trim(timestamp));
  if (auto parsed = core::parse_rfc3339(text)) return core::unix_millis(*parsed);
  // Text without an offset is taken as UTC. Parsing into milliseconds lets %S accept an optional
  // fraction, so one format serves both forms: "1970-01-01 00:00:01.250" gives 1250.
  if (auto at = utc_time_ms(text, "%Y-%m-%d %H:%M:%S")) return at;
  return std::nullopt;
}

// With a start of 1000000, a row at 1002500 gives 2500; an unreadable time with `now_ms` 1004000
// gives 4000. A row dated before the start gives a negative offset.
std::int64_t row_offset_ms(std::string_view timestamp, std::int64_t started_at_ms, std::int64_t now_ms) {
  return saturating_difference(row_time_ms(timestamp).value_or(now_ms), started_at_ms);
}

// Blank text comes back empty, which take_polled_rows skips. A repeated unit that is not
// substantial leaves the trimmed text whole.
std::string cleaned_row_text(std::string_view transcription) {
  std::string text(core::trim(transcription));
  if (auto unit = live_transcription::repeated_unit(text); unit && live_transcription::is_substantial_text(*unit)) {
    text = *unit;
  }
  return text;
}

// Counts code points rather than bytes, so the cut cannot split a multi-byte character. A body of
// 300 becomes 280 plus the dots.
std::string probe_preview(const std::string& body) {
  constexpr std::size_t kProbePreviewChars = 280;
  const std::u32string points = core::utf8_to_code_points(body);
  if (points.size() <= kProbePreviewChars) return body;
  return core::code_points_to_utf8(std::u32string_view(points).substr(0, kProbePreviewChars)) + "...";
}

std::string reason_phrase_or_nothing(int status) {
  const std::string text = core::net::status_text(status);
  // Drops the part up to the first space, so "404 Not Found" gives "Not Found". Without a space,
  // npos + 1 wraps to 0 and the whole text is kept.
  const std::string phrase = text.substr(text.find(' ') + 1);
  return phrase == "<unknown status code>" ? std::string() : phrase;
}

}  // namespace quorvil::recorder_sidecar
