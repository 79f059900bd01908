/*
 * Turns the participant names seen in complete scans into display names, and into queries for the
 * labels that local rules cannot settle. collect_labels gathers roster, local and remote names
 * under lower-cased keys and counts sightings; prepare_local and prepare_remote then resolve what
 * they can. An unresolved label gets an empty entry and usually a query, which merge_label_answers
 * may later fill. Local labels are handled first, and query ids are given last, after the list has
 * been cut to its limit.
 */
#include "speaker_naming/label_preparation.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/code_points.h"
#include "core/text.h"
#include "core/unicode_case.h"
#include "storage/speaker_assignment_writing.h"
#include "summary/speaker_labels.h"

namespace quorvil::speaker_naming {
namespace {

using observation::CompleteScan;

constexpr std::string_view kUnverifiedSuffix = " Unverified";
constexpr std::string_view kSharedContentPrefix = "Content shared by ";

struct SeenLabel {
  std::string text;  // as first seen
  std::size_t sightings = 0;
};

// By lower-cased form.
using NameMap = std::map<std::string, std::string>;
using LabelMap = std::map<std::string, SeenLabel>;

struct RosterLabels {
  NameMap roster;
  LabelMap local;
  LabelMap remote;
  bool omit_local = false;
};

// The pointers refer into the evidence, which must outlive the returned list. Evidence without a
// clock gives an empty list.
std::vector<const CompleteScan*> complete_scans(const attribution::ArchiveClockEvidence& evidence) {
  std::vector<const CompleteScan*> scans;
  if (!evidence.clock) return scans;
  for (const auto& scan : evidence.clock->scans) {
    if (const auto* complete = std::get_if<CompleteScan>(&scan.result)) scans.push_back(complete);
  }
  return scans;
}

void add_roster_name(NameMap& roster, std::string_view raw) {
  auto cleaned = summary::clean_participant_label(raw);
  // The first spelling wins: a later "ANA RUIZ" does not replace "Ana Ruiz".
  if (cleaned) roster.try_emplace(core::to_lower_unicode(*cleaned), *cleaned);
}

RosterLabels collect_labels(const attribution::ArchiveClockEvidence& evidence) {
  RosterLabels out;
  for (const CompleteScan* scan : complete_scans(evidence)) {
    for (const auto& name : scan->joined_names) add_roster_name(out.roster, name);
    // Makes sightings count scans, not entries: a name listed twice in one scan adds 1, while the
    // same name in three scans adds 3. Local and remote are counted apart.
    std::set<std::pair<bool, std::string>> in_scan;
    for (const auto& participant : scan->participants) {
      if (!participant.name) continue;
      if (scan->layout == observation::TeamsLayout::Roster) add_roster_name(out.roster, *participant.name);
      auto cleaned = summary::clean_participant_label(*participant.name);
      if (!cleaned) continue;
      // A participant whose is_self is unknown is treated as remote.
      const bool local = participant.is_self.value_or(false);
      std::string key = core::to_lower_unicode(*cleaned);
      auto& seen = (local ? out.local : out.remote).try_emplace(key, SeenLabel{*cleaned, 0}).first->second;
      if (in_scan.emplace(local, std::move(key)).second) ++seen.sightings;
    }
  }
  // Too many names empty the roster instead of cutting it, since a cut in key order would keep an
  // arbitrary part and make matches depend on it.
  if (out.roster.size() > kMaximumRosterNames) out.roster.clear();
  if (out.local.size() > kMaximumLocalLabels) {
    out.local.clear();
    out.omit_local = true;
  }
  return out;
}

bool equal_ascii_case(std::string_view a, std::string_view b) { return core::to_lower_ascii(a) == core::to_lower_ascii(b); }

// The first two name tests, on the label's and the name's first-seen forms.
bool matches_strongly(std::string_view label, std::string_view name) {
  return equal_ascii_case(label, name) || storage::label_has_name_part(label, name);
}

bool matches_any(std::string_view label, std::string_view name) {
  return matches_strongly(label, name) || summary::contains_name_as_word(label, name);
}

std::size_t characters(std::string_view text) { return core::utf8_to_code_points(text).size(); }

// The local participant's display name (step by step, the first that decides).
std::optional<std::string> local_display_name(const RosterLabels& labels, const std::vector<std::string>& matching) {
  // The steps run from strongest evidence to weakest: a single roster match, then a single label,
  // then the longest label that is a name part of all the others, then a majority of sightings.
  if (matching.size() == 1) return matching.front();
  if (labels.local.size() == 1) return labels.local.begin()->second.text;
  const SeenLabel* longest = nullptr;
  for (const auto& [key, seen] : labels.local) {
    // One sighting is too little to let a label stand for all the others. On equal length the
    // later key wins, because the comparison below uses >=.
    if (seen.sightings < 2) continue;
    const bool covers_all = std::ranges::all_of(labels.local, [&](const auto& other) {
      return other.first == key || storage::label_has_name_part(other.first, key);
    });
    if (covers_all && (!longest || characters(seen.text) >= characters(longest->text))) longest = &seen;
  }
  if (longest) return longest->text;
  std::size_t total = 0;
  for (const auto& entry : labels.local) total += entry.second.sightings;
  for (const auto& entry : labels.local) {
    // A strict majority is required, so at most one label can qualify: 3 of 5 sightings pass (6 >
    // 5), 2 of 4 do not (4 > 4 is false).
    if (entry.second.sightings * 2 > total) return entry.second.text;
  }
  return std::nullopt;
}

void prepare_local(const RosterLabels& labels, PreparedLabels& out) {
  std::vector<std::string> matching;
  for (const auto& [key, name] : labels.roster) {
    // A roster name also seen as a remote label belongs to somebody else's tile and cannot
    // identify the local participant.
    if (labels.remote.contains(key)) continue;
    const bool matches = std::ranges::any_of(labels.local, [&](const auto& local) { return matches_strongly(local.second.text, name); });
    if (matches) matching.push_back(name);
  }
  const auto display = local_display_name(labels, matching);
  for (const auto& [key, seen] : labels.local) {
    if (display && matches_any(seen.text, *display)) {
      // A sole label that already equals the display name needs no entry.
      if (labels.local.size() != 1 || seen.text != *display) out.labels.local.emplace(key, *display);
      continue;
    }
    out.labels.local.emplace(key, std::nullopt);
    std::vector<std::string> roster = matching;
    // The display name may already be among the matches, hence the sorting and removal of
    // duplicates before the list goes into the query.
    if (display) roster.push_back(*display);
    std::ranges::sort(roster);
    roster.erase(std::unique(roster.begin(), roster.end()), roster.end());
    out.queries.push_back({0, seen.text, std::move(roster), true});
  }
}

std::vector<std::string> remote_candidates(const RosterLabels& labels, const std::string& key, const SeenLabel& seen) {
  std::vector<std::string> candidates;
  for (const auto& [name_key, name] : labels.roster) {
    // Names seen as local labels are left out, so a remote label is not resolved to the local
    // participant.
    if (!labels.local.contains(name_key) && summary::contains_name_as_word(seen.text, name)) candidates.push_back(name);
  }
  if (!candidates.empty() || seen.text.size() <= 10 || !seen.text.ends_with(kUnverifiedSuffix)) return candidates;
  const std::string base = core::to_lower_unicode(std::string_view(seen.text).substr(0, seen.text.size() - kUnverifiedSuffix.size()));
  const auto found = labels.remote.find(base);
  // The bare name must have been seen in more scans than the marked one. With "Sam Lee" in 4 scans
  // and "Sam Lee Unverified" in 1, the latter resolves to "Sam Lee"; with equal counts it stays
  // open.
  if (found != labels.remote.end() && found->first != key && found->second.sightings > seen.sightings) {
    candidates.push_back(found->second.text);
  }
  return candidates;
}

void prepare_remote(const RosterLabels& labels, PreparedLabels& out) {
  for (const auto& [key, seen] : labels.remote) {
    // Labels past the limit, in key order, get neither an entry nor a query.
    if (out.labels.remote.size() >= kMaximumRemoteLabels) break;
    auto candidates = remote_candidates(labels, key, seen);
    // Only a single candidate decides. With none or several the entry stays empty, and several are
    // passed on as the query's roster.
    if (candidates.size() == 1) {
      out.labels.remote.emplace(key, candidates.front());
      continue;
    }
    out.labels.remote.emplace(key, std::nullopt);
    // A label such as "Content shared by Ana" with no matching roster name keeps its empty entry,
    // but the model is not asked about it.
    const bool shared_content = candidates.empty() && seen.text.size() > kSharedContentPrefix.size() - 1 &&
                                seen.text.starts_with(kSharedContentPrefix);
    if (!shared_content) out.queries.push_back({0, seen.text, std::move(candidates), false});
  }
}

}  // namespace

PreparedLabels prepare_participant_labels(const attribution::ArchiveClockEvidence& evidence) {
  const RosterLabels labels = collect_labels(evidence);
  PreparedLabels out;
  out.labels.omit_local = labels.omit_local;
  prepare_local(labels, out);
  prepare_remote(labels, out);
  // Local queries were added first, so the cut drops remote ones before them. Labels whose query
  // is dropped keep their empty entries.
  if (out.queries.size() > kMaximumLabelQueries) out.queries.resize(kMaximumLabelQueries);
  for (std::size_t id = 0; id < out.queries.size(); ++id) {
    // Numbered after the cut so that each id equals its position; kept_answers depends on this
    // when it looks a query up by answer id.
    out.queries[id].id = id;
    if (out.queries[id].roster.size() > kMaximumQueryRoster) out.queries[id].roster.resize(kMaximumQueryRoster);
  }
  return out;
}

std::string write_label_queries(const std::vector<summary::ParticipantLabel>& queries) {
  std::string out;
  storage::JsonTokenWriter writer(out, storage::JsonLayout::Compact);
  writer.open_array();
  for (const auto& query : queries) {
    writer.element();
    writer.open_object();
    writer.key("id");
    writer.unsigned_integer(query.id);
    writer.key("label");
    writer.string(query.label);
    writer.key("roster");
    writer.open_array();
    for (const auto& name : query.roster) {
      writer.element();
      writer.string(name);
    }
    writer.close_array();
    writer.key("local");
    writer.boolean(query.local);
    writer.close_object();
  }
  writer.close_array();
  return out;
}

}  // namespace quorvil::speaker_naming
