// The batch speaker model's groups and document: per group its people in the roster timeline
// and the local proof, its statistics, the system connection candidate of a two-connection
// meeting, the roster entries, the excerpts, the fitted document and its digest.
#include "attribution/batch_model.h"

#include <algorithm>

#include "attribution/batch_model_roster.h"
#include "attribution/evidence_document.h"
#include "attribution/group_excerpts.h"
#include "attribution/inference_steps.h"
#include "attribution/source_inference.h"
#include "capture/meeting_observation.h"
#include "core/unicode_case.h"
#include "summary/attribution_policies.h"

namespace quorvil::attribution {
namespace {

using u128 = unsigned __int128;

std::string person_pseudonym(std::size_t person) { return pseudonym('p', person); }

// Lookup state shared by all groups of one build. It holds references and pointers into the
// evidence words, so the request, roster, timelines and sources must stay in place until the last
// group is built.
struct GroupBuild {
  const ArchiveClockEvidence& evidence;
  const BatchModelRequest& request;
  const ModelRoster& roster;
  const ModelTimelines& timelines;
  const SourceInference& sources;
  std::map<std::string, std::size_t> context_numbers;
  std::map<storage::SpeakerIdentity, std::vector<const WordRecord*>, IdentityBefore> words_of;
  std::vector<std::string> lower_labels;  // the persons' labels in Unicode lower case

  // The first person whose label equals `label` after full Unicode lower-casing of both.
  std::optional<std::size_t> person_named(std::string_view label) const {
    const auto wanted = core::to_lower_unicode(label);
    const auto found = std::ranges::find(lower_labels, wanted);
    if (found == lower_labels.end()) return std::nullopt;
    return static_cast<std::size_t>(found - lower_labels.begin());
  }
};

// The model of evidence whose label overrides, if any, are applied.
std::optional<BatchSpeakerModel> build_model_of(const ArchiveClockEvidence& evidence, const BatchModelRequest& request);

// The microphone-only frames of `words` (all of one group), each frame counted once.
std::uint64_t microphone_only_ms(const ArchiveClockEvidence& evidence, std::vector<const WordRecord*> words);

// Gives none when timing contexts are on and the candidate's context has no number, which makes
// the whole build fail rather than list an entry without its context.
std::optional<EvidenceDocument> person_evidence_json(const GroupBuild& build, std::size_t person,
                                                     const CandidateSupport& candidate) {
  EvidenceDocument entry = EvidenceDocument::object();
  entry["person"] = person_pseudonym(person);
  entry["overlapMs"] = ceil_ms(candidate.supported_us);
  entry["turns"] = candidate.supporting_turns;
  if (build.request.options.timing_contexts) {
    const auto number = build.context_numbers.find(candidate.context);
    if (number == build.context_numbers.end()) return std::nullopt;
    entry["context"] = number->second;
  }
  return entry;
}

// Keeps at most the first kMaximumEvidenceWords supporting words; a shorter list is copied whole.
// `timed` is true for timeline candidates and false for local proofs.
PersonEvidence evidence_record(const storage::CompatibilityKey& key, const std::vector<storage::SupportingWord>& words,
                               bool timed) {
  PersonEvidence record{key, {}, timed};
  record.supports.assign(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(std::min(words.size(), kMaximumEvidenceWords)));
  return record;
}

// The entries of one pass's candidates for a group; `dedupe` lists each person once.
bool fill_person_entries(const GroupBuild& build, const std::vector<CandidateSupport>& candidates, ModelGroup& group,
                         EvidenceDocument& list, bool dedupe, bool duplicate_names) {
  // False, for a name that matches no roster label or a context the timelines do not know, ends
  // the whole model: build_group then returns none.
  std::set<std::size_t> listed;
  for (const auto& candidate : candidates) {
    const auto person = build.person_named(candidate.name);
    const auto context = build.timelines.contexts.find(candidate.context);
    if (!person || context == build.timelines.contexts.end()) return false;
    // try_emplace keeps the record a person already has, so the order of the calls decides: the
    // main pass wins over simultaneous, uncorroborated and duplicate candidates, and these over
    // the local proof. It runs before the dedupe check, which limits only the listed entries.
    group.evidence.try_emplace(*person, evidence_record(context->second, candidate.supporting, true));
    if (dedupe && !listed.insert(*person).second) continue;
    auto entry = person_evidence_json(build, *person, candidate);
    if (!entry) return false;
    if (duplicate_names) (*entry)["duplicateDisplayName"] = true;
    list.push_back(std::move(*entry));
  }
  return true;
}

// The optional passes may be shorter than the main one or empty; null then means nothing to list
// for group i. The pointer refers into the pass and lives as long as it does.
const std::vector<CandidateSupport>* candidates_at(const std::vector<GroupTimelineEvidence>& pass, std::size_t i) {
  return i < pass.size() ? &pass[i].candidates : nullptr;
}

struct GroupOutcome {
  ModelGroup group;
  EvidenceDocument object;
  bool system_candidate = false;
};

// The index i selects the same group in every pass and also numbers its pseudonym, so the passes
// must list the groups in the same order. None means that the evidence does not fit together, and
// no model is built at all.
std::optional<GroupOutcome> build_group(const GroupBuild& build, std::size_t i) {
  const auto& options = build.request.options;
  const auto& main = build.timelines.main[i];
  GroupOutcome out;
  out.group.identity = main.identity;
  EvidenceDocument& object = out.object = EvidenceDocument::object();
  object["group"] = pseudonym('g', i);
  object["speechMs"] = ceil_ms(main.total_us);
  object["conflictingMs"] = ceil_ms(main.conflicting_us);
  object["unknownMs"] = ceil_ms(main.unknown_us);
  EvidenceDocument remote = EvidenceDocument::array();
  // With timing contexts on, a person may appear once per context, told apart by the context
  // number; without them such entries would look like repeats, so only the first candidate of each
  // person is listed.
  if (!fill_person_entries(build, main.candidates, out.group, remote, !options.timing_contexts, false)) return std::nullopt;
  EvidenceDocument simultaneous = EvidenceDocument::array();
  EvidenceDocument uncorroborated = EvidenceDocument::array();
  if (options.best_effort) {
    const auto* sim = candidates_at(build.timelines.simultaneous, i);
    const auto* first = candidates_at(build.timelines.uncorroborated, i);
    const auto* second = candidates_at(build.timelines.duplicates, i);
    // The uncorroborated and the duplicate pass share one list; entries of the latter carry
    // duplicateDisplayName so that they can still be told apart.
    if ((sim && !fill_person_entries(build, *sim, out.group, simultaneous, false, false)) ||
        (first && !fill_person_entries(build, *first, out.group, uncorroborated, false, false)) ||
        (second && !fill_person_entries(build, *second, out.group, uncorroborated, false, true))) {
      return std::nullopt;
    }
  }
  const auto loopback = build.sources.loopback_us.find(main.identity);
  const std::uint64_t system_us = loopback == build.sources.loopback_us.end() ? 0 : loopback->second;
  object["systemMs"] = ceil_ms(system_us);
  const auto proof = build.sources.local_proofs.find(main.identity);
  const LocalSpeakerProof* local = proof == build.sources.local_proofs.end() ? nullptr : &proof->second;
  // This must come after the passes have filled the three lists and before the lists are moved
  // into the object below, because a group with any timeline entry is no candidate.
  out.system_candidate =
      is_system_connection_candidate(build.roster.remote_connection.has_value(), options.source_aware, main.total_us,
                                     system_us, !remote.empty() || !simultaneous.empty() || !uncorroborated.empty());
  // The key is present with null even when there is no proof or the proof is withheld.
  object["local"] = nullptr;
  // A candidate implies that the roster has a remote connection, so the dereference below has a
  // value. The local proof is then reduced to its microphone time and names no person.
  if (out.system_candidate && options.best_effort) {
    object["systemConnectionCandidate"] = person_pseudonym(*build.roster.remote_connection);
    if (local) object["microphoneMs"] = ceil_ms(local->proven_us);
  }
  if (local && !out.system_candidate) {
    const auto person = build.person_named(local->name);
    if (!person) return std::nullopt;
    out.group.evidence.try_emplace(*person, evidence_record(local->compatibility, local->supports, false));
    EvidenceDocument entry = EvidenceDocument::object();
    entry["person"] = person_pseudonym(*person);
    entry["micOverlapMs"] = ceil_ms(local->proven_us);
    entry["wordCount"] = local->supports.size();
    // The split by context is given only when there is more than one; a single one would add
    // nothing to the total in micOverlapMs.
    if (options.preserve_partial_evidence && local->timing_contexts.size() > 1) {
      EvidenceDocument contexts = EvidenceDocument::array();
      for (const auto& context : local->timing_contexts) contexts.push_back({{"micOverlapMs", ceil_ms(context.microphone_us)}});
      entry["contexts"] = std::move(contexts);
    }
    object["local"] = std::move(entry);
  }
  object["remote"] = std::move(remote);
  if (options.best_effort) {
    object["simultaneous"] = std::move(simultaneous);
    if (!uncorroborated.empty()) object["uncorroboratedRemote"] = std::move(uncorroborated);
  }
  // Each list in words_of was created by adding a word to it, so a group that is found has at
  // least one word, as the minimum below requires.
  const auto words = build.words_of.find(main.identity);
  if (words == build.words_of.end()) return std::nullopt;
  if (options.best_effort) object["microphoneWithoutLoopbackMs"] = microphone_only_ms(build.evidence, words->second);
  out.group.first_word_start = std::ranges::min(words->second, {}, &WordRecord::start)->start;
  return out;
}

// Run before any other step, since the later ones dereference the clock and the binding. The
// uncertainty list runs parallel to the spans, hence the equal sizes.
bool preconditions_hold(const ArchiveClockEvidence& evidence) {
  if (!evidence.clock || !evidence.binding || evidence.words.empty()) return false;
  const auto& profile = *evidence.clock;
  return profile.adapter == capture::kSelectorSetIdentifier && profile.selector_locale == summary::kSelectorLocale &&
         profile.uncertainty.size() == profile.spans.size();
}

// A person's position in the roster is the number in the pseudonym, the same one the group entries
// use, so the order must not change between the two.
EvidenceDocument roster_entries(const ModelRoster& roster) {
  EvidenceDocument entries = EvidenceDocument::array();
  for (std::size_t n = 0; n < roster.persons.size(); ++n) {
    EvidenceDocument entry = {{"person", person_pseudonym(n)}, {"local", roster.persons[n].local}};
    if (roster.connection_of[n]) entry["knownCandidateOnConnection"] = person_pseudonym(*roster.connection_of[n]);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

// The values are matched by position, here and in batch_model_options, so both must follow the
// order in which BatchModelOptions declares its options.
BatchModelOptions every_batch_model_option() { return {true, true, true, true, true, true, true, true}; }

BatchModelOptions batch_model_options(const storage::ModelReceipt& r) {
  return {r.use_excerpts,        r.best_effort,
          r.timing_contexts,     r.case_insensitive_aliases,
          r.source_aware,        r.independent_local_identity,
          r.preserve_partial_evidence, r.preserve_duplicate_remote_activity};
}

// Word texts are dropped when the receipt did not use excerpts, because their mere presence turns
// excerpts on in the build and would change the options that enter the digest.
BatchModelRequest batch_model_request(const storage::ModelReceipt& receipt, std::optional<std::vector<WordText>> word_texts) {
  return {batch_model_options(receipt), receipt.use_excerpts ? std::move(word_texts) : std::nullopt, receipt.candidates,
          receipt.labels};
}

// Records the options, candidates and labels that batch_model_request needs to ask for the same
// model again. The word texts are not part of it and have to be supplied anew.
storage::ModelReceipt batch_model_receipt(const BatchSpeakerModel& model, std::vector<storage::Choice> assignments) {
  storage::ModelReceipt receipt;
  receipt.evidence_sha256 = model.evidence_sha256;
  receipt.use_excerpts = model.options.use_excerpts;
  receipt.best_effort = model.options.best_effort;
  receipt.timing_contexts = model.options.timing_contexts;
  receipt.case_insensitive_aliases = model.options.case_insensitive_aliases;
  receipt.source_aware = model.options.source_aware;
  receipt.independent_local_identity = model.options.independent_local_identity;
  receipt.preserve_partial_evidence = model.options.preserve_partial_evidence;
  receipt.preserve_duplicate_remote_activity = model.options.preserve_duplicate_remote_activity;
  receipt.candidates = model.candidates;
  receipt.labels = model.labels;
  receipt.verdict.assignments = std::move(assignments);
  return receipt;
}

bool is_system_connection_candidate(bool two_connections, bool source_aware, std::uint64_t speech_us,
                                    std::uint64_t loopback_us, bool has_timeline_entries) {
  // True only when loopback covers strictly more than half of the speech: for 1000 us of speech,
  // 500 is too little and 501 is enough. Halving the speech instead of doubling the loopback
  // avoids overflow.
  return two_connections && source_aware && speech_us / 2 < loopback_us && !has_timeline_entries;
}

std::uint64_t microphone_without_loopback_ms(const ArchiveClockEvidence& evidence, const storage::SpeakerIdentity& group) {
  std::vector<const WordRecord*> words;
  for (const auto& word : evidence.words) {
    if (word.identity == group) words.push_back(&word);
  }
  return microphone_only_ms(evidence, std::move(words));
}

namespace {

// Takes the list by value because it filters and sorts it. Missing clock or binding gives 0, as
// does a zero sample rate, which would otherwise be a divisor below.
std::uint64_t microphone_only_ms(const ArchiveClockEvidence& evidence, std::vector<const WordRecord*> words) {
  if (!evidence.clock || !evidence.binding || evidence.binding->sample_rate == 0) return 0;
  const u128 rate = evidence.binding->sample_rate;
  std::erase_if(words, [](const WordRecord* word) { return word->start >= word->end; });
  // Ascending starts are what lets the single mark counted_until prevent double counting.
  std::ranges::stable_sort(words, [](const WordRecord* a, const WordRecord* b) {
    return a->start != b->start ? a->start < b->start : a->end < b->end;
  });
  const auto& spans = evidence.clock->spans;
  u128 total = 0;
  u128 counted_until = 0;
  for (const auto* word : words) {
    // Word times are microseconds; the start rounds down and the end up, so partly covered frames
    // count. At 48000 Hz a word from 1000010 to 1500010 us covers frames 48000 up to, not
    // including, 72001.
    u128 first = u128{word->start} * rate / 1'000'000;
    const u128 end = (u128{word->end} * rate + 999'999) / 1'000'000;
    // Overlapping words count once: after frames 100 to 200, a word over 150 to 260 adds only 200
    // to 260, and one that ends by 200 is skipped.
    first = std::max(first, counted_until);
    if (end <= first) continue;
    counted_until = end;
    // Finds the first span ending after `first`; one ending exactly there has no frame to give.
    // The search and the early stop of the loop need spans in ascending order, and overlapping
    // spans would be counted twice.
    auto span = std::ranges::upper_bound(spans, first, {}, [](const JournalSpan& s) { return u128{s.first_frame} + s.frames; });
    for (; span != spans.end() && u128{span->first_frame} < end; ++span) {
      if (!span->microphone || span->loopback) continue;
      const u128 from = std::max(first, u128{span->first_frame});
      const u128 to = std::min(end, u128{span->first_frame} + span->frames);
      if (to > from) total += to - from;
    }
  }
  // Converts the sum once, so rounding down loses less than one millisecond in total: 24001 frames
  // at 48000 Hz give 500 ms. A result beyond 64 bits is capped.
  const u128 ms = total * 1000 / rate;
  return ms > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(ms);
}

}  // namespace

std::optional<BatchSpeakerModel> build_batch_speaker_model(const ArchiveClockEvidence& evidence, const BatchModelRequest& request) {
  if (!request.labels) return build_model_of(evidence, request);
  // The label overrides rename the roster's participants in a copy: the caller's evidence stays.
  ArchiveClockEvidence relabelled = evidence;
  apply_label_overrides(relabelled, *request.labels);
  // The request keeps its labels, so the digest covers them and the model records them for its
  // receipt.
  return build_model_of(relabelled, request);
}

namespace {

std::optional<BatchSpeakerModel> build_model_of(const ArchiveClockEvidence& evidence, const BatchModelRequest& request) {
  // The request without its word texts, which only the excerpts read (from `request`).
  BatchModelRequest used{request.options, std::nullopt, request.candidates, request.labels};
  // Excerpts follow from the texts actually given, whatever the caller's flag says, so the digest
  // and the stored options describe the document as it was built.
  used.options.use_excerpts = request.word_texts.has_value();
  if (!preconditions_hold(evidence)) return std::nullopt;
  auto roster = model_roster(evidence, used);
  if (!roster) return std::nullopt;
  auto timelines = model_timelines(evidence, used);
  if (!timelines) return std::nullopt;
  auto sources = infer_speaker_sources(evidence, used.options.independent_local_identity,
                                       used.options.preserve_partial_evidence);
  if (!sources) return std::nullopt;

  BatchSpeakerModel model;
  // The first timeline context supplies the model's key, else the first local proof; with neither
  // there is no evidence about any person and so no model.
  if (!timelines->contexts.empty()) {
    model.compatibility = timelines->contexts.begin()->second;
  } else if (!sources->local_proofs.empty()) {
    model.compatibility = sources->local_proofs.begin()->second.compatibility;
  } else {
    return std::nullopt;
  }
  GroupBuild build{evidence, used, *roster, *timelines, *sources, {}, {}, {}};
  // Numbers contexts 0, 1, 2 in iteration order: the size is read before the insertion.
  for (const auto& [context, key] : timelines->contexts) build.context_numbers.emplace(context, build.context_numbers.size());
  for (const auto& word : evidence.words) build.words_of[word.identity].push_back(&word);
  // Index n here is person n of the roster, which is what person_named relies on.
  for (const auto& person : roster->persons) build.lower_labels.push_back(core::to_lower_unicode(person.label));

  // Counted over all groups beforehand, because the connection is assigned only if a single group
  // has loopback time. With 9000 us in one group and 1 us in another the count is 2, and the model
  // gets no system connection even if one group is a candidate.
  std::size_t with_loopback = 0;
  for (const auto& group : timelines->main) {
    const auto found = sources->loopback_us.find(group.identity);
    if (found != sources->loopback_us.end() && found->second > 0) ++with_loopback;
  }
  EvidenceDocument groups = EvidenceDocument::array();
  for (std::size_t i = 0; i < timelines->main.size(); ++i) {
    auto outcome = build_group(build, i);
    if (!outcome) return std::nullopt;
    if (outcome->system_candidate && with_loopback == 1) model.system_connection = {{i, *roster->remote_connection}};
    // Added in timeline order, so the position in the model, the group's pseudonym and the index
    // in system_connection all agree.
    model.groups.push_back(std::move(outcome->group));
    groups.push_back(std::move(outcome->object));
  }
  EvidenceDocument document = EvidenceDocument::object();
  document["completeScans"] = evidence.counts.complete_scans;
  document["coverageGaps"] = evidence.counts.gaps;
  document["unavailableScans"] = evidence.counts.unavailable_scans;
  document["groups"] = std::move(groups);
  document["roster"] = roster_entries(*roster);
  // Needs the finished groups, so it follows the loop. Without word texts the key still holds an
  // empty array.
  document["excerpts"] = request.word_texts ? build_group_transcript_excerpts(evidence.words, *request.word_texts, model.groups,
                                                                           roster->persons, used.candidates,
                                                                           used.options.best_effort,
                                                                           used.options.case_insensitive_aliases)
                                         : EvidenceDocument::array();
  auto bytes = fit_evidence_document(document);
  if (!bytes) return std::nullopt;
  // The digest is taken over the fitted bytes, the same ones the model stores, and must be
  // computed before the candidates and labels are moved away below.
  model.evidence_sha256 = evidence_digest(*evidence.binding, *bytes, used.options, used.candidates, used.labels);
  model.document = std::move(*bytes);
  // Moving out of the roster and the request is possible only now, as `build` refers to both and
  // its last use lies behind.
  model.persons = std::move(roster->persons);
  model.candidates = std::move(used.candidates);
  model.labels = std::move(used.labels);
  model.options = used.options;
  return model;
}

}  // namespace

}  // namespace quorvil::attribution
