// The speaker evidence of one batch attempt as the attribution engine reads it: the attempt's
// speaker groups and word count and, when its words, archive, sealed clock and journal were
// bound together, the binding, the words, the journal's spans and scans, the word-to-source
// report, the capture's compatibility key and the clock qualities; else the one reason.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "attribution/fallback_reason.h"
#include "attribution/journal_evidence.h"
#include "attribution/source_report.h"
#include "storage/speaker_assignments.h"

namespace quorvil::attribution {

// The journal's lists and the observer's profile, moved out of the read journal.
struct ClockEvidenceBundle {
  bool source_inference_v3 = false;  // the profile was qualified (a read journal never is)
  bool relaxed_clock = false;        // no rule sets it
  std::vector<JournalSpan> spans;
  std::vector<std::optional<JournalSourceFacts>> facts;
  std::vector<std::vector<std::string>> uncertainty;
  std::vector<JournalScan> scans;
  std::vector<ObservationGap> gaps;
  std::string adapter;
  std::string selector_locale;
  observation::CaptureSource capture_source = observation::CaptureSource::System;
};

struct EvidenceCounts {
  std::uint64_t spans = 0;
  std::uint64_t words = 0;
  std::uint64_t complete_scans = 0;
  std::uint64_t unavailable_scans = 0;
  std::uint64_t gaps = 0;
  bool operator==(const EvidenceCounts&) const = default;
};

struct ArchiveClockEvidence {
  std::vector<storage::SpeakerIdentity> identities;  // distinct, ascending
  std::uint64_t word_count = 0;
  std::vector<FallbackReason> reasons;  // exactly one when unavailable, none when bound
  // Bound evidence:
  std::optional<storage::EvidenceBinding> binding;
  std::vector<WordRecord> words;
  std::vector<std::string> word_texts;  // for excerpts, by word position
  std::optional<ClockEvidenceBundle> clock;
  std::optional<SourceSignalReport> report;
  std::optional<storage::CompatibilityKey> compatibility;
  std::vector<std::uint8_t> clock_qualities;
  EvidenceCounts counts;

  bool bound() const { return binding.has_value(); }
};

// Unavailable evidence: every group known, none with a source, and the one reason.
ArchiveClockEvidence unavailable_source_evidence(std::vector<storage::SpeakerIdentity> identities,
                                                 std::uint64_t word_count, FallbackReason reason);

ClockEvidenceBundle assemble_clock_evidence(JournalEvidence& journal);

}  // namespace quorvil::attribution
