// The files an automatic speaker naming leaves beside its attempt: the receipt, claimed empty
// by the first run (the one guard that lets only that run reach the server) and replaced whole
// by the checked verdict, and the usage of the server call it came from.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "storage/speaker_exchange_records.h"

namespace quorvil::speaker_naming {

inline constexpr std::size_t kReceiptLimit = 16384;

// "<data folder>/batch-attempts/<attemptId>-model-metrics.json".
std::filesystem::path model_metrics_path(const std::filesystem::path& data_dir, std::string_view attempt_id);

// The data folder, the receipt's folder and the receipt are no symbolic links (a path that
// does not exist yet passes), and the receipt has a parent.
bool receipt_place_is_safe(const std::filesystem::path& data_dir, const std::filesystem::path& receipt);

enum class ReceiptClaim { Claimed, Taken };

// Creates the empty receipt only when nothing is there (permission bits 0666 before the
// process mask); Taken when it exists or cannot be created.
ReceiptClaim claim_receipt(const std::filesystem::path& receipt);

// Compact: "evidenceSha256", "useExcerpts", each switch only when on (in the receipt's order),
// "candidates" only when there are any, "labels" only when present, then "verdict".
std::string serialize_naming_receipt(const storage::ModelReceipt& receipt);

}  // namespace quorvil::speaker_naming
