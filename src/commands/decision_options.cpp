/*
 * Turns JSON into a checked DecisionOptions and back. One table, fields(), pairs each key with a
 * reader that checks a value and stores it; read_object searches it by key and read_array uses it
 * by position, so both forms obey the same limits. Command arguments and stored text both end in
 * parse_decision_options_arg, but decision_options_from_json drops the error.
 * serialize_decision_options writes the same keys from a list of its own.
 */
#include "commands/decision_options.h"

#include <array>
#include <cmath>
#include <functional>
#include <optional>

#include "core/json_read.h"
#include "core/json_strict.h"

namespace quorvil::commands {
namespace {

using core::Json;

// Both bounds are inclusive: with 0.25 to 4, the value 0.25 passes and 0.2 fails with the message.
// The finite test is needed because NaN compares false against both bounds and would otherwise
// pass. A value that cannot be read as a number keeps the reader's own error, and out changes only
// on success.
core::Status read_number(const Json& value, double& out, double least, double most, std::string_view message) {
  auto number = core::read_json<double>(value);
  if (!number) return std::unexpected(number.error());
  if (!std::isfinite(*number) || *number < least || *number > most) return core::fail(std::string(message));
  out = *number;
  return core::ok();
}

// Brings a typed read into the status form the table's readers share; out is left untouched on
// failure.
template <class T>
core::Status take(core::Result<T> read, T& out) {
  if (!read) return std::unexpected(read.error());
  out = *read;
  return core::ok();
}

using FieldReader = std::function<core::Status(const Json&, DecisionOptions&)>;

struct Field {
  std::string_view key;
  FieldReader read;
};

// Declaration order: the array form gives the fields in this order.
const std::array<Field, 14>& fields() {
  // Position is part of the input format: moving an entry changes what an array argument or stored
  // array means. The count 14 is repeated in read_object's seen array and in read_array's error
  // text, and serialize_decision_options lists the keys again, so a new field has to be added in
  // all of them.
  static const std::array<Field, 14> kFields{{
      {"maxScreenshotMiB",
       [](const Json& v, DecisionOptions& o) { return read_number(v, o.max_screenshot_mib, 0.25, 4, kScreenshotSizeRange); }},
      {"dedupCenterWidthPercent",
       [](const Json& v, DecisionOptions& o) {
         return read_number(v, o.dedup_center_width_percent, 1, 100, kCenterDimensionsRange);
       }},
      {"dedupCenterHeightPercent",
       [](const Json& v, DecisionOptions& o) {
         return read_number(v, o.dedup_center_height_percent, 1, 100, kCenterDimensionsRange);
       }},
      {"dedupCenterTolerancePercent",
       [](const Json& v, DecisionOptions& o) {
         return read_number(v, o.dedup_center_tolerance_percent, 0, 100, kToleranceRange);
       }},
      {"dedupMarginTolerancePercent",
       [](const Json& v, DecisionOptions& o) {
         return read_number(v, o.dedup_margin_tolerance_percent, 0, 100, kToleranceRange);
       }},
      {"provider", [](const Json& v, DecisionOptions& o) { return take(read_decision_provider(v), o.provider); }},
      {"lookbackSeconds",
       [](const Json& v, DecisionOptions& o) {
         // The infinite upper bound leaves the lookback without a maximum, yet infinity itself is
         // still refused by the finite test in read_number.
         return read_number(v, o.lookback_seconds, 0, HUGE_VAL, kLookbackRange);
       }},
      {"visualDetectionEnabled",
       [](const Json& v, DecisionOptions& o) { return take(core::read_json<bool>(v), o.visual_detection_enabled); }},
      {"compactHistoryEnabled",
       [](const Json& v, DecisionOptions& o) { return take(core::read_json<bool>(v), o.compact_history_enabled); }},
      {"reviewGroupSize",
       [](const Json& v, DecisionOptions& o) { return take(read_review_group_size(v), o.review_group_size); }},
      {"reviewConcurrency",
       [](const Json& v, DecisionOptions& o) { return take(read_review_concurrency(v), o.review_concurrency); }},
      {"visualIntervalSeconds",
       [](const Json& v, DecisionOptions& o) {
         return read_number(v, o.visual_interval_seconds, 2, 60, kVisualIntervalRange);
       }},
      {"previewLongEdge",
       [](const Json& v, DecisionOptions& o) -> core::Status {
         // Read as an unsigned integer instead of through read_number, so the range test works on
         // whole pixels: 256 and 1600 pass, 255 and 1601 give the range message.
         auto edge = core::read_json<std::uint32_t>(v);
         if (!edge) return std::unexpected(edge.error());
         if (*edge < 256 || *edge > 1600) return core::fail(std::string(kPreviewSizeRange));
         o.preview_long_edge = *edge;
         return core::ok();
       }},
      {"captureContextSeconds",
       [](const Json& v, DecisionOptions& o) {
         return read_number(v, o.capture_context_seconds, 0, 300, kCaptureContextRange);
       }},
  }};
  return kFields;
}

constexpr std::string_view kRecordName = "struct DecisionOptions";

core::Result<DecisionOptions> read_object(const Json& value) {
  DecisionOptions options;
  std::array<bool, 14> seen{};
  for (auto it = value.begin(); it != value.end(); ++it) {
    const std::string& key = it.key();
    for (std::size_t i = 0; i < fields().size(); ++i) {
      if (fields()[i].key != key) continue;
      // Tested before the value is read, so a repeated key reports the duplicate even when its
      // second value is bad too.
      if (seen[i]) return std::unexpected(core::duplicate_field(key));
      seen[i] = true;
      QV_TRY(fields()[i].read(it.value(), options));
      break;
    }
  }
  return options;
}

core::Result<DecisionOptions> read_array(const Json& value) {
  // Checked before any element is read, which keeps fields()[i] in bounds below. A shorter array
  // is accepted: [2, 50] sets the screenshot size to 2 and the center width to 50, and the other
  // twelve fields keep their defaults.
  if (value.size() > fields().size()) {
    return std::unexpected(core::invalid_length(value.size(), "struct DecisionOptions with 14 elements"));
  }
  DecisionOptions options;
  for (std::size_t i = 0; i < value.size(); ++i) QV_TRY(fields()[i].read(value[i], options));
  return options;
}

}  // namespace

core::Result<DecisionOptions> parse_decision_options_arg(const Json& value) {
  if (value.is_object()) return read_object(value);
  if (value.is_array()) return read_array(value);
  return std::unexpected(core::invalid_type(value, kRecordName));
}

namespace {

// JSON has no notation for infinity or NaN, so the null is put into the tree itself and readers of
// the tree see it as well as readers of the text.
Json finite_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

}  // namespace

// Any provider other than Openai is written as "zav", so a further enum value would need its own
// case here.
core::Json serialize_decision_options(const DecisionOptions& options) {
  return {{"maxScreenshotMiB", finite_or_null(options.max_screenshot_mib)},
          {"dedupCenterWidthPercent", finite_or_null(options.dedup_center_width_percent)},
          {"dedupCenterHeightPercent", finite_or_null(options.dedup_center_height_percent)},
          {"dedupCenterTolerancePercent", finite_or_null(options.dedup_center_tolerance_percent)},
          {"dedupMarginTolerancePercent", finite_or_null(options.dedup_margin_tolerance_percent)},
          {"provider", options.provider == DecisionProvider::Openai ? "openai" : "zav"},
          {"lookbackSeconds", finite_or_null(options.lookback_seconds)},
          {"visualDetectionEnabled", options.visual_detection_enabled},
          {"compactHistoryEnabled", options.compact_history_enabled},
          {"reviewGroupSize", options.review_group_size},
          {"reviewConcurrency", options.review_concurrency},
          {"visualIntervalSeconds", finite_or_null(options.visual_interval_seconds)},
          {"previewLongEdge", options.preview_long_edge},
          {"captureContextSeconds", finite_or_null(options.capture_context_seconds)}};
}

// One bad field discards the whole record: {"previewLongEdge": 200} gives none, not a record with
// the default edge. Text holding an empty object or array is different, as it gives a record of
// defaults.
std::optional<DecisionOptions> decision_options_from_json(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  auto value = core::parse_json_unique_keys(*text);
  if (!value || !(value->is_object() || value->is_array())) return std::nullopt;
  auto options = parse_decision_options_arg(*value);
  if (!options) return std::nullopt;
  return *options;
}

}  // namespace quorvil::commands

namespace quorvil::core {

// Lets the generic JSON reading of handler arguments reach the same checks, so a range message
// becomes the detail of the argument's rejection.
Result<commands::DecisionOptions> JsonRead<commands::DecisionOptions>::read(const Json& value) {
  return commands::parse_decision_options_arg(value);
}

}  // namespace quorvil::core
