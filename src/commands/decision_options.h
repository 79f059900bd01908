// The screen-context options of a meeting: how screenshots are taken and compared, which
// model service reviews them and how the review is batched. Commands take them as an
// argument (`std::optional<DecisionOptions>` in a handler's parameters reads and checks them
// while the dispatcher reads the call); a value out of its range refuses the whole record.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "commands/argument_values.h"
#include "core/error.h"
#include "core/json.h"

namespace quorvil::commands {

struct DecisionOptions {
  double max_screenshot_mib = 4.0;
  double dedup_center_width_percent = 76.0;
  double dedup_center_height_percent = 80.0;
  double dedup_center_tolerance_percent = 0.5;
  double dedup_margin_tolerance_percent = 15.0;
  DecisionProvider provider = DecisionProvider::Zav;
  double lookback_seconds = 0.0;
  bool visual_detection_enabled = false;
  bool compact_history_enabled = false;
  std::uint32_t review_group_size = 5;
  std::uint32_t review_concurrency = 2;
  double visual_interval_seconds = 4.0;
  std::uint32_t preview_long_edge = 800;
  double capture_context_seconds = 45.0;

  friend bool operator==(const DecisionOptions&, const DecisionOptions&) = default;
};

inline constexpr std::string_view kScreenshotSizeRange = "Screenshot size must be 0.25 to 4 MiB";
inline constexpr std::string_view kCenterDimensionsRange = "Center dimensions must be 1 to 100 percent";
inline constexpr std::string_view kToleranceRange = "Tolerance must be 0 to 100 percent";
inline constexpr std::string_view kLookbackRange = "Screenshot lookback must be a finite, nonnegative number";
inline constexpr std::string_view kVisualIntervalRange = "Visual interval must be 2 to 60 seconds";
inline constexpr std::string_view kPreviewSizeRange = "Preview size must be 256 to 1600 pixels";
inline constexpr std::string_view kCaptureContextRange = "Capture context must be 0 to 300 seconds";

// Reads the record from a command argument's value. An object is read member by member in
// its own order, each value checked as it is read: the first failing member decides the
// error, a member given twice fails with "duplicate field `<key>`", unknown members are
// skipped. An array gives the fields in declaration order (at most fourteen). Fields not
// given keep their defaults; any other JSON type is a type error.
core::Result<DecisionOptions> parse_decision_options_arg(const core::Json& value);

// A stored record's text read the same way; none when the text is absent or anything about
// it fails (the caller then uses the defaults). Only white space may surround the value.
std::optional<DecisionOptions> decision_options_from_json(std::optional<std::string_view> text);

// The record as one JSON object of its fourteen keys in declaration order; a number that is
// not finite is null.
core::Json serialize_decision_options(const DecisionOptions& options);

}  // namespace quorvil::commands

namespace quorvil::core {

template <class T>
struct JsonRead;

template <>
struct JsonRead<commands::DecisionOptions> {
  static Result<commands::DecisionOptions> read(const Json& value);
};

}  // namespace quorvil::core
