/*
 * Writes scans, builds and records as JSON and checks scans and label texts. There are two
 * separate writers: write_teams_scan and app_build_json build ordered objects, where the sequence
 * of assignments is the sequence of keys in the output, while teams_scan_json, build_json and
 * observation_record_json build sorted objects, where it has no effect. A field added to a scan or
 * build needs a place in both. The writers do not call the checks, so a scan that
 * validate_scan_result refuses can still be written.
 */
#include "observation/observation_records.h"

#include "core/code_points.h"
#include "core/json.h"

namespace quorvil::observation {
namespace {

using SortedJson = nlohmann::json;

// Enumerators index the name table directly and without a range check, so the value must be a
// declared enumerator and the table must follow the enum's order.
template <class E, std::size_t N>
std::string_view name_of(E value, const std::array<std::string_view, N>& names) {
  return names[static_cast<std::size_t>(value)];
}

template <class T>
SortedJson optional_value(const std::optional<T>& value) {
  return value ? SortedJson(*value) : SortedJson(nullptr);
}

// Keys sorted: the object is a std::map.
SortedJson build_json(const AppBuild& build) {
  SortedJson out = SortedJson::object();
  // The variant's index picks the word, so the alternatives of AppBuild and the words of
  // kBuildKinds must keep one order; a WindowsFileVersion has index 1 and gives
  // "windows_file_version". BuildUnavailable matches no branch below and is written with its kind
  // alone.
  out["kind"] = kBuildKinds[build.index()];
  if (const auto* mac = std::get_if<MacBundleVersion>(&build)) {
    out["bundle_version"] = optional_value(mac->bundle_version);
    out["short_version"] = optional_value(mac->short_version);
  } else if (const auto* windows = std::get_if<WindowsFileVersion>(&build)) {
    out["version"] = windows->version;
  } else if (const auto* linux_build = std::get_if<LinuxReaderVersion>(&build)) {
    out["name"] = optional_value(linux_build->name);
    out["version"] = optional_value(linux_build->version);
  }
  return out;
}

}  // namespace

core::Json app_build_json(const AppBuild& build) {
  core::Json out = core::Json::object();
  out["kind"] = kBuildKinds[build.index()];
  if (const auto* mac = std::get_if<MacBundleVersion>(&build)) {
    // Moving these lines would change the bytes of the scan text, because this object keeps
    // insertion order; build_json assigns the same two keys the other way round without
    // consequence.
    out["short_version"] = mac->short_version ? core::Json(*mac->short_version) : core::Json(nullptr);
    out["bundle_version"] = mac->bundle_version ? core::Json(*mac->bundle_version) : core::Json(nullptr);
  } else if (const auto* windows = std::get_if<WindowsFileVersion>(&build)) {
    out["version"] = windows->version;
  } else if (const auto* linux_build = std::get_if<LinuxReaderVersion>(&build)) {
    out["name"] = linux_build->name ? core::Json(*linux_build->name) : core::Json(nullptr);
    out["version"] = linux_build->version ? core::Json(*linux_build->version) : core::Json(nullptr);
  }
  return out;
}

namespace {

// One text is enough, but a text that is present must be valid even if the other one is: none with
// "1.2" passes, an empty string with "1.2" fails, and so do two absent texts.
bool valid_version_texts(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a && !b) return false;
  if (a && !is_valid_label_text(*a, 64)) return false;
  return !b || is_valid_label_text(*b, 64);
}

}  // namespace

void write_teams_scan(const TeamsScan& scan, std::string& out) {
  core::Json value = core::Json::object();
  if (const auto* unavailable = std::get_if<UnavailableScan>(&scan)) {
    value["status"] = "unavailable";
    value["reason"] = name_of(unavailable->reason, kScanUnavailableNames);
  } else {
    const auto& complete = std::get<CompleteScan>(scan);
    value["status"] = "complete";
    value["surface"] = complete.surface;
    value["layout"] = name_of(complete.layout, kLayoutNames);
    value["build"] = app_build_json(complete.build);
    core::Json participants = core::Json::array();
    for (const auto& participant : complete.participants) {
      core::Json entry = core::Json::object();
      entry["name"] = participant.name ? core::Json(*participant.name) : core::Json(nullptr);
      entry["activity"] = name_of(participant.activity, kActivityNames);
      entry["isSelf"] = participant.is_self ? core::Json(*participant.is_self) : core::Json(nullptr);
      entry["handRaised"] = participant.hand_raised ? core::Json(*participant.hand_raised) : core::Json(nullptr);
      participants.push_back(std::move(entry));
    }
    value["participants"] = std::move(participants);
    if (!complete.joined_names.empty()) value["joinedNames"] = complete.joined_names;
  }
  // The text is appended, so whatever the caller already has in the string stays in front of it.
  out += core::to_lenient_json(value);
}

std::string teams_scan_text(const TeamsScan& scan) {
  std::string out;
  write_teams_scan(scan, out);
  return out;
}

SortedJson teams_scan_json(const TeamsScan& scan) {
  SortedJson out = SortedJson::object();
  if (const auto* unavailable = std::get_if<UnavailableScan>(&scan)) {
    out["status"] = "unavailable";
    out["reason"] = name_of(unavailable->reason, kScanUnavailableNames);
    return out;
  }
  const auto& complete = std::get<CompleteScan>(scan);
  out["status"] = "complete";
  out["surface"] = complete.surface;
  out["layout"] = name_of(complete.layout, kLayoutNames);
  out["build"] = build_json(complete.build);
  SortedJson participants = SortedJson::array();
  for (const auto& participant : complete.participants) {
    SortedJson entry = SortedJson::object();
    entry["activity"] = name_of(participant.activity, kActivityNames);
    entry["handRaised"] = optional_value(participant.hand_raised);
    entry["isSelf"] = optional_value(participant.is_self);
    entry["name"] = optional_value(participant.name);
    participants.push_back(std::move(entry));
  }
  out["participants"] = std::move(participants);
  // Although set last, "joinedNames" comes out between "build" and "layout", since the map sorts
  // its keys.
  if (!complete.joined_names.empty()) out["joinedNames"] = complete.joined_names;
  return out;
}

// The kind is not the first key in the output: a gap comes out as "at", "kind", "reason",
// "worker_generation". Reading it back therefore depends on the tag being accepted at any place in
// the object.
SortedJson observation_record_json(const ObservationRecord& record) {
  SortedJson out = SortedJson::object();
  if (const auto* profile = std::get_if<ProfileObservation>(&record)) {
    out["kind"] = "profile";
    out["adapter"] = profile->adapter;
    out["capture_source"] = name_of(profile->capture_source, kCaptureSourceNames);
    out["codec_path"] = optional_value(profile->codec_path);
    out["qualified"] = profile->qualified;
    out["selector_locale"] = profile->selector_locale;
  } else if (const auto* scan = std::get_if<ScanObservation>(&record)) {
    out["kind"] = "scan";
    out["end"] = scan->end;
    out["epoch"] = scan->epoch;
    out["result"] = teams_scan_json(scan->result);
    out["start"] = scan->start;
    out["worker_generation"] = scan->worker_generation;
  } else {
    const auto& gap = std::get<GapObservation>(record);
    out["kind"] = "gap";
    out["at"] = optional_value(gap.at);
    out["reason"] = name_of(gap.reason, kGapReasonNames);
    out["worker_generation"] = gap.worker_generation;
  }
  return out;
}

bool is_valid_label_text(std::string_view text, std::size_t limit) {
  // The limit counts code points, not bytes, so a letter that takes two bytes in UTF-8 uses up one
  // of the 120 or 64 places.
  const auto points = core::utf8_to_code_points(text);
  if (points.size() > limit) return false;
  for (char32_t c : points) {
    // Tabs and line breaks fall below 0x20 and are refused even at the ends of the text, before
    // trimming could drop them. A plain space is 0x20 and passes, so a text of spaces alone is
    // caught only by the blank test below.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  }
  return !core::trim_unicode_whitespace(std::u32string_view(points)).empty();
}

bool validate_scan_result(const TeamsScan& scan) {
  const auto* complete = std::get_if<CompleteScan>(&scan);
  if (!complete) return true;
  // Zero is also the default of the field, so a CompleteScan whose surface was never set fails
  // here.
  if (complete->surface == 0) return false;
  if (complete->participants.empty() || complete->participants.size() > 256) return false;
  for (const auto& participant : complete->participants) {
    // A participant without a name is accepted, but a name that is present may not be blank.
    if (participant.name && !is_valid_label_text(*participant.name, 120)) return false;
  }
  if (complete->joined_names.size() > 256) return false;
  for (const auto& name : complete->joined_names) {
    if (!is_valid_label_text(name, 120)) return false;
  }
  if (const auto* mac = std::get_if<MacBundleVersion>(&complete->build)) {
    return valid_version_texts(mac->short_version, mac->bundle_version);
  }
  if (const auto* linux_build = std::get_if<LinuxReaderVersion>(&complete->build)) {
    return valid_version_texts(linux_build->name, linux_build->version);
  }
  // Windows and unavailable builds arrive here unchecked: even a version of four zeros is
  // accepted.
  return true;
}

}  // namespace quorvil::observation
