/*
 * Turns a source signal report into JSON, from the report down through groups, word supports and
 * windows to single input signals. Each level has its own function that builds one object and
 * calls the next, and nothing is computed or filtered on the way. Optional values are written as
 * null and not left out, so the keys of an object stay the same. The exception is an input, whose
 * keys depend on its kind. Lists that were cut short are written next to the number of omitted
 * entries.
 */
#include "attribution/source_report_json.h"

#include "observation/observation_records.h"

namespace quorvil::attribution {
namespace {

using core::Json;
using observation::FactsInput;
using observation::FactsSignal;

// Needs a type that Json can be built from directly; optional structs and pairs are converted by
// hand where they occur.
template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json signal_json(const FactsSignal& signal) {
  Json out = Json::object();
  out["samples"] = signal.samples;
  out["nonzeroSamples"] = signal.nonzero_samples;
  out["sumSquares"] = signal.sum_squares;
  out["peakAbs"] = signal.peak_abs;
  return out;
}

// The kind tells a reader which other keys to expect. Disabled and missing inputs carry nothing
// else, so the absence of a measurement cannot be mistaken for a measured silence of zero.
Json input_json(const FactsInput& input) {
  Json out = Json::object();
  switch (input.kind) {
    case FactsInput::Kind::Disabled: out["kind"] = "disabled"; break;
    case FactsInput::Kind::Missing: out["kind"] = "missing"; break;
    // Holds the full integer statistics under raw, whereas a power input has only a sample count
    // and one power value.
    case FactsInput::Kind::Measured:
      out["kind"] = "measured";
      out["raw"] = signal_json(input.raw);
      break;
    case FactsInput::Kind::Power:
      out["kind"] = "power";
      out["samples"] = input.samples;
      out["power"] = input.power;
      break;
    // Keeps the number of samples, although there is no level to report for them.
    case FactsInput::Kind::Unavailable:
      out["kind"] = "unavailable";
      out["samples"] = input.samples;
      break;
  }
  return out;
}

Json identity_json(const storage::SpeakerIdentity& identity) {
  Json out = Json::object();
  out["attemptId"] = identity.attempt_id;
  out["providerSpeakerId"] = identity.provider_speaker_id;
  return out;
}

Json context_json(const ObservationContext& context) {
  Json out = Json::object();
  out["worker"] = context.worker;
  out["epoch"] = context.epoch;
  out["surface"] = context.surface;
  // The enum value is used as an index, so kLayoutNames must list its names in enumerator order
  // and have one for each layout.
  out["layout"] = observation::kLayoutNames[static_cast<std::size_t>(context.layout)];
  out["build"] = observation::app_build_json(context.build);
  return out;
}

Json support_json(const WordSupport& support) {
  Json out = Json::object();
  out["wordOrdinal"] = support.word_ordinal;
  out["firstFrame"] = support.first_frame;
  out["endFrame"] = support.end_frame;
  // Everything that is not the microphone is written as "system", so a further enumerator would
  // need its own branch here.
  if (support.input) {
    out["input"] = *support.input == SourceInput::Microphone ? "microphone" : "system";
  } else {
    out["input"] = nullptr;
  }
  out["name"] = or_null(support.name);
  out["observationOrdinals"] = support.observation_ordinals;
  out["reason"] = or_null(support.reason);
  out["observationContext"] = support.observation_context ? context_json(*support.observation_context) : Json(nullptr);
  // The pair becomes an object with named ends, so a reader need not know the order.
  if (support.capture_ticks) {
    Json ticks = Json::object();
    ticks["start"] = support.capture_ticks->first;
    ticks["end"] = support.capture_ticks->second;
    out["captureTicks"] = std::move(ticks);
  } else {
    out["captureTicks"] = nullptr;
  }
  Json windows = Json::array();
  // Windows keep their stored order. A word without any gives an empty array, not null.
  for (const auto& window : support.windows) {
    Json item = Json::object();
    item["archiveFirstFrame"] = window.archive_first_frame;
    item["aecActive"] = window.aec_active;
    item["facts"] = source_window_json(window.facts);
    windows.push_back(std::move(item));
  }
  out["windows"] = std::move(windows);
  out["omittedWindows"] = support.omitted_windows;
  return out;
}

Json group_json(const SourceGroup& group) {
  Json out = Json::object();
  out["identity"] = identity_json(group.identity);
  out["name"] = or_null(group.name);
  // Written in the order in which the reasons were first added to the group.
  out["reasons"] = group.reasons;
  Json supports = Json::array();
  for (const auto& support : group.supports) supports.push_back(support_json(support));
  out["supports"] = std::move(supports);
  out["omittedSupports"] = group.omitted_supports;
  // Has three states: true for the system output, false for the microphone, and null for a group
  // that was not resolved. A reader must not take null for false.
  out["systemSource"] = or_null(group.system_source);
  return out;
}

}  // namespace

// Stands outside the unnamed namespace so that other code can write a single window in the same
// form that support_json uses.
Json source_window_json(const observation::FactsWindow& window) {
  Json out = Json::object();
  out["firstFrame"] = window.first_frame;
  out["frames"] = window.frames;
  out["microphone"] = input_json(window.microphone);
  out["loopback"] = input_json(window.loopback);
  // Written as a bare signal without a kind, or as null when the window has no processed
  // microphone signal.
  out["microphoneAfterProcessing"] =
      window.microphone_after_processing ? signal_json(*window.microphone_after_processing) : Json(nullptr);
  return out;
}

Json source_signal_report_json(const SourceSignalReport& report) {
  // The version and the fixed descriptive texts come from the report itself, so changing their
  // defaults in the struct changes the output without an edit here.
  Json out = Json::object();
  out["version"] = report.version;
  out["diagnosticOnly"] = report.diagnostic_only;
  out["clockCalibration"] = report.clock_calibration;
  out["signalInterpretation"] = report.signal_interpretation;
  Json groups = Json::array();
  for (const auto& group : report.groups) groups.push_back(group_json(group));
  out["groups"] = std::move(groups);
  out["omittedGroups"] = report.omitted_groups;
  return out;
}

}  // namespace quorvil::attribution
