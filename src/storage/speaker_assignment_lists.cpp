/*
 * Compares assignment lists entry by entry, in order, stopping at the first difference, and turns
 * a compatibility key into compact JSON text.
 */
#include "storage/speaker_assignment_lists.h"

#include "core/json_write.h"

namespace quorvil::storage {
namespace {

bool same_assignment(const SpeakerAssignment& a, const SpeakerAssignment& b) {
  if (a.identity != b.identity || a.kind != b.kind) return false;
  if (a.kind == DecisionKind::Unknown) return true;
  if (a.name != b.name) return false;
  if (a.kind == DecisionKind::Manual) return true;
  // Two automatic decisions that both lack provenance are equal; if just one has it they differ,
  // and neither optional is dereferenced.
  if (!a.provenance || !b.provenance) return a.provenance.has_value() == b.provenance.has_value();
  return a.provenance->evidence_verified == b.provenance->evidence_verified &&
         a.provenance->binding == b.provenance->binding && a.provenance->assignment == b.provenance->assignment;
}

}  // namespace

bool same_speaker_assignments(const std::vector<SpeakerAssignment>& a, const std::vector<SpeakerAssignment>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_assignment(a[i], b[i])) return false;
  }
  return true;
}

core::Status write_compatibility_key(const CompatibilityKey& key, std::string& out) {
  try {
    // The dump finishes before anything is appended, so a throw leaves the caller's text as it
    // was.
    out += core::to_json_value(key).dump();
  } catch (const core::Json::exception& error) {
    return core::fail(std::string("compatibility key: ") + error.what());
  }
  return core::ok();
}

}  // namespace quorvil::storage
