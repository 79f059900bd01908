/*
 * Decides whether a stored summary document may still be used, by comparing what it records as
 * published with the files as they are now. The checks go from the document to summary.md and then
 * to the companions, and the first that fails ends the load.
 */
#include "summary/summary_document_loader.h"

#include <nlohmann/json.hpp>

#include "core/json_tree.h"
#include "core/log.h"
#include "storage/session_record.h"

namespace quorvil::summary {
namespace {

// The companion file holds `expected` as a JSON value; any failure to tell counts as no.
bool companion_matches(const std::filesystem::path& path, const core::Json& expected) {
  // Values are compared, not bytes, so a file that differs only in whitespace still matches.
  auto text = storage::read_utf8_file(path);
  if (!text) return false;
  auto value = core::parse_json_tree(*text);
  return value && core::json_node_equals(*value, expected);
}

}  // namespace

std::filesystem::path summary_document_path(const storage::StorageRoot& root, std::string_view session_id) {
  return storage::session_data_dir(root, session_id) / "summary_document.json";
}

storage::StorageResult<std::optional<Document>> load_summary_document(const storage::StorageRoot& root,
                                                                       std::string_view session_id) {
  using Found = std::optional<Document>;
  auto text = storage::read_utf8_file(summary_document_path(root, session_id));
  // Bytes that are not UTF-8 were read and are as unusable as any other bad content.
  const bool not_text = !text && text.error().io_code() == std::errc::illegal_byte_sequence;
  if (!text && !not_text) {
    if (text.error().is_not_found()) return Found{};
    return std::unexpected(text.error());
  }
  // The text is dereferenced only when it holds a value; undecodable bytes take the other arm and
  // end in the same warning as bad JSON.
  auto document = not_text ? core::Result<Document>(core::fail("not UTF-8")) : parse_summary_document(*text);
  if (!document || document->version != kSummaryDocumentVersion) {
    core::log::warn("quorvil::summary", "Summary reference metadata is invalid; preserving materialized prose");
    return Found{};
  }
  // A failed read of summary.md is returned as an error, whereas an unreadable companion only
  // counts as a mismatch.
  auto summary = storage::read_session_summary(root, session_id);
  if (!summary) return std::unexpected(summary.error());
  if (!*summary || **summary != document->projected) return Found{};
  const auto data = storage::session_data_dir(root, session_id);
  if (!companion_matches(data / "notes.json", expected_notes_file(*document))) return Found{};
  if (!companion_matches(data / "summary_citations.json", expected_citations_file(*document))) return Found{};
  return Found{std::move(*document)};
}

}  // namespace quorvil::summary
