// The two normalisations of a roster scan and the bytes of its capture environment.
#include <algorithm>
#include <map>
#include <set>

#include "attribution/roster_timeline.h"
#include "core/json_string_bytes.h"
#include "core/unicode_case.h"
#include "summary/speaker_labels.h"

namespace quorvil::attribution {
namespace {

using observation::ParticipantActivity;

// Null for a scan that must not count as evidence. The order test precedes the subtraction, which
// would wrap for a reversed scan; a width of exactly kMaximumScanUs still passes. The pointer
// leads into the scan and lives no longer than it.
const observation::CompleteScan* usable_complete(const JournalScan& scan) {
  const auto* complete = std::get_if<observation::CompleteScan>(&scan.result);
  if (!complete || scan.start >= scan.end || scan.end - scan.start > kMaximumScanUs) return nullptr;
  if (complete->layout == observation::TeamsLayout::Roster) return nullptr;
  if (std::holds_alternative<observation::BuildUnavailable>(complete->build)) return nullptr;
  return complete;
}

NormalisedScan empty_normalised(const observation::CompleteScan& complete) {
  return {{}, complete.surface, complete.layout, complete.build};
}

// Expects lower case and compares the whole name, so "Me" is refused once lowered but "Mel" is
// not.
bool is_me_or_you(const std::string& lower) { return lower == "me" || lower == "you"; }

// The trimmed, valid name of a participant that is neither "me" nor "you", with its lower case.
const RosterNameCache::Checked* roster_name_if_acceptable(const observation::Participant& participant,
                                                          RosterNameCache& names) {
  if (!participant.name) return nullptr;
  const auto* checked = names.check(*participant.name);
  return checked && !is_me_or_you(checked->lower) ? checked : nullptr;
}

}  // namespace

// Each raw spelling is validated and lowered once, and a refusal is stored as an empty optional so
// that it is not tried again. The returned pointer stays valid as the cache grows, because
// unordered_map does not move its elements on a rehash.
const RosterNameCache::Checked* RosterNameCache::check(const std::string& raw) {
  auto found = m_checked.find(raw);
  if (found == m_checked.end()) {
    std::optional<Checked> checked;
    if (auto name = summary::validate_speaker_name(raw)) {
      auto lower = core::to_lower_unicode(*name);
      // The map's size before the insertion is the next free id, and a lower-case name already
      // present keeps its own. "Ana", "Bo", "ANA" get 0, 1, 0. Ids compare only within one cache.
      const auto id = m_lower_ids.try_emplace(lower, m_lower_ids.size()).first->second;
      checked = Checked{std::move(*name), std::move(lower), id};
    }
    found = m_checked.emplace(raw, std::move(checked)).first;
  }
  return found->second ? &*found->second : nullptr;
}

std::optional<NormalisedScan> active_scan_names(const JournalScan& scan, bool tolerant, bool skip_unnamed_self) {
  RosterNameCache names;
  return active_scan_names(scan, tolerant, skip_unnamed_self, names);
}

// No value means the scan cannot be relied on, while an empty name list means that it can and
// shows nobody else speaking. One doubtful participant is enough to refuse the whole scan;
// tolerant forgives only an active self and an unavailable activity.
std::optional<NormalisedScan> active_scan_names(const JournalScan& scan, bool tolerant, bool skip_unnamed_self,
                                                RosterNameCache& names) {
  const auto* complete = usable_complete(scan);
  if (!complete) return std::nullopt;
  NormalisedScan out = empty_normalised(*complete);
  std::set<std::size_t> seen;  // lower-case names
  for (const auto& participant : complete->participants) {
    const bool active = participant.activity == ParticipantActivity::Active;
    // Must come before the general test for a missing name, which would refuse the scan. When
    // strict, an unnamed self who is speaking still refuses it.
    if (skip_unnamed_self && participant.is_self == true && !participant.name) {
      if (tolerant || !active) continue;
      return std::nullopt;
    }
    if (!participant.name) return std::nullopt;
    const auto* name = names.check(*participant.name);
    // Two holders of one lower-case name make the roster ambiguous, even if neither is active. The
    // self participant's name is entered as well, so another person sharing it also refuses the
    // scan.
    if (!name || is_me_or_you(name->lower) || !seen.insert(name->lower_id).second) return std::nullopt;
    if (!participant.is_self) return std::nullopt;
    // The self participant is never listed. When strict, their speaking refuses the scan, so it
    // cannot pass as showing one other speaker alone.
    if (*participant.is_self) {
      if (active && !tolerant) return std::nullopt;
      continue;
    }
    if (participant.activity == ParticipantActivity::Unavailable && !tolerant) return std::nullopt;
    if (!active) continue;
    // An unknown hand state refuses the scan just as a raised hand does.
    if (participant.hand_raised != false) return std::nullopt;
    out.names.push_back(name->name);
  }
  return out;
}

namespace {

// Works on names that several participants share, the opposite of the other modes. With "Ana"
// inactive, "ana" active and "ANA" inactive, the group has three members and one active, and lists
// "ana". A second active member, or a name held by one person only, lists nothing.
NormalisedScan names_shared_by_groups(const observation::CompleteScan& complete, RosterNameCache& names) {
  struct Group {
    std::size_t members = 0;
    std::size_t active = 0;
    bool excluded = false;
    std::optional<std::string> speaker;
  };
  // The keys are views into the cache's own strings, which stay put while further names are
  // checked.
  std::map<std::string_view, Group> groups;  // by lower-case name, in byte order
  for (const auto& participant : complete.participants) {
    const auto* name = roster_name_if_acceptable(participant, names);
    if (!name) continue;
    Group& group = groups[name->lower];
    ++group.members;
    // One member who is or may be the self participant, or whose activity is unavailable, spoils
    // the whole group, since the one active member could then not be singled out.
    if (participant.is_self != false || participant.activity == ParticipantActivity::Unavailable) group.excluded = true;
    if (participant.activity == ParticipantActivity::Active) {
      ++group.active;
      if (participant.hand_raised != false) group.excluded = true;
      group.speaker = name->name;
    }
  }
  NormalisedScan out = empty_normalised(complete);
  for (auto& [lower, group] : groups) {
    // An active count of 1 guarantees that speaker is set, so the dereference holds.
    if (group.members >= 2 && !group.excluded && group.active == 1) out.names.push_back(std::move(*group.speaker));
  }
  return out;
}

}  // namespace

std::optional<NormalisedScan> unique_scan_names(const JournalScan& scan, TimelineMode mode) {
  RosterNameCache names;
  return unique_scan_names(scan, mode, names);
}

std::optional<NormalisedScan> unique_scan_names(const JournalScan& scan, TimelineMode mode, RosterNameCache& cache) {
  const auto* complete = usable_complete(scan);
  if (!complete) return std::nullopt;
  if (mode == TimelineMode::AllScans) return names_shared_by_groups(*complete, cache);
  std::vector<const RosterNameCache::Checked*> names;
  std::vector<std::size_t> lower_ids;  // sorted, to count the holders of each lower-case name
  names.reserve(complete->participants.size());
  lower_ids.reserve(complete->participants.size());
  for (const auto& participant : complete->participants) {
    // Refused names are kept as null so that names[i] goes on matching participants[i]. Inactive
    // participants enter lower_ids too: a speaker whose namesake is silent does not hold the name
    // alone.
    names.push_back(roster_name_if_acceptable(participant, cache));
    if (names.back()) lower_ids.push_back(names.back()->lower_id);
  }
  std::ranges::sort(lower_ids);
  const auto held_once = [&](std::size_t id) { return std::ranges::equal_range(lower_ids, id).size() == 1; };
  const bool strict = mode == TimelineMode::PairedPolls;
  // In a compact layout, unpaired single scans accept an unknown hand state; a hand known to be
  // raised is still refused.
  const bool loose_hands = mode == TimelineMode::UnpairedSingleScans && complete->layout == observation::TeamsLayout::Compact;
  NormalisedScan out = empty_normalised(*complete);
  for (std::size_t i = 0; i < complete->participants.size(); ++i) {
    const auto& participant = complete->participants[i];
    if (participant.activity == ParticipantActivity::Inactive) continue;
    // An unavailable self is passed over even when strict; an active self is not and falls through
    // to the refusal below.
    if (participant.activity == ParticipantActivity::Unavailable && participant.is_self == true) continue;
    const bool hands_down = participant.hand_raised == false || (loose_hands && !participant.hand_raised);
    if (participant.activity == ParticipantActivity::Active && participant.is_self == false && names[i] &&
        held_once(names[i]->lower_id) && hands_down) {
      out.names.push_back(names[i]->name);
      continue;
    }
    // Whoever gets here may be speaking but cannot be named with certainty. Strict mode gives up
    // the scan, the other modes drop only this participant.
    if (strict) return std::nullopt;
  }
  return out;
}

std::optional<std::string> single_speaker_of_scan(const JournalScan& scan, bool skip_unnamed_self, bool unique_names) {
  RosterNameCache names;
  return single_speaker_of_scan(scan, skip_unnamed_self, unique_names, names);
}

// Both branches use the strict reading. With unique_names the mode is fixed to PairedPolls
// whatever the timeline's own mode, and skip_unnamed_self has no effect.
std::optional<std::string> single_speaker_of_scan(const JournalScan& scan, bool skip_unnamed_self, bool unique_names,
                                                  RosterNameCache& names) {
  auto normalised = unique_names ? unique_scan_names(scan, TimelineMode::PairedPolls, names)
                                 : active_scan_names(scan, false, skip_unnamed_self, names);
  if (!normalised || normalised->names.size() != 1) return std::nullopt;
  return std::move(normalised->names.front());
}

namespace {

// An absent text becomes a bare null, which stays distinct from an empty string and from the
// quoted word "null".
void append_optional_string(std::string& out, const std::optional<std::string>& text) {
  if (text) core::append_json_string(out, *text);
  else out += "null";
}

}  // namespace

// The result serves as a map key and is compared byte for byte, so field order, spacing and number
// format must stay fixed: a change would make equal environments look different from identities
// written before.
std::string serialize_compatibility_identity(std::uint32_t worker_generation, std::uint64_t epoch, std::uint32_t surface,
                                             observation::TeamsLayout layout, const observation::AppBuild& build) {
  std::string out = "[";
  out += std::to_string(worker_generation);
  out += ',';
  out += std::to_string(epoch);
  out += ',';
  out += std::to_string(surface);
  out += ",\"";
  // The layout's enum value and the build's variant index select the names, so both tables must
  // keep the order of the types they describe.
  out += observation::kLayoutNames[static_cast<std::size_t>(layout)];
  out += "\",{\"kind\":\"";
  out += observation::kBuildKinds[build.index()];
  out += '"';
  // A build kind without a branch here is written with its kind alone, as {"kind":"…"}.
  if (const auto* mac = std::get_if<observation::MacBundleVersion>(&build)) {
    out += ",\"short_version\":";
    append_optional_string(out, mac->short_version);
    out += ",\"bundle_version\":";
    append_optional_string(out, mac->bundle_version);
  } else if (const auto* windows = std::get_if<observation::WindowsFileVersion>(&build)) {
    out += ",\"version\":[";
    for (std::size_t i = 0; i < windows->version.size(); ++i) {
      if (i) out += ',';
      out += std::to_string(windows->version[i]);
    }
    out += ']';
  } else if (const auto* reader = std::get_if<observation::LinuxReaderVersion>(&build)) {
    out += ",\"name\":";
    append_optional_string(out, reader->name);
    out += ",\"version\":";
    append_optional_string(out, reader->version);
  }
  out += "}]";
  return out;
}

}  // namespace quorvil::attribution
