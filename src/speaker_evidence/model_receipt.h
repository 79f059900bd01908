// The receipt an automatic speaker naming that used a model leaves next to its attempt
// record: the evidence it was given, the service's verdict and the switches it ran with. Read
// back for the speaker history as defensively as the attempt record: never through a symbolic
// link, at most 16 KiB, and strictly (nothing rather than a partial receipt).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/speaker_exchange_records.h"

namespace quorvil::speaker_evidence {

inline constexpr std::uint64_t kModelReceiptReadLimit = 16384;

// "<data folder>/batch-attempts/<attemptId>-model-receipt.json".
std::filesystem::path model_receipt_path(const std::filesystem::path& data_dir, std::string_view attempt_id);

// One JSON object: "evidenceSha256", "useExcerpts" and "verdict" required, the switches false
// and "candidates" empty when absent, "labels" none when absent or null; an unknown key, a
// key given twice, a wrong type or anything but white space after the object gives none, as
// do a symbolic link, a file that is not regular and a file over the limit.
std::optional<storage::ModelReceipt> read_model_receipt(const std::filesystem::path& path);

}  // namespace quorvil::speaker_evidence
