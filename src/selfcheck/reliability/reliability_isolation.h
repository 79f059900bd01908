// Before each decisive step the reliability check proves that it still runs the case it was
// started for and that the program's storage still lies in the check's own root under the
// check's account.
#pragma once

#include <cstdint>
#include <filesystem>

#include "selfcheck/reliability/reliability_records.h"

namespace quorvil::selfcheck {

// True when this process runs the reliability case of `kind` (the first run or, with
// `readback_process`, the fresh readback), `root` is a marked UI check root given in its
// canonical form, the configured sessions root is <root>/sessions, the working directory is the
// root and the signed-in account is `account`. False outside a UI self-check.
bool capture_storage_isolated(const std::filesystem::path& root, ReliabilityKind kind, bool readback_process,
                              std::int64_t account);

}  // namespace quorvil::selfcheck
