/*
 * Reads journal rows in two ways. read_journal_row accepts several row forms and returns the first
 * that fits, while read_attendance_row looks for an observation only and lets other object rows
 * pass as empty. The single-key forms share single_key_row, which unwraps the row and hands its
 * value to the form's own reader.
 */
#include "observation/journal_rows.h"

#include <algorithm>
#include <array>
#include <span>

#include "core/json_read.h"
#include "observation/observation_reading.h"
#include "observation/strict_fields.h"

namespace quorvil::observation {
namespace {

using core::JsonNode;

// The one value of a single-key row form, as an object or a one-element array.
core::Result<const JsonNode*> row_value(const JsonNode& node, std::string_view name, std::string_view key) {
  const std::array<std::string_view, 1> keys = {key};
  auto f = QV_TRY(record_of(node, name, keys, 1));
  // Points into `node`, not into the local key array, so it stays valid after the return.
  return f[0];
}

// `read` gets the value and not the row; its result type is also this function's, so an unwrapping
// error and a reading error reach the caller alike.
template <class Read>
auto single_key_row(const JsonNode& node, std::string_view name, std::string_view key, Read read)
    -> decltype(read(node)) {
  const JsonNode* value = QV_TRY(row_value(node, name, key));
  return read(*value);
}

core::Result<CompactChunkRow> read_compact_row(const JsonNode& node) {
  return single_key_row(node, "CompactRow", "sourceChunk",
                        [](const JsonNode& v) -> core::Result<CompactChunkRow> {
                          return CompactChunkRow{QV_TRY(core::node_string(v))};
                        });
}

// Drops the error of a form that does not fit and leaves `out` untouched, so the next form can be
// tried.
template <class T>
bool take(core::Result<T> read, std::optional<JournalRow>& out) {
  if (!read) return false;
  out.emplace(std::move(*read));
  return true;
}

}  // namespace

core::Result<JournalRow> read_journal_row(const JsonNode& node) {
  std::optional<JournalRow> out;
  // The forms' key sets are disjoint and each form refuses any other key, so an object's first
  // key names the one form that may take it: the others are not tried, as they could only fail.
  const bool keyed = node.kind == JsonNode::Kind::Object && !node.members.empty();
  const std::string_view first = keyed ? std::string_view(node.members.front().first) : std::string_view();
  auto may_be = [&](std::span<const std::string_view> keys) {
    return !keyed || std::ranges::find(keys, first) != keys.end();
  };
  auto may_be_single = [&](std::string_view key) { return !keyed || first == key; };
  // The order counts for arrays, which have no key to choose by: each form is tried in turn and
  // the first success stops the chain, so ["abc"] becomes a compact row.
  if ((may_be_single("sourceChunk") && take(read_compact_row(node), out)) ||
      (may_be_single("teamsSample") && take(single_key_row(node, "SampleRow", "teamsSample", read_teams_sample), out)) ||
      (may_be(kSpanKeys) && take(read_archive_span(node), out)) ||
      (may_be_single("teamsObservation") &&
       take(single_key_row(node, "ObservationRow", "teamsObservation", read_observation_record), out)) ||
      (may_be_single("teamsObserverStopped") &&
       take(single_key_row(node, "StoppedRow", "teamsObserverStopped", read_stopped), out)) ||
      (may_be(kFooterKeys) && take(read_footer(node), out))) {
    return std::move(*out);
  }
  // Also the answer for a row with the right key but a bad value, since the form's own error was
  // dropped.
  return core::fail(std::string(kNoRowForm));
}

core::Result<std::optional<ObservationRecord>> read_attendance_row(const JsonNode& node) {
  const JsonNode* value = nullptr;
  if (node.kind == JsonNode::Kind::Object) {
    for (const auto& [key, member] : node.members) {
      // Other keys are skipped and not refused: {"sourceChunk": "a"} gives an empty result, not an
      // error.
      if (key != "teamsObservation") continue;
      if (value) return std::unexpected(core::duplicate_field("teamsObservation"));
      value = &member;
    }
  } else if (node.kind == JsonNode::Kind::Array) {
    if (node.elements.size() > 1) {
      return std::unexpected(core::invalid_length(node.elements.size(), "fewer elements in array"));
    }
    if (!node.elements.empty()) value = &node.elements.front();
  } else {
    return std::unexpected(core::invalid_node_type(node, "struct AttendanceRow"));
  }
  // {} and [] end here too, as rows without an observation.
  if (!value) return std::optional<ObservationRecord>{};
  return read_optional_observation_record(*value);
}

}  // namespace quorvil::observation
