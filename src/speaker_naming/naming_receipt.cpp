/*
 * Claims the receipt file of a naming attempt, checks its place for symbolic links and turns a
 * receipt into one compact JSON object. The place check and the claim are separate steps: the
 * claim itself refuses a link only at the last path component, so links in the folders are found
 * by the place check alone. The JSON text is only returned here, and putting it in place of the
 * claimed empty file is left to the caller.
 */
#include "speaker_naming/naming_receipt.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "storage/speaker_assignment_writing.h"

namespace quorvil::speaker_naming {
namespace {

bool is_link(const std::filesystem::path& path) {
  std::error_code error;
  // symlink_status looks at the entry itself; status would follow the link and report its target's
  // type, so no link would ever be found.
  return std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::symlink;
}

}  // namespace

std::filesystem::path model_metrics_path(const std::filesystem::path& data_dir, std::string_view attempt_id) {
  return data_dir / "batch-attempts" / (std::string(attempt_id) + "-model-metrics.json");
}

bool receipt_place_is_safe(const std::filesystem::path& data_dir, const std::filesystem::path& receipt) {
  if (!receipt.has_parent_path()) return false;
  return !is_link(data_dir) && !is_link(receipt.parent_path()) && !is_link(receipt);
}

ReceiptClaim claim_receipt(const std::filesystem::path& receipt) {
  // O_CREAT with O_EXCL makes the look and the creation one step in the file system, so of two
  // runs at the same moment one gets the descriptor and the other gets Taken.
  const int fd = ::open(receipt.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return ReceiptClaim::Taken;
  ::close(fd);
  return ReceiptClaim::Claimed;
}

std::string serialize_naming_receipt(const storage::ModelReceipt& receipt) {
  std::string out;
  storage::JsonTokenWriter writer(out, storage::JsonLayout::Compact);
  writer.open_object();
  writer.key("evidenceSha256");
  writer.string(receipt.evidence_sha256);
  writer.key("useExcerpts");
  writer.boolean(receipt.use_excerpts);
  const std::pair<std::string_view, bool> switches[] = {
      {"bestEffort", receipt.best_effort},
      {"zav", receipt.zav},
      {"labelAllSharedMicVoices", receipt.label_all_shared_mic_voices},
      {"timingContexts", receipt.timing_contexts},
      {"caseInsensitiveAliases", receipt.case_insensitive_aliases},
      {"sourceAware", receipt.source_aware},
      {"independentLocalIdentity", receipt.independent_local_identity},
      {"preservePartialEvidence", receipt.preserve_partial_evidence},
      {"preserveDuplicateRemoteActivity", receipt.preserve_duplicate_remote_activity},
  };
  // With zav alone on, "zav":true follows "useExcerpts" and the other eight keys are absent.
  for (const auto& [key, on] : switches) {
    if (!on) continue;
    writer.key(key);
    writer.boolean(true);
  }
  if (!receipt.candidates.empty()) {
    writer.key("candidates");
    storage::write_named_candidates(writer, receipt.candidates);
  }
  if (receipt.labels) storage::write_receipt_labels(writer, receipt.labels);
  storage::write_receipt_verdict(writer, receipt.verdict.assignments);
  writer.close_object();
  return out;
}

}  // namespace quorvil::speaker_naming
