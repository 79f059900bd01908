/*
 * Reads a model receipt from a size-limited file into a ModelReceipt, or gives none at the first
 * step that fails. read_model_receipt loads and parses the text, and receipt_from maps the members
 * by their position in one key table.
 */
#include "speaker_evidence/model_receipt.h"

#include <array>

#include "core/json_tree.h"
#include "storage/bounded_file_read.h"

namespace quorvil::speaker_evidence {
namespace {

using core::JsonNode;

// The order is relied on by index: 0 to 2 are the required keys, 3 to 11 the switches in the order
// of the pointer list below, 12 and 13 the candidates and labels. A new key means adjusting those
// indices too.
constexpr std::array<std::string_view, 14> kReceiptKeys = {
    "evidenceSha256",        "useExcerpts",      "verdict",
    "bestEffort",            "zav",              "labelAllSharedMicVoices",
    "timingContexts",        "caseInsensitiveAliases", "sourceAware",
    "independentLocalIdentity", "preservePartialEvidence", "preserveDuplicateRemoteActivity",
    "candidates",            "labels"};
constexpr std::size_t kRequiredReceiptKeys = 3;

core::Result<storage::ModelReceipt> receipt_from(const JsonNode& tree) {
  auto found = QV_TRY(core::record_members(tree, "Receipt", kReceiptKeys, core::UnknownMembers::Denied));
  QV_TRY(core::require_members(found, kReceiptKeys, kRequiredReceiptKeys));
  storage::ModelReceipt out;
  out.evidence_sha256 = QV_TRY(core::node_string(*found[0]));
  out.use_excerpts = QV_TRY(core::node_bool(*found[1]));
  out.verdict = QV_TRY(storage::read_verdict(*found[2]));
  bool* switches[] = {&out.best_effort,
                      &out.zav,
                      &out.label_all_shared_mic_voices,
                      &out.timing_contexts,
                      &out.case_insensitive_aliases,
                      &out.source_aware,
                      &out.independent_local_identity,
                      &out.preserve_partial_evidence,
                      &out.preserve_duplicate_remote_activity};
  // Switch i sits at slot 3 + i, so the ninth is read from slot 11. An absent key has a null slot
  // and leaves the default.
  for (std::size_t i = 0; i < std::size(switches); ++i) {
    if (const JsonNode* value = found[kRequiredReceiptKeys + i]) *switches[i] = QV_TRY(core::node_bool(*value));
  }
  if (found[12]) out.candidates = QV_TRY(storage::read_receipt_candidates(*found[12]));
  if (found[13]) out.labels = QV_TRY(storage::read_receipt_labels(*found[13]));
  return out;
}

}  // namespace

// The id goes into the file name unchanged, so it has to be a plain path component.
std::filesystem::path model_receipt_path(const std::filesystem::path& data_dir, std::string_view attempt_id) {
  return data_dir / "batch-attempts" / (std::string(attempt_id) + "-model-receipt.json");
}

std::optional<storage::ModelReceipt> read_model_receipt(const std::filesystem::path& path) {
  auto bytes = storage::read_bounded_regular_file(path, kModelReceiptReadLimit);
  if (!bytes) return std::nullopt;
  auto tree = core::parse_json_tree(*bytes);
  if (!tree || tree->kind != JsonNode::Kind::Object) return std::nullopt;
  auto receipt = receipt_from(*tree);
  if (!receipt) return std::nullopt;
  return std::move(*receipt);
}

}  // namespace quorvil::speaker_evidence
