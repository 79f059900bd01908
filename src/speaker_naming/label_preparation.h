// The participant labels of an attempt's roster scans made ready for the speaker model: the
// labels simple rules resolve are mapped to their display names at once, the others become
// queries for a model, and the local participant's label may be left out altogether.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "attribution/archive_clock_evidence.h"
#include "storage/speaker_exchange_records.h"
#include "summary/label_answers.h"

namespace quorvil::speaker_naming {

inline constexpr std::size_t kMaximumLocalLabels = 12;
inline constexpr std::size_t kMaximumRemoteLabels = 12;
inline constexpr std::size_t kMaximumRosterNames = 32;
inline constexpr std::size_t kMaximumLabelQueries = 12;
inline constexpr std::size_t kMaximumQueryRoster = 32;

struct PreparedLabels {
  std::vector<summary::ParticipantLabel> queries;  // local labels first, ids from 0
  storage::Labels labels;                          // by lower-cased label; none while unresolved
  friend bool operator==(const PreparedLabels&, const PreparedLabels&) = default;
};

// Over the complete roster scans of the evidence; none of them gives empty maps.
PreparedLabels prepare_participant_labels(const attribution::ArchiveClockEvidence& evidence);

// [{"id":0,"label":…,"roster":[…],"local":true}, …] without white space.
std::string write_label_queries(const std::vector<summary::ParticipantLabel>& queries);

}  // namespace quorvil::speaker_naming
