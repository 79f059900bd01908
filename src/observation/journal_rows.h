// One line of a capture run's clock journal read as the first row form that takes it, in the
// order: a compact chunk ("sourceChunk"), a repeated scan ("teamsSample"), an audio span, an
// observation ("teamsObservation"), the observer's end ("teamsObserverStopped"), the footer.
// Each form refuses keys of its own and their key sets are disjoint, so at most one fits; a
// line that fits none fails with "data did not match any variant of untagged enum Row" and
// the inner reason stays inside.
//
// The attendance reading of a line only looks for "teamsObservation" and skips every other
// key unread.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "core/error.h"
#include "core/json_tree.h"
#include "observation/observation_records.h"
#include "observation/source_reading.h"

namespace quorvil::observation {

inline constexpr std::string_view kNoRowForm = "data did not match any variant of untagged enum Row";

// The base64 text of a zip archive of spans in the clock's compact form.
struct CompactChunkRow {
  std::string chunk;
};

using JournalRow =
    std::variant<CompactChunkRow, TeamsSample, ArchiveSpanRow, ObservationRecord, StoppedRecord, FooterRow>;

core::Result<JournalRow> read_journal_row(const core::JsonNode& node);

// The observation of an attendance row: none when "teamsObservation" is missing or null; a
// second "teamsObservation" is refused. An array holds at most that one value.
core::Result<std::optional<ObservationRecord>> read_attendance_row(const core::JsonNode& node);

}  // namespace quorvil::observation
