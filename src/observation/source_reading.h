// Reading the values of a clock journal's rows, strictly: a record is an object with only its
// own keys, each once (optional ones may be missing or null), or an array of all its values in
// order; integers must fit their field; an enumeration is its word or {word: null}. Any fault
// refuses the whole value with the reader's message naming the record expected; nothing partly
// read is kept. The capture and archive identities are the attempt evidence readers'.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/error.h"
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
struct ArchiveSpanRow {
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

core::Result<ClockInterval> read_source_interval(const core::JsonNode& node);
core::Result<FactsSignal> read_signal(const core::JsonNode& node);
core::Result<FactsInput> read_input_facts(const core::JsonNode& node);
core::Result<std::vector<FactsWindow>> read_source_windows(const core::JsonNode& node);
core::Result<std::string> read_source_facts_unavailable_reason(const core::JsonNode& node);
core::Result<JournalSourceFacts> read_source_facts(const core::JsonNode& node);
core::Result<StoppedRecord> read_stopped(const core::JsonNode& node);
core::Result<ObserverFooter> read_observer_footer(const core::JsonNode& node);
// The value of "teamsSample": an array of exactly four numbers.
core::Result<TeamsSample> read_teams_sample(const core::JsonNode& node);
// The keys an audio span row and the footer may have.
inline constexpr std::array<std::string_view, 6> kSpanKeys = {"firstFrame", "frames",      "microphone",
                                                              "loopback",   "uncertainty", "sourceFacts"};
inline constexpr std::array<std::string_view, 4> kFooterKeys = {"seal", "metadataComplete", "automaticEligible",
                                                                "teamsObservations"};
core::Result<ArchiveSpanRow> read_archive_span(const core::JsonNode& node);
core::Result<FooterRow> read_footer(const core::JsonNode& node);

}  // namespace quorvil::observation
