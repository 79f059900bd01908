#include "selfcheck/reliability/recovery_artifacts.h"

#include <cstdint>
#include <limits>

#include "core/sha256.h"

namespace quorvil::selfcheck {

bool pcm_prefix_matches(std::string_view pcm, const RecordingPrefix& prefix) {
  if (prefix.samples == 0 || prefix.samples > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return false;
  const std::uint64_t bytes = prefix.samples * 2;
  return bytes <= pcm.size() && core::sha256_hex(pcm.substr(0, bytes)) == prefix.sha256;
}

}  // namespace quorvil::selfcheck
