// The whole-monitor case's proof of its saved meeting: the meeting read back from the store is
// the check's own, private and completed, holds the spoken cues, the summary and the screenshots
// the capture path approved, and is condensed into a `Proof`. Two proofs of one unchanged
// meeting are equal. Reads only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/error.h"
#include "sealed_case/whole_monitor_proof.h"

namespace quorvil::selfcheck {

inline constexpr std::size_t kProofSessionIdLimit = 300;
inline constexpr std::size_t kProofReferencesMin = 2;
inline constexpr std::size_t kProofReferencesMax = 100;
inline constexpr std::size_t kProofImageBase64Limit = 6'291'456;

// `expected_proof` guides the choice of the screenshot that stands for the incognito part;
// without one the case record's saved image files do. Fails with one "whole_monitor_*" code
// (or the audio or raster check's own), never with detail of the store's errors.
core::Result<sealed_case::Proof> verify_whole_monitor_meeting(const std::filesystem::path& root, std::int64_t account,
                                                              std::string_view session_id, std::uint32_t width,
                                                              std::uint32_t height,
                                                              const std::set<std::string>& approved_rasters,
                                                              const std::optional<sealed_case::Proof>& expected_proof);

// The display size and all eight texts are equal.
bool same_proof(const sealed_case::Proof& a, const sealed_case::Proof& b);

}  // namespace quorvil::selfcheck
