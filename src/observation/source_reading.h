// Reading the values of a clock journal's rows, strictly: a record is an object with only its
// own keys, each once (optional ones may be missing or null), or an array of all its values in
// order; integers must fit their field; an enumeration is its word or {word: null}. Any fault
// refuses the whole value (none); nothing partly read is kept. The capture and archive
// identities are the attempt evidence readers'.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/json_tree.h"
#include "observation/source_records.h"
#include "storage/batch_attempt_record.h"

namespace quorvil::observation {

struct StoppedRecord {
  bool clean = false;
};

struct ObserverFooter {
  bool attached = false;
  bool producer_stopped = false;
  bool records_complete = false;
  std::string clock_calibration;
};

struct TeamsSample {
  std::uint32_t worker_generation = 0;
  std::uint64_t epoch = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// An audio-span row of a plain journal.
struct PlainSpanRow {
  std::uint64_t first_frame = 0;
  std::uint64_t frames = 0;
  std::optional<ClockInterval> microphone;
  std::optional<ClockInterval> loopback;
  std::vector<std::string> uncertainty;
  std::optional<JournalSourceFacts> facts;
};

struct FooterRow {
  storage::ArchiveIdentity seal;
  bool metadata_complete = false;
  bool automatic_eligible = false;
  ObserverFooter observations;
};

std::optional<ClockInterval> read_source_interval(const core::JsonNode& node);
std::optional<FactsSignal> read_signal(const core::JsonNode& node);
std::optional<FactsInput> read_input_facts(const core::JsonNode& node);
std::optional<std::vector<FactsWindow>> read_source_windows(const core::JsonNode& node);
std::optional<JournalSourceFacts> read_source_facts(const core::JsonNode& node);
std::optional<StoppedRecord> read_stopped(const core::JsonNode& node);
std::optional<ObserverFooter> read_observer_footer(const core::JsonNode& node);
std::optional<TeamsSample> read_teams_sample(const core::JsonNode& node);
std::optional<PlainSpanRow> read_plain_span_row(const core::JsonNode& node);
std::optional<FooterRow> read_footer_row(const core::JsonNode& node);

// The one value of a row object {key: value} (or the one-element array), when its one key is
// `key`.
const core::JsonNode* single_member(const core::JsonNode& node, std::string_view key);

}  // namespace quorvil::observation
