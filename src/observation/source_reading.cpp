/*
 * Turns parsed JSON nodes into the journal's typed values, from single signals up to whole span
 * and footer rows. A record reader first gets its fields as pointers in the order of its key
 * table, then converts them one by one, passing nested values to the readers of their own type.
 * QV_TRY leaves at the first error, so the order of the reads decides which fault is named. The
 * tables are part of the logic: reordering one changes which field or enumerator a position stands
 * for.
 */
#include "observation/source_reading.h"

#include <span>
#include <string_view>

#include "core/json_read.h"
#include "observation/attempt_evidence_reading.h"
#include "observation/strict_fields.h"

namespace quorvil::observation {
namespace {

using core::JsonNode;
using Kind = JsonNode::Kind;

constexpr std::uint64_t kU8 = 0xff;
constexpr std::uint64_t kU32 = 0xffffffffu;

// The index of the word found is stored as the quality code, so the order must follow
// ClockInterval::quality: "mixed_epochs" at index 2 is code 2.
constexpr std::array<std::string_view, 4> kQualities = {"callback_uncalibrated", "resampled_uncalibrated",
                                                        "mixed_epochs", "unavailable"};
constexpr std::array<std::string_view, 2> kFactsReasons = {"measurement_limit", "journal_resource_limit"};
// Same order as FactsInput::Kind, because read_input_facts casts the index: "power" is 3, which is
// Kind::Power.
constexpr std::array<std::string_view, 5> kInputKinds = {"disabled", "missing", "measured", "power", "unavailable"};
constexpr std::array<std::string_view, 4> kIntervalKeys = {"epoch", "quality", "start", "end"};
constexpr std::array<std::string_view, 4> kSignalKeys = {"samples", "nonzeroSamples", "sumSquares", "peakAbs"};
constexpr std::array<std::string_view, 5> kWindowKeys = {"firstFrame", "frames", "microphone", "loopback",
                                                         "microphoneAfterProcessing"};
constexpr std::array<std::string_view, 6> kFactsKeys = {"version",     "windowFrames",      "aecActive",
                                                        "unavailable", "unavailableReason", "windows"};
constexpr std::array<std::string_view, 1> kStoppedKeys = {"clean"};
constexpr std::array<std::string_view, 4> kObserverFooterKeys = {"attached", "producerStopped", "recordsComplete",
                                                                 "clockCalibration"};

// List readers reserve at most a mebibyte's worth of entries before reading.
template <class T>
std::size_t reserve_bound(std::size_t count) {
  // Caps the reservation only, so a huge array cannot claim its full memory up front; longer lists
  // still grow while they are read. With a 32-byte entry the cap is 32768.
  return std::min<std::size_t>(count, (std::size_t{1} << 20) / sizeof(T));
}

core::Result<std::uint32_t> node_u32_of(const JsonNode& node) {
  // The bound makes the cast lossless: 4294967295 passes and 4294967296 is refused.
  return static_cast<std::uint32_t>(QV_TRY(node_unsigned(node, kU32, "u32")));
}

// The keys depend on the kind, so the tag is split off beforehand and only the rest is matched
// here. Members that belong to other kinds keep their defaults.
core::Result<FactsInput> input_values(FactsInput::Kind kind, const Tagged& tagged) {
  FactsInput out;
  out.kind = kind;
  const auto& rest = tagged.rest;
  switch (kind) {
    case FactsInput::Kind::Disabled:
    case FactsInput::Kind::Missing: return out;
    case FactsInput::Kind::Measured: {
      static constexpr std::array<std::string_view, 1> keys = {"raw"};
      auto f = QV_TRY(fields_of(rest, rest.elements, tagged.from_array, "struct variant InputFacts::Measured", keys, 1));
      out.raw = QV_TRY(read_signal(*f[0]));
      return out;
    }
    case FactsInput::Kind::Power: {
      static constexpr std::array<std::string_view, 2> keys = {"samples", "power"};
      auto f = QV_TRY(fields_of(rest, rest.elements, tagged.from_array, "struct variant InputFacts::Power", keys, 2));
      out.samples = QV_TRY(node_u32_of(*f[0]));
      out.power = QV_TRY(node_f64(*f[1]));
      return out;
    }
    case FactsInput::Kind::Unavailable: {
      static constexpr std::array<std::string_view, 1> keys = {"samples"};
      auto f = QV_TRY(
          fields_of(rest, rest.elements, tagged.from_array, "struct variant InputFacts::Unavailable", keys, 1));
      out.samples = QV_TRY(node_u32_of(*f[0]));
      return out;
    }
  }
  return out;
}

core::Result<std::optional<ClockInterval>> optional_interval(const JsonNode* node) {
  // Missing and null both become an empty optional, while an interval that is present but faulty
  // still fails the whole row.
  if (is_absent(node)) return std::optional<ClockInterval>{};
  return std::optional<ClockInterval>(QV_TRY(read_source_interval(*node)));
}

core::Result<FactsWindow> read_source_window(const JsonNode& node) {
  // Four of the five keys are required, which is why f[0] to f[3] are dereferenced directly while
  // f[4] is tested first.
  auto f = QV_TRY(record_of(node, "SourceWindow", kWindowKeys, 4));
  FactsWindow out;
  out.first_frame = QV_TRY(core::node_u64(*f[0]));
  out.frames = QV_TRY(node_u32_of(*f[1]));
  out.microphone = QV_TRY(read_input_facts(*f[2]));
  out.loopback = QV_TRY(read_input_facts(*f[3]));
  if (!is_absent(f[4])) out.microphone_after_processing = QV_TRY(read_signal(*f[4]));
  return out;
}

}  // namespace

core::Result<ClockInterval> read_source_interval(const JsonNode& node) {
  auto f = QV_TRY(record_of(node, "SourceInterval", kIntervalKeys, 4));
  ClockInterval out;
  out.epoch = QV_TRY(core::node_u64(*f[0]));
  out.quality = static_cast<std::uint8_t>(QV_TRY(enum_word(*f[1], kQualities, UnitValue::NullOnly)));
  out.start = QV_TRY(core::node_u64(*f[2]));
  out.end = QV_TRY(core::node_u64(*f[3]));
  return out;
}

core::Result<FactsSignal> read_signal(const JsonNode& node) {
  auto f = QV_TRY(record_of(node, "Signal", kSignalKeys, 4));
  FactsSignal out;
  out.samples = QV_TRY(node_u32_of(*f[0]));
  out.nonzero_samples = QV_TRY(node_u32_of(*f[1]));
  out.sum_squares = QV_TRY(node_f64(*f[2]));
  out.peak_abs = QV_TRY(node_f64(*f[3]));
  return out;
}

core::Result<FactsInput> read_input_facts(const JsonNode& node) {
  auto tagged = QV_TRY(split_tag(node, "kind", "InputFacts", kInputKinds));
  return input_values(static_cast<FactsInput::Kind>(tagged.variant), tagged);
}

core::Result<std::vector<FactsWindow>> read_source_windows(const JsonNode& node) {
  auto elements = QV_TRY(core::node_array(node));
  std::vector<FactsWindow> out;
  out.reserve(reserve_bound<FactsWindow>(elements.size()));
  // One bad window discards those already read, as the list is returned only after the loop.
  for (const auto& element : elements) out.push_back(QV_TRY(read_source_window(element)));
  return out;
}

core::Result<std::string> read_source_facts_unavailable_reason(const JsonNode& node) {
  // The index leads back to the table's own spelling, so the stored text is one of the two words
  // whichever form the enumeration came in.
  return std::string(kFactsReasons[QV_TRY(enum_word(node, kFactsReasons, UnitValue::NullOnly))]);
}

core::Result<JournalSourceFacts> read_source_facts(const JsonNode& node) {
  auto f = QV_TRY(record_of(node, "SourceFacts", kFactsKeys, 4));
  // windows sits behind the optional unavailableReason, so the count of 4 leading required keys
  // does not cover it, and it needs its own test before f[5] is dereferenced.
  if (!f[5]) return std::unexpected(core::missing_field("windows"));
  JournalSourceFacts out;
  // Only the range is checked here; a version up to 255 is kept as read.
  out.version = static_cast<std::uint8_t>(QV_TRY(node_unsigned(*f[0], kU8, "u8")));
  out.window_frames = QV_TRY(node_u32_of(*f[1]));
  out.aec_active = QV_TRY(core::node_bool(*f[2]));
  out.unavailable = QV_TRY(core::node_bool(*f[3]));
  if (!is_absent(f[4])) out.unavailable_reason = QV_TRY(read_source_facts_unavailable_reason(*f[4]));
  out.windows = QV_TRY(read_source_windows(*f[5]));
  return out;
}

core::Result<StoppedRecord> read_stopped(const JsonNode& node) {
  auto f = QV_TRY(record_of(node, "Stopped", kStoppedKeys, 1));
  return StoppedRecord{QV_TRY(core::node_bool(*f[0]))};
}

core::Result<ObserverFooter> read_observer_footer(const JsonNode& node) {
  auto f = QV_TRY(record_of(node, "ObserverFooter", kObserverFooterKeys, 4));
  ObserverFooter out;
  out.attached = QV_TRY(core::node_bool(*f[0]));
  out.producer_stopped = QV_TRY(core::node_bool(*f[1]));
  out.records_complete = QV_TRY(core::node_bool(*f[2]));
  out.clock_calibration = QV_TRY(core::node_string(*f[3]));
  return out;
}

core::Result<TeamsSample> read_teams_sample(const JsonNode& node) {
  // A sample has no object form, so record_of is not used, and both kind and length are checked
  // before the elements are indexed. [3, 1, 500000, 620000] is generation 3 in epoch 1, from
  // 500000 to 620000.
  if (node.kind != Kind::Array) return std::unexpected(core::invalid_node_type(node, "an array of length 4"));
  if (node.elements.size() != 4) {
    return std::unexpected(core::invalid_length(node.elements.size(), "an array of length 4"));
  }
  TeamsSample out;
  out.worker_generation = QV_TRY(node_u32_of(node.elements[0]));
  out.epoch = QV_TRY(core::node_u64(node.elements[1]));
  out.start = QV_TRY(core::node_u64(node.elements[2]));
  out.end = QV_TRY(core::node_u64(node.elements[3]));
  return out;
}

core::Result<ArchiveSpanRow> read_archive_span(const JsonNode& node) {
  auto f = QV_TRY(record_of(node, "ArchiveSpan", kSpanKeys, 2));
  // The count of 2 requires only firstFrame and frames. The two optional intervals stand before
  // uncertainty, so its presence is tested by hand: an empty list passes, a missing one does not.
  if (!f[4]) return std::unexpected(core::missing_field("uncertainty"));
  ArchiveSpanRow out;
  out.first_frame = QV_TRY(core::node_u64(*f[0]));
  out.frames = QV_TRY(core::node_u64(*f[1]));
  out.microphone = QV_TRY(optional_interval(f[2]));
  out.loopback = QV_TRY(optional_interval(f[3]));
  auto tokens = QV_TRY(core::node_array(*f[4]));
  out.uncertainty.reserve(reserve_bound<std::string>(tokens.size()));
  for (const auto& token : tokens) out.uncertainty.push_back(QV_TRY(core::node_string(token)));
  if (!is_absent(f[5])) out.facts = QV_TRY(read_source_facts(*f[5]));
  return out;
}

core::Result<FooterRow> read_footer(const JsonNode& node) {
  // All four keys are required, so no pointer needs a test, and a fault in the nested seal or
  // observations refuses the whole footer.
  auto f = QV_TRY(record_of(node, "Footer", kFooterKeys, 4));
  FooterRow out;
  out.seal = QV_TRY(read_archive_identity(*f[0]));
  out.metadata_complete = QV_TRY(core::node_bool(*f[1]));
  out.automatic_eligible = QV_TRY(core::node_bool(*f[2]));
  out.observations = QV_TRY(read_observer_footer(*f[3]));
  return out;
}

}  // namespace quorvil::observation
