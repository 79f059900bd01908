/*
 * Turns journal evidence and reason texts into the types used for attribution and storage.
 * compatibility_key_for_scan is the main step: it takes a complete scan, converts its build and
 * the profile's capture source through the two smaller conversions, and adds the clock paths from
 * a list of qualities. clock_quality_set produces such a list from the spans. The functions keep
 * no state and work only on their arguments.
 */
#include "attribution/journal_evidence.h"

#include <algorithm>

#include "attribution/fallback_reason.h"

namespace quorvil::attribution {

// Matches the whole text exactly; an unknown or empty reason also ends as InvalidWords.
FallbackReason translate_attempt_reason(std::string_view reason) {
  if (reason == "missing_archive_identity") return FallbackReason::MissingArchive;
  if (reason == "missing_clock") return FallbackReason::MissingClock;
  if (reason == "invalid_clock") return FallbackReason::InvalidClock;
  if (reason == "incomplete_clock") return FallbackReason::IncompleteClock;
  if (reason == "archive_mismatch") return FallbackReason::ArchiveMismatch;
  if (reason == "missing_word_timing") return FallbackReason::MissingWords;
  if (reason == "word_outside_archive") return FallbackReason::WordOutsideArchive;
  return FallbackReason::InvalidWords;  // "invalid_word_timing", "missing_provider_group"
}

// Marks each code in a small table and reads it back in order, which removes duplicates and sorts
// at once: qualities 2, 0, 2 give 0, 2.
std::vector<std::uint8_t> clock_quality_set(const JournalEvidence& evidence) {
  std::array<bool, 4> seen{};
  for (const auto& span : evidence.spans) {
    for (const auto* interval : {&span.microphone, &span.loopback}) {
      // Absent intervals are skipped, and a code above 3 is ignored, as it would index past the
      // table.
      if (*interval && (*interval)->quality < seen.size()) seen[(*interval)->quality] = true;
    }
  }
  std::vector<std::uint8_t> out;
  for (std::uint8_t code = 0; code < seen.size(); ++code) {
    if (seen[code]) out.push_back(code);
  }
  return out;
}

// Fills only the fields that belong to the build's kind; the others keep their defaults.
std::optional<std::pair<storage::AppPlatform, storage::AppBuild>> compatibility_build(const observation::AppBuild& build) {
  storage::AppBuild out;
  if (const auto* mac = std::get_if<observation::MacBundleVersion>(&build)) {
    out.kind = storage::AppBuild::Kind::MacBundleVersion;
    out.short_version = mac->short_version;
    out.bundle_version = mac->bundle_version;
    return std::pair{storage::AppPlatform::Macos, out};
  }
  if (const auto* windows = std::get_if<observation::WindowsFileVersion>(&build)) {
    out.kind = storage::AppBuild::Kind::WindowsFileVersion;
    out.version = windows->version;
    return std::pair{storage::AppPlatform::Windows, out};
  }
  if (const auto* reader = std::get_if<observation::LinuxReaderVersion>(&build)) {
    out.kind = storage::AppBuild::Kind::LinuxReaderVersion;
    out.reader_name = reader->name;
    out.reader_version = reader->version;
    return std::pair{storage::AppPlatform::Linux, out};
  }
  return std::nullopt;  // unavailable
}

storage::CaptureSource compatibility_capture_source(observation::CaptureSource source) {
  switch (source) {
    case observation::CaptureSource::System: return storage::CaptureSource::System;
    case observation::CaptureSource::Microphone: return storage::CaptureSource::Microphone;
    case observation::CaptureSource::Mix: return storage::CaptureSource::Mix;
  }
  // Reached only for a value outside the enum.
  return storage::CaptureSource::Mix;
}

std::optional<storage::CompatibilityKey> compatibility_key_for_scan(const observation::ProfileObservation& profile,
                                                                    const JournalScan& scan,
                                                                    const std::vector<std::uint8_t>& qualities) {
  const auto* complete = std::get_if<observation::CompleteScan>(&scan.result);
  // All refusals come before the key is filled, so a caller never gets a partial one.
  if (!complete || !profile.codec_path) return std::nullopt;
  auto build = compatibility_build(complete->build);
  if (!build) return std::nullopt;
  storage::CompatibilityKey key;
  key.platform = build->first;
  key.build = std::move(build->second);
  key.adapter = profile.adapter;
  // Relies on both layout enums using the same numbers; a change to one must be made in the other.
  key.layout = static_cast<storage::TeamsLayout>(complete->layout);
  key.selector_locale = profile.selector_locale;
  key.capture_source = compatibility_capture_source(profile.capture_source);
  key.codec_path = *profile.codec_path;
  for (auto code : qualities) {
    // Keeps the order and any repeats of the given list, so equal environments give equal paths
    // only if the lists are built alike.
    if (code <= 3) key.clock_paths.push_back(static_cast<storage::ClockPath>(code));
  }
  return key;
}

}  // namespace quorvil::attribution
