/*
 * Prepares what the speaker model needs before its groups: cleaned participant names, numbered
 * persons and timeline evidence per pass. apply_label_overrides edits the evidence in place, so it
 * has to run before model_roster and model_timelines for those two to see the overridden names.
 * Both read the same scans and request and refuse with nullopt; with best effort, span names and
 * roster labels go through the same label rule, so their spellings can be matched. Persons are
 * keyed by lower-cased label, while candidates are appended after them with a link to the person
 * whose connection they use.
 */
#include "attribution/batch_model_roster.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "core/text.h"
#include "core/unicode_case.h"
#include "summary/speaker_labels.h"

namespace quorvil::attribution {
namespace {

constexpr std::string_view kVideoOnSuffix = ", video is on";

// The roster's labels as taken, with their keys, kept over one build: a meeting's scans repeat
// the same few labels thousands of times.
class LabelCache {
 public:
  explicit LabelCache(bool best_effort) : m_best_effort(best_effort) {}
  struct Taken {
    std::string label;
    std::string key;
  };
  // Refused labels are cached too, as an empty entry, so a bad label is checked just once. The
  // returned pointer stays valid as long as the cache, and the same raw text gives the same
  // pointer, which model_roster uses as a map key.
  const Taken* take(const std::string& raw) {
    auto found = m_taken.find(raw);
    if (found == m_taken.end()) {
      std::optional<Taken> taken;
      if (auto label = model_roster_label(raw, m_best_effort)) {
        auto key = core::to_lower_unicode(*label);
        taken = Taken{std::move(*label), std::move(key)};
      }
      found = m_taken.emplace(raw, std::move(taken)).first;
    }
    return found->second ? &*found->second : nullptr;
  }

 private:
  bool m_best_effort;
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, std::optional<Taken>, Hash, std::equal_to<>> m_taken;  // its entries stay put
};

struct ScanLabel {
  const LabelCache::Taken* taken;
  bool self = false;
};

// The labels one scan contributes; none for a scan that contributes nothing.
std::optional<std::vector<ScanLabel>> scan_labels(const observation::CompleteScan& scan, const BatchModelRequest& request,
                                                  LabelCache& cache) {
  std::vector<ScanLabel> labels;
  labels.reserve(scan.participants.size());
  std::set<std::string_view> keys;
  bool repeated = false;
  const auto add = [&](const std::string& raw, bool self) {
    const auto* taken = cache.take(raw);
    if (!taken) return;
    const std::string& key = taken->key;
    if (key == "me" || key == "you") return;
    // A name seen twice in one scan keeps a single entry, marked self if one of its rows was.
    if (!keys.insert(key).second) {
      repeated = true;
      std::ranges::find_if(labels, [&](const ScanLabel& label) { return label.taken->key == key; })->self |= self;
      return;
    }
    labels.push_back({taken, self});
  };
  for (const auto& participant : scan.participants) {
    if (participant.name) add(*participant.name, participant.is_self.value_or(false));
  }
  // Two rows with the same key leave it unclear who is meant, so the whole scan is dropped. When
  // label overrides are given the merged entry is kept instead, since overrides can map two
  // participants to one name.
  if (repeated && !request.labels) return std::nullopt;
  if (request.options.source_aware) {
    // Joined names add people who are absent from the participant rows. Keys already present are
    // skipped, and the names added here are not marked self.
    for (const auto& joined : scan.joined_names) {
      const auto* taken = cache.take(joined);
      if (!taken || keys.contains(taken->key)) continue;
      add(joined, false);
    }
  }
  return labels;
}

// Appends the candidates after the roster's persons, keeping persons and connection_of the same
// length. On false the roster may already hold some of them, so the caller must discard it.
bool add_candidates(ModelRoster& roster, const std::vector<storage::NamedCandidate>& candidates) {
  for (const auto& candidate : candidates) {
    auto name = summary::validate_speaker_name(candidate.name);
    if (!name) return false;
    std::optional<std::size_t> connection;
    for (std::size_t i = 0; i < roster.persons.size() && !connection; ++i) {
      if (roster.persons[i].label == candidate.connection) connection = i;
    }
    if (!connection || candidate.aliases.size() > kMaximumCandidateAliases) return false;
    for (const auto& alias : candidate.aliases) {
      if (alias.empty() || alias.size() > kMaximumAliasBytes) return false;
    }
    if (roster.persons.size() >= kMaximumModelPersons) return false;
    // A candidate sharing a person's name, ASCII case aside, would give one label two pseudonyms:
    // with "Ann" on the roster, a candidate "ANN" refuses the request.
    for (const auto& person : roster.persons) {
      if (core::to_lower_ascii(person.label) == core::to_lower_ascii(*name)) return false;
    }
    roster.persons.push_back({std::move(*name), false});
    roster.connection_of.push_back(connection);
  }
  return true;
}

// With best effort, the span names as the roster's labels are taken; false when one fails.
bool normalise_span_names(RosterTimeline& timeline, bool drop_failures) {
  LabelCache cache(true);
  std::vector<RosterSpan> kept;
  kept.reserve(timeline.spans.size());
  for (auto& span : timeline.spans) {
    const auto* taken = cache.take(span.name);
    if (!taken) {
      if (!drop_failures) return false;
      continue;
    }
    span.name = taken->label;
    kept.push_back(std::move(span));
  }
  timeline.spans = std::move(kept);
  return true;
}

void merge_contexts(std::map<std::string, storage::CompatibilityKey>& into,
                    std::map<std::string, storage::CompatibilityKey> from) {
  for (auto& [context, key] : from) into.insert_or_assign(context, std::move(key));
}

// One uncorroborated pass; a failure only leaves its list empty.
std::vector<GroupTimelineEvidence> uncorroborated_pass(const ArchiveClockEvidence& evidence, TimelineMode mode,
                                                       bool skip_unnamed_self, bool unique_names,
                                                       std::map<std::string, storage::CompatibilityKey>& contexts) {
  WorkBudget budget;
  auto timeline = build_roster_timeline(evidence, mode, skip_unnamed_self, unique_names, budget);
  if (!timeline) return {};
  normalise_span_names(*timeline, true);
  auto groups = collect_group_timeline_evidence(evidence.words, timeline->spans, true, budget);
  if (!groups) return {};
  // Contexts are merged just when the groups were collected too, so a failed pass leaves no trace
  // in the shared map.
  merge_contexts(contexts, std::move(timeline->compatibility));
  return std::move(*groups);
}

}  // namespace

std::optional<std::string> model_roster_label(std::string_view label, bool best_effort) {
  if (best_effort && label.size() > kVideoOnSuffix.size() - 1 && label.ends_with(kVideoOnSuffix)) {
    label.remove_suffix(kVideoOnSuffix.size());
  }
  auto valid = summary::validate_speaker_name(label);
  if (!valid) return std::nullopt;
  return std::move(*valid);
}

// Self participants use the local table and the others, including those with no is_self value, the
// remote one. A name that can't be cleaned is removed, and one without an override keeps its
// original text, not the cleaned one.
void apply_label_overrides(ArchiveClockEvidence& evidence, const storage::Labels& labels) {
  if (!evidence.clock) return;
  for (auto& scan : evidence.clock->scans) {
    auto* complete = std::get_if<observation::CompleteScan>(&scan.result);
    if (!complete) continue;
    for (auto& participant : complete->participants) {
      if (!participant.name) continue;
      const bool self = participant.is_self.value_or(false);
      if (labels.omit_local && self) {
        participant.name.reset();
        continue;
      }
      const auto cleaned = summary::clean_participant_label(*participant.name);
      if (!cleaned) {
        participant.name.reset();
        continue;
      }
      const auto& overrides = self ? labels.local : labels.remote;
      const auto hit = overrides.find(core::to_lower_unicode(*cleaned));
      if (hit != overrides.end()) participant.name = hit->second;
    }
  }
}

// Needs evidence.clock to be set. The sorted map makes the numbering follow the lower-cased key,
// not the order of appearance, so "Zoe" seen before "adam" still becomes p1 and "adam" p0. The
// spelling seen first is the one kept.
std::optional<ModelRoster> model_roster(const ArchiveClockEvidence& evidence, const BatchModelRequest& request) {
  std::map<std::string, ModelPerson> by_key;
  std::map<const LabelCache::Taken*, ModelPerson*> person_of;  // the cache's entries already placed
  std::optional<std::string> self_key;
  LabelCache cache(request.options.best_effort);
  for (const auto& scan : evidence.clock->scans) {
    const auto* complete = std::get_if<observation::CompleteScan>(&scan.result);
    if (!complete) continue;
    auto labels = scan_labels(*complete, request, cache);
    if (!labels) continue;
    for (const auto& label : *labels) {
      if (label.self) {
        // Two different self names across the scans leave the local person undecided, so no roster
        // is built.
        if (self_key && *self_key != label.taken->key) return std::nullopt;
        self_key = label.taken->key;
      }
      auto [placed, fresh] = person_of.try_emplace(label.taken, nullptr);
      // Two cache entries can share a key, as with "Ann" and "ANN", and then both point to one
      // person. Map nodes don't move, so the stored address stays good.
      if (fresh) {
        placed->second = &by_key.try_emplace(label.taken->key, ModelPerson{label.taken->label, false}).first->second;
        if (by_key.size() > kMaximumModelPersons) return std::nullopt;
      }
      placed->second->local |= label.self;
    }
  }
  ModelRoster roster;
  for (auto& [key, person] : by_key) roster.persons.push_back(std::move(person));
  roster.connection_of.resize(roster.persons.size());
  // Decided before the candidates are appended, since they would change the count of two.
  if (roster.persons.size() == 2 && roster.persons[0].local != roster.persons[1].local) {
    roster.remote_connection = roster.persons[0].local ? 1 : 0;
  }
  if (!add_candidates(roster, request.candidates)) return std::nullopt;
  return roster;
}

std::optional<ModelTimelines> model_timelines(const ArchiveClockEvidence& evidence, const BatchModelRequest& request) {
  const auto& options = request.options;
  const bool skip_unnamed_self = request.labels.has_value();
  ModelTimelines out;
  WorkBudget budget;
  auto paired = build_roster_timeline(evidence, TimelineMode::PairedPolls, skip_unnamed_self,
                                      options.preserve_partial_evidence, budget);
  if (!paired) return std::nullopt;
  out.contexts = paired->compatibility;
  // With best effort the simultaneous pass is required and its failure refuses everything, while
  // the uncorroborated and duplicate passes can just come back empty.
  if (options.best_effort) {
    if (!normalise_span_names(*paired, false)) return std::nullopt;
    WorkBudget multi_budget;
    auto multi = build_roster_timeline(evidence, TimelineMode::MultiSpeakerScans, skip_unnamed_self,
                                       options.preserve_partial_evidence, multi_budget);
    if (!multi || !normalise_span_names(*multi, false)) return std::nullopt;
    merge_contexts(out.contexts, std::move(multi->compatibility));
    auto simultaneous = collect_group_timeline_evidence(evidence.words, multi->spans, true, multi_budget);
    if (!simultaneous) return std::nullopt;
    out.simultaneous = std::move(*simultaneous);
    if (options.preserve_partial_evidence) {
      out.uncorroborated = uncorroborated_pass(evidence, TimelineMode::UnpairedSingleScans, skip_unnamed_self,
                                               options.preserve_partial_evidence, out.contexts);
    }
    if (options.preserve_duplicate_remote_activity) {
      out.duplicates = uncorroborated_pass(evidence, TimelineMode::AllScans, skip_unnamed_self,
                                           options.preserve_partial_evidence, out.contexts);
    }
  }
  // The paired build and this collection draw on one budget. A model needs between 1 and 32
  // groups.
  auto main = collect_group_timeline_evidence(evidence.words, paired->spans, false, budget);
  if (!main || main->empty() || main->size() > kMaximumModelGroups) return std::nullopt;
  out.main = std::move(*main);
  return out;
}

}  // namespace quorvil::attribution
