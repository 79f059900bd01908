/*
 * Packs speaker evidence for the attribution engine: one function gives the unbound form with its
 * single reason, the other turns a read journal into a clock bundle.
 */
#include "attribution/archive_clock_evidence.h"

namespace quorvil::attribution {

ArchiveClockEvidence unavailable_source_evidence(std::vector<storage::SpeakerIdentity> identities,
                                                 std::uint64_t word_count, FallbackReason reason) {
  ArchiveClockEvidence out;
  out.identities = std::move(identities);
  out.word_count = word_count;
  out.reasons = {reason};
  return out;
}

// Moves the journal's spans, facts, uncertainty and gaps out, leaving them unusable to the caller;
// the scans and profile are copied and stay readable.
ClockEvidenceBundle assemble_clock_evidence(JournalEvidence& journal) {
  ClockEvidenceBundle out;
  out.source_inference_v3 = journal.profile.qualified;
  out.spans = std::move(journal.spans);
  out.facts = std::move(journal.facts);
  out.uncertainty = std::move(journal.uncertainty);
  out.scans = journal.scans;
  out.gaps = std::move(journal.gaps);
  out.adapter = journal.profile.adapter;
  out.selector_locale = journal.profile.selector_locale;
  out.capture_source = journal.profile.capture_source;
  return out;
}

}  // namespace quorvil::attribution
