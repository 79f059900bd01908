// The JSON form of an attribution result, with the stored records' own writers for its
// assignments and binding.
#include "core/json_write.h"
#include "attribution/speaker_attribution.h"

namespace quorvil::attribution {
namespace {

// Copies the name into a string, because the JSON value has to own its text.
core::Json reason_json(FallbackReason reason) { return std::string(fallback_reason_name(reason)); }

// An abstention and an inference become objects with one key, while a qualified result is the bare
// string "qualified", so a reader has to accept both shapes.
core::Json outcome_json(const SpeakerAttribution& attribution) {
  core::Json outcome = core::Json::object();
  switch (attribution.outcome) {
    case AttributionOutcome::Abstain: {
      core::Json reasons = core::Json::array();
      for (auto reason : attribution.reasons) reasons.push_back(reason_json(reason));
      // The nested braces hold one key and its value, which the JSON library turns into an object,
      // here {"reasons": [...]}.
      outcome["abstain"] = {{"reasons", std::move(reasons)}};
      return outcome;
    }
    case AttributionOutcome::Qualified: return "qualified";
    case AttributionOutcome::Inferred:
      outcome["inferred"] = {{"assignments", core::to_json_value(attribution.assignments)}};
      return outcome;
  }
  // Reached only when the outcome holds a value outside the three enumerators; the result is then
  // an empty object.
  return outcome;
}

core::Json verdict_json(const GroupVerdict& verdict) {
  core::Json out = core::Json::object();
  // The presence of an assignment picks the form, so the reason that a resolved verdict still
  // carries by default is not written, and neither is its own identity field.
  if (verdict.resolved()) {
    out["resolved"] = {{"assignment", core::to_json_value(*verdict.assignment)}};
  } else {
    core::Json unresolved = core::Json::object();
    unresolved["identity"] = core::to_json_value(verdict.identity);
    unresolved["reason"] = reason_json(verdict.reason);
    out["unresolved"] = std::move(unresolved);
  }
  return out;
}

core::Json score_json(const GroupTimelineEvidence& score) {
  core::Json out = core::Json::object();
  out["identity"] = core::to_json_value(score.identity);
  out["totalUs"] = score.total_us;
  out["conflictingUs"] = score.conflicting_us;
  out["unknownUs"] = score.unknown_us;
  core::Json candidates = core::Json::array();
  for (const auto& candidate : score.candidates) {
    core::Json entry = core::Json::object();
    entry["name"] = candidate.name;
    entry["context"] = candidate.context;
    entry["supportedUs"] = candidate.supported_us;
    entry["supportingTurns"] = candidate.supporting_turns;
    candidates.push_back(std::move(entry));
  }
  out["candidates"] = std::move(candidates);
  return out;
}

}  // namespace

std::string speaker_attribution_json(const SpeakerAttribution& attribution) {
  core::Json out = core::Json::object();
  out["outcome"] = outcome_json(attribution);
  core::Json groups = core::Json::array();
  for (const auto& verdict : attribution.groups) groups.push_back(verdict_json(verdict));
  out["groups"] = std::move(groups);
  // A missing binding keeps its key with null, unlike the batch scores below, whose key is
  // dropped.
  out["binding"] = attribution.binding ? core::to_json_value(*attribution.binding) : core::Json();
  const auto& counts = attribution.counts;
  out["counts"] = {{"spans", counts.spans},
                   {"words", counts.words},
                   {"completeScans", counts.complete_scans},
                   {"unavailableScans", counts.unavailable_scans},
                   {"gaps", counts.gaps}};
  // A present but empty list still writes an empty array, so it stays distinct from no scores at
  // all.
  if (attribution.batch_scores) {
    core::Json scores = core::Json::array();
    for (const auto& score : *attribution.batch_scores) scores.push_back(score_json(score));
    out["batchScores"] = std::move(scores);
  }
  out["omittedGroups"] = attribution.omitted_groups;
  out["schemaVersion"] = attribution.schema_version;
  // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
  // throw, so a damaged name does not stop the record from being written.
  return out.dump(2, ' ', false, core::Json::error_handler_t::replace) + "\n";
}

}  // namespace quorvil::attribution
