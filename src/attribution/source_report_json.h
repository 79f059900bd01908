// The word-to-source report as a batch attempt's diagnostics keep it: every field under its
// camelCase name in declared order, absent values as null, each audio window in the journal's
// own form (its inputs with "kind" first, "microphoneAfterProcessing" always written).
#pragma once

#include "attribution/source_report.h"
#include "core/json.h"

namespace quorvil::attribution {

core::Json source_signal_report_json(const SourceSignalReport& report);

// One window as the journal writes it.
core::Json source_window_json(const observation::FactsWindow& window);

}  // namespace quorvil::attribution
