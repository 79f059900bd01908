// A verdict on the batch speaker model checked against the model and its receipt, and turned
// into the attempt's automatic names under "teams-batch-zav-v1", "teams-batch-model-v1" or
// "teams-batch-model-v2"; refused whole at the first broken rule.
#include <algorithm>
#include <charconv>

#include "attribution/batch_model.h"
#include "summary/attribution_policies.h"

namespace quorvil::attribution {
namespace {

using storage::ChoiceKind;

struct Pick {
  std::size_t group = 0;
  ChoiceKind kind = ChoiceKind::Unresolved;
};

// What read_choices gathers, all by index into the model. A group without an entry in voices gets
// the person's plain label.
struct Tables {
  std::map<std::size_t, std::pair<ChoiceKind, std::optional<std::size_t>>> groups;
  std::map<std::size_t, std::vector<Pick>> persons;
  std::map<std::size_t, std::size_t> voices;  // group to its voice index
};

// The equal count matters beyond the digest: read_choices refuses a repeated or out-of-range
// group, so with as many choices as groups each group is covered exactly once.
bool receipt_matches(const BatchSpeakerModel& model, const storage::ModelReceipt& receipt) {
  return receipt.evidence_sha256 == model.evidence_sha256 && batch_model_options(receipt) == model.options &&
         receipt.labels == model.labels && receipt.verdict.assignments.size() == model.groups.size();
}

// Applied to strict verdicts only: a shared connection needs a timed roster record for that
// person, while a plain name also passes on microphone proof or on the person being among the
// group's named_persons.
bool may_name(const ModelGroup& group, std::size_t person, ChoiceKind kind) {
  const auto record = group.evidence.find(person);
  if (kind == ChoiceKind::SharedConnection) return record != group.evidence.end() && record->second.timed;
  return record != group.evidence.end() || group.named_persons.contains(person);
}

std::optional<Tables> read_choices(const BatchSpeakerModel& model, const storage::Verdict& verdict) {
  Tables tables;
  for (const auto& choice : verdict.assignments) {
    const auto group = parse_pseudonym(choice.group, 'g', model.groups.size());
    if (!group) return std::nullopt;
    // True for the two contradictory shapes: Unresolved with a person, and a name or shared
    // connection without one.
    if ((choice.kind == ChoiceKind::Unresolved) == choice.person.has_value()) return std::nullopt;
    std::optional<std::size_t> person;
    if (choice.person) {
      const auto number = parse_pseudonym(*choice.person, 'p', model.persons.size());
      if (!number) return std::nullopt;
      person = static_cast<std::size_t>(*number);
    }
    const auto g = static_cast<std::size_t>(*group);
    if (!tables.groups.emplace(g, std::pair{choice.kind, person}).second) return std::nullopt;
    if (!person) continue;
    if (!model.options.best_effort && !may_name(model.groups[g], *person, choice.kind)) return std::nullopt;
    tables.persons[*person].push_back({g, choice.kind});
  }
  return tables;
}

void sort_by_first_word(const BatchSpeakerModel& model, std::vector<Pick>& picks) {
  std::ranges::stable_sort(picks, [&](const Pick& a, const Pick& b) {
    const auto sa = model.groups[a.group].first_word_start;
    const auto sb = model.groups[b.group].first_word_start;
    return sa != sb ? sa < sb : a.group < b.group;
  });
}

// A person's single group must be a Name, and several must all be SharedConnection; a mixture
// refuses the verdict. Voices follow the first word, so g2 starting at 5 gets index 0 and g0
// starting at 9 gets index 1.
bool strict_voices(const BatchSpeakerModel& model, Tables& tables) {
  for (auto& [person, picks] : tables.persons) {
    if (picks.size() == 1) {
      if (picks.front().kind != ChoiceKind::Name) return false;
      continue;
    }
    if (std::ranges::any_of(picks, [](const Pick& p) { return p.kind != ChoiceKind::SharedConnection; })) return false;
    sort_by_first_word(model, picks);
    for (std::size_t i = 0; i < picks.size(); ++i) tables.voices[picks[i].group] = i;
  }
  return true;
}

// Takes the mixtures strict_voices refuses. With two or more Names, or label_all_shared_mic_voices
// and at least two picks, every pick gets a voice. Otherwise at most one Name keeps the plain
// label and the shared ones are counted on their own: Name, Shared, Shared gives the label, index
// 0 and index 1.
void best_effort_voices(const BatchSpeakerModel& model, const storage::ModelReceipt& receipt, Tables& tables) {
  for (auto& [person, picks] : tables.persons) {
    const auto names = std::ranges::count(picks, ChoiceKind::Name, &Pick::kind);
    sort_by_first_word(model, picks);
    // A lone shared pick that is exactly the model's system connection keeps the plain label under
    // zav; without zav it would become voice 0.
    if (receipt.zav && picks.size() == 1 && picks.front().kind == ChoiceKind::SharedConnection &&
        model.system_connection == SystemConnectionCandidate{picks.front().group, person}) {
      continue;
    }
    if (names >= 2 || (receipt.label_all_shared_mic_voices && picks.size() >= 2)) {
      for (std::size_t i = 0; i < picks.size(); ++i) tables.voices[picks[i].group] = i;
      continue;
    }
    std::size_t shared = 0;
    for (const auto& pick : picks) {
      if (pick.kind == ChoiceKind::SharedConnection) tables.voices[pick.group] = shared++;
    }
  }
}

}  // namespace

std::optional<SpeakerAttribution> check_batch_model_verdict(const ArchiveClockEvidence& evidence,
                                                            const BatchSpeakerModel& model,
                                                            const storage::ModelReceipt& receipt) {
  if (!receipt_matches(model, receipt)) return std::nullopt;
  auto tables = read_choices(model, receipt.verdict);
  if (!tables) return std::nullopt;
  if (model.options.best_effort) {
    best_effort_voices(model, receipt, *tables);
  } else if (!strict_voices(model, *tables)) {
    return std::nullopt;
  }
  // The zav flag wins over best_effort here and in the digest below, so the id and digest belong
  // to one policy.
  const std::string policy_id = receipt.zav ? "teams-batch-zav-v1"
                                : model.options.best_effort ? "teams-batch-model-v2"
                                                            : "teams-batch-model-v1";
  const std::string policy_digest = receipt.zav ? zav_policy_digest() : batch_model_instruction_digest(model.options.best_effort);
  SpeakerAttribution result;
  result.outcome = AttributionOutcome::Inferred;
  for (std::size_t g = 0; g < model.groups.size(); ++g) {
    const auto& group = model.groups[g];
    // at() can't throw, as receipt_matches and read_choices have ensured an entry per group.
    const auto& [kind, person] = tables->groups.at(g);
    if (!person) {
      result.groups.push_back({group.identity, std::nullopt, FallbackReason::InsufficientSupport});
      continue;
    }
    const auto voice = tables->voices.find(g);
    const std::string& label = model.persons[*person].label;
    storage::AutomaticAssignment assignment;
    assignment.identity = group.identity;
    assignment.name = voice == tables->voices.end() ? label : connection_voice_name(label, voice->second);
    assignment.policy_id = policy_id;
    assignment.policy_digest = policy_digest;
    const auto record = group.evidence.find(*person);
    // A person chosen without an evidence record, through the excerpts or under best effort, takes
    // the model's own key and an empty list of supports.
    assignment.compatibility = record == group.evidence.end() ? model.compatibility : record->second.compatibility;
    if (record != group.evidence.end()) assignment.supports = record->second.supports;
    assignment.basis = storage::AssignmentBasis::TeamsBatchModelV1;
    // One assignment that fails the binding check refuses the whole verdict, including those
    // already added.
    if (!summary::is_current_batch_model_binding(assignment)) return std::nullopt;
    // Copied here because the next line moves it.
    result.assignments.push_back(assignment);
    result.groups.push_back({group.identity, std::move(assignment), FallbackReason::NoQualifiedPolicy});
  }
  result.binding = evidence.binding;
  result.counts = evidence.counts;
  return result;
}

}  // namespace quorvil::attribution
