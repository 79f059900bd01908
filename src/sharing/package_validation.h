// The one check every producer and consumer of a shared meeting package runs before using
// it, and the passage reference form ("L1#passage:0:5") that ties a to-do to a stretch of a
// transcript line, its offsets counted in UTF-16 code units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "sharing/shared_package.h"

namespace quorvil::sharing {

inline constexpr std::string_view kUnsupportedVersion = "Unsupported shared session version";
inline constexpr std::string_view kInvalidSharedSession = "Invalid shared session";
inline constexpr std::string_view kTooManyPassages = "Too many citation passages";
inline constexpr std::string_view kInvalidPassageReference = "Invalid citation passage reference";
inline constexpr std::string_view kInvalidPassageRange = "Invalid citation passage range or quote";
inline constexpr std::string_view kInvalidReferences = "Invalid shared session references or running tasks";
inline constexpr std::string_view kInvalidArtifactIds = "Invalid shared artifact IDs";
inline constexpr std::string_view kSharedSessionTooLarge = "Shared session is too large";

inline constexpr std::size_t kMaxPackageBytes = 4'194'304;
inline constexpr std::size_t kMaxLineTextBytes = 100'000;

struct PassageReference {
  std::string_view line_id;  // may be empty
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const PassageReference&, const PassageReference&) = default;
};

// The line id before the first "#passage:", then two decimal numbers (each may carry one
// plus sign and must fit 64 bits) around one colon; nothing else is a reference.
std::optional<PassageReference> parse_passage_reference(std::string_view text);

// Success, or the text of the first check that failed; reads the package only.
core::Status validate_shared_session_package(const SharedSessionPackage& package);

}  // namespace quorvil::sharing
