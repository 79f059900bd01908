/*
 * Turns parsed JSON nodes into observation records, scans, participants, builds and reasons. A
 * tagged value first goes through split_tag, which yields the variant's position and the remaining
 * content; fields_of then lays that content out in the order of a key table, and a fresh struct is
 * filled from those positions. The functions share no mutable state, and the first failure leaves
 * through QV_TRY with its error. Table order therefore matters twice: for the array form of a
 * record and for the f[i] indexes below.
 */
#include "observation/observation_reading.h"

#include <fmt/format.h>

#include "core/json_read.h"
#include "observation/strict_fields.h"

namespace quorvil::observation {
namespace {

using core::JsonNode;
using NodeKind = JsonNode::Kind;

// The position in this table picks the case in read_variant: 0 is a profile, 1 a scan, and 2 falls
// to the default, so the words and the cases have to be reordered together.
constexpr std::array<std::string_view, 3> kRecordKinds = {"profile", "scan", "gap"};
constexpr std::array<std::string_view, 2> kScanStatuses = {"complete", "unavailable"};
// The number passed to fields_of with a key table covers its leading keys, which are then
// dereferenced without a null check. Here it is four, and "codec_path" stays last because it may
// be absent.
constexpr std::array<std::string_view, 5> kProfileKeys = {"adapter", "selector_locale", "capture_source", "qualified",
                                                          "codec_path"};
constexpr std::array<std::string_view, 5> kScanKeys = {"worker_generation", "epoch", "start", "end", "result"};
constexpr std::array<std::string_view, 3> kGapKeys = {"worker_generation", "at", "reason"};
// The first five words are the array positions; "roster_names" has to stay last, since
// read_complete cuts it off for arrays with first(5).
constexpr std::array<std::string_view, 6> kCompleteKeys = {"surface",      "layout",      "build",
                                                           "participants", "joinedNames", "roster_names"};
constexpr std::array<std::string_view, 1> kUnavailableKeys = {"reason"};
constexpr std::array<std::string_view, 4> kParticipantKeys = {"name", "activity", "isSelf", "handRaised"};

core::Result<std::optional<std::string>> optional_text(const JsonNode* node) {
  if (is_absent(node)) return std::optional<std::string>{};
  return std::optional<std::string>(QV_TRY(core::node_string(*node)));
}

core::Result<std::optional<bool>> optional_bool(const JsonNode* node) {
  if (is_absent(node)) return std::optional<bool>{};
  return std::optional<bool>(QV_TRY(core::node_bool(*node)));
}

core::Result<Participant> read_participant(const JsonNode& node) {
  if (node.kind != NodeKind::Object && node.kind != NodeKind::Array) {
    return std::unexpected(core::invalid_node_type(node, "struct Participant"));
  }
  // No leading key is required because "name" at position 0 is optional while "activity" at
  // position 1 is not, so the latter gets its own check. An object holding only "activity" as
  // "active" reads as Active with the other three empty.
  auto f = QV_TRY(fields_of(node, node.elements, node.kind == NodeKind::Array, "struct Participant", kParticipantKeys, 0));
  if (!f[1]) return std::unexpected(core::missing_field("activity"));
  Participant out;
  out.name = QV_TRY(optional_text(f[0]));
  // The word's position in the name table becomes the enumerator, so both must keep one order:
  // "inactive" is 1, which is ParticipantActivity::Inactive.
  out.activity = static_cast<ParticipantActivity>(QV_TRY(enum_word(*f[1], kActivityNames)));
  out.is_self = QV_TRY(optional_bool(f[2]));
  out.hand_raised = QV_TRY(optional_bool(f[3]));
  return out;
}

core::Result<CompleteScan> read_complete(const Tagged& tagged) {
  // An array gives the joined names last; "roster_names" is an object's other name for them.
  auto keys = tagged.from_array ? std::span(kCompleteKeys).first(5) : std::span(kCompleteKeys);
  auto f = QV_TRY(fields_of(tagged.rest, tagged.rest.elements, tagged.from_array, "struct variant TeamsScan::Complete",
                            keys, 4, 1));
  // Either spelling may carry the joined names but not both; having both counts as one key given
  // twice.
  if (!tagged.from_array && f[4] && f[5]) return std::unexpected(core::duplicate_field("joinedNames"));
  CompleteScan out;
  out.surface = QV_TRY(core::node_u32(*f[0]));
  out.layout = static_cast<TeamsLayout>(QV_TRY(enum_word(*f[1], kLayoutNames)));
  out.build = QV_TRY(read_app_build(*f[2]));
  out.participants = QV_TRY(read_participants(*f[3]));
  // For an array the key table has five entries, so the size test keeps f[5] from being read; for
  // an object the second name is the fallback. When both are missing, joined_names stays empty,
  // which matches the writers leaving the key out for an empty list.
  const JsonNode* joined = f[4] ? f[4] : (f.size() > 5 ? f[5] : nullptr);
  if (!is_absent(joined)) out.joined_names = QV_TRY(core::node_strings(*joined));
  return out;
}

core::Result<ObservationRecord> read_variant(const Tagged& tagged) {
  const auto& rest = tagged.rest;
  switch (tagged.variant) {
    case 0: {
      auto f = QV_TRY(fields_of(rest, rest.elements, tagged.from_array, "struct variant ObservationRecord::Profile",
                                kProfileKeys, 4));
      ProfileObservation out;
      out.adapter = QV_TRY(core::node_string(*f[0]));
      out.selector_locale = QV_TRY(core::node_string(*f[1]));
      out.capture_source = static_cast<CaptureSource>(QV_TRY(enum_word(*f[2], kCaptureSourceNames)));
      out.qualified = QV_TRY(core::node_bool(*f[3]));
      out.codec_path = QV_TRY(optional_text(f[4]));
      return out;
    }
    case 1: {
      auto f = QV_TRY(fields_of(rest, rest.elements, tagged.from_array, "struct variant ObservationRecord::Scan",
                                kScanKeys, 5));
      ScanObservation out;
      out.worker_generation = QV_TRY(core::node_u32(*f[0]));
      out.epoch = QV_TRY(core::node_u64(*f[1]));
      out.start = QV_TRY(core::node_u64(*f[2]));
      out.end = QV_TRY(core::node_u64(*f[3]));
      out.result = QV_TRY(read_teams_scan(*f[4]));
      return out;
    }
    default: {
      auto f = QV_TRY(fields_of(rest, rest.elements, tagged.from_array, "struct variant ObservationRecord::Gap",
                                kGapKeys, 1));
      // The required count stops at 1 because the optional "at" sits between two mandatory values,
      // so "reason" is checked here. The values 3, null, "paused" give generation 3, no time and
      // GapReason::Paused.
      if (!f[2]) return std::unexpected(core::missing_field("reason"));
      GapObservation out;
      out.worker_generation = QV_TRY(core::node_u32(*f[0]));
      if (!is_absent(f[1])) out.at = QV_TRY(core::node_u64(*f[1]));
      out.reason = QV_TRY(read_gap_reason(*f[2]));
      return out;
    }
  }
}

}  // namespace

core::Result<GapReason> read_gap_reason(const JsonNode& node) {
  return static_cast<GapReason>(QV_TRY(enum_word(node, kGapReasonNames)));
}

core::Result<ScanUnavailableReason> read_scan_unavailable_reason(const JsonNode& node) {
  return static_cast<ScanUnavailableReason>(QV_TRY(enum_word(node, kScanUnavailableNames)));
}

core::Result<ParticipantActivity> read_participant_activity(const JsonNode& node) {
  return static_cast<ParticipantActivity>(QV_TRY(enum_word(node, kActivityNames)));
}

core::Result<std::vector<Participant>> read_participants(const JsonNode& node) {
  auto elements = QV_TRY(core::node_array(node));
  std::vector<Participant> out;
  // The cap limits only the memory set aside up front: a longer list still grows past 32768. The
  // bound of 256 participants belongs to validate_scan_result.
  out.reserve(std::min<std::size_t>(elements.size(), 32768));
  for (const auto& element : elements) out.push_back(QV_TRY(read_participant(element)));
  return out;
}

core::Result<AppBuild> read_app_build(const JsonNode& node) {
  auto tagged = QV_TRY(split_tag(node, "kind", "AppBuild", kBuildKinds));
  const auto& rest = tagged.rest;
  auto texts = [&](std::array<std::string_view, 2> keys) -> core::Result<std::array<std::optional<std::string>, 2>> {
    // Neither text is required, so a build with both absent is still read; validate_scan_result is
    // what turns it down.
    auto f = QV_TRY(fields_of(rest, rest.elements, tagged.from_array, "struct variant AppBuild", keys, 0));
    return std::array<std::optional<std::string>, 2>{QV_TRY(optional_text(f[0])), QV_TRY(optional_text(f[1]))};
  };
  switch (tagged.variant) {
    case 0: {
      auto t = QV_TRY(texts({"short_version", "bundle_version"}));
      return MacBundleVersion{std::move(t[0]), std::move(t[1])};
    }
    case 1: {
      constexpr std::array<std::string_view, 1> keys = {"version"};
      auto f = QV_TRY(fields_of(rest, rest.elements, tagged.from_array, "struct variant AppBuild", keys, 1));
      auto parts = QV_TRY(core::node_array(*f[0]));
      if (parts.size() != 4) return std::unexpected(core::invalid_length(parts.size(), "an array of length 4"));
      WindowsFileVersion out;
      for (std::size_t i = 0; i < 4; ++i) {
        auto part = QV_TRY(core::node_u64(parts[i]));
        // A part has to fit 16 bits: 65535 is stored, while 65536 is refused because the cast
        // below would make it 0.
        if (part > 0xffff) return std::unexpected(core::invalid_value(std::to_string(part), "u16"));
        out.version[i] = static_cast<std::uint16_t>(part);
      }
      return out;
    }
    case 2: {
      // This kind carries nothing but its tag, so a leftover key or array value is an error.
      if (!rest.members.empty() || !rest.elements.empty()) {
        return std::unexpected(core::unknown_field(rest.members.empty() ? "" : rest.members.front().first, {}));
      }
      return BuildUnavailable{};
    }
    default: {
      auto t = QV_TRY(texts({"name", "version"}));
      return LinuxReaderVersion{std::move(t[0]), std::move(t[1])};
    }
  }
}

core::Result<TeamsScan> read_teams_scan(const JsonNode& node) {
  auto tagged = QV_TRY(split_tag(node, "status", "TeamsScan", kScanStatuses));
  if (tagged.variant == 0) return TeamsScan(QV_TRY(read_complete(tagged)));
  auto f = QV_TRY(fields_of(tagged.rest, tagged.rest.elements, tagged.from_array,
                            "struct variant TeamsScan::Unavailable", kUnavailableKeys, 1));
  return TeamsScan(UnavailableScan{QV_TRY(read_scan_unavailable_reason(*f[0]))});
}

core::Result<ObservationRecord> read_observation_record(const JsonNode& node) {
  auto tagged = QV_TRY(split_tag(node, "kind", "ObservationRecord", kRecordKinds));
  return read_variant(tagged);
}

core::Result<std::optional<ObservationRecord>> read_optional_observation_record(const JsonNode& node) {
  if (node.kind == NodeKind::Null) return std::optional<ObservationRecord>{};
  // A kind given as a position, such as 1 for a scan, is accepted by read_observation_record but
  // refused here.
  auto tagged = QV_TRY(split_tag(node, "kind", "ObservationRecord", kRecordKinds, TagForm::NameOnly));
  return std::optional<ObservationRecord>(QV_TRY(read_variant(tagged)));
}

}  // namespace quorvil::observation
