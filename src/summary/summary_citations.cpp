/*
 * Reads and writes the citation items of a meeting's summary as JSON. Loading goes from the file's
 * text to a JSON tree, then to the items and their passages, and the first error anywhere ends it
 * without a partial list. Writing takes its key names from the records' field lists in the header,
 * while reading names them again in key arrays, so both must change together.
 */
#include "summary/summary_citations.h"

#include <sys/stat.h>

#include <array>
#include <nlohmann/json.hpp>

#include "core/json_read.h"
#include "core/json_tree.h"
#include "core/json_write.h"
#include "storage/session_record.h"

namespace quorvil::summary {
namespace {

using core::JsonNode;
using storage::SessionStorageError;

core::Result<CitationPassage> read_passage(const JsonNode& node) {
  // The order matters: found[i] belongs to kKeys[i], so moving a key means moving its index below.
  static constexpr std::array<std::string_view, 4> kKeys = {"lineId", "startUtf16", "endUtf16", "quote"};
  auto found = QV_TRY(core::record_members(node, "CitationPassage", kKeys, core::UnknownMembers::Skipped));
  QV_TRY(core::require_members(found, kKeys, kKeys.size()));
  CitationPassage passage;
  passage.line_id = QV_TRY(core::node_string(*found[0]));
  passage.start_utf16 = QV_TRY(core::node_u64(*found[1]));
  passage.end_utf16 = QV_TRY(core::node_u64(*found[2]));
  passage.quote = QV_TRY(core::node_string(*found[3]));
  return passage;
}

core::Result<std::string> dump(const core::Json& value, int indent) {
  // The JSON library throws when a string is not valid UTF-8; the exception is turned into a
  // failed result here so that it does not reach callers.
  try {
    return value.dump(indent);
  } catch (const core::Json::exception& e) {
    return core::fail(e.what());
  }
}

core::Json citations_file_value(const std::vector<SummaryCitationItem>& items) {
  core::Json file = core::Json::object();
  file["items"] = summary_citations_to_json(items);
  return file;
}

}  // namespace

std::filesystem::path summary_citations_path(const storage::StorageRoot& root, std::string_view session_id) {
  return storage::session_data_dir(root, session_id) / "summary_citations.json";
}

core::Json summary_citations_to_json(const std::vector<SummaryCitationItem>& items) {
  return core::to_json_value(items);
}

core::Result<std::string> summary_citations_compact(const std::vector<SummaryCitationItem>& items) {
  // An indent of -1 selects the library's form without line breaks or spaces; 0 would still break
  // lines.
  return dump(citations_file_value(items), -1);
}

core::Result<std::string> summary_citations_indented(const std::vector<SummaryCitationItem>& items) {
  return dump(citations_file_value(items), 2);
}

core::Result<SummaryCitationItem> read_summary_citation_item(const JsonNode& node) {
  static constexpr std::array<std::string_view, 5> kKeys = {"bulletText", "lineIds", "quotes", "actionItem",
                                                            "passages"};
  auto found = QV_TRY(core::record_members(node, "SummaryCitationItem", kKeys, core::UnknownMembers::Skipped));
  // Only the first three keys are required, so the optional ones must stay at the end of the array
  // and be tested before use.
  QV_TRY(core::require_members(found, kKeys, 3));
  SummaryCitationItem item;
  item.bullet_text = QV_TRY(core::node_string(*found[0]));
  // Line ids and quotes are read independently; differing counts are not refused here.
  item.line_ids = QV_TRY(core::node_strings(*found[1]));
  item.quotes = QV_TRY(core::node_strings(*found[2]));
  if (found[3]) item.action_item = QV_TRY(core::node_bool(*found[3]));
  // A null reads like a missing key and leaves no list, while [] gives an empty list. Both states
  // survive writing, because only the missing list is omitted.
  if (found[4] && found[4]->kind != JsonNode::Kind::Null) {
    std::vector<CitationPassage> passages;
    for (const auto& element : QV_TRY(core::node_array(*found[4]))) passages.push_back(QV_TRY(read_passage(element)));
    item.passages = std::move(passages);
  }
  return item;
}

core::Result<std::vector<SummaryCitationItem>> parse_summary_citations(std::string_view text) {
  static constexpr std::array<std::string_view, 1> kKeys = {"items"};
  auto root = QV_TRY(core::parse_json_tree(text));
  auto found = QV_TRY(core::record_members(root, "SummaryCitations", kKeys, core::UnknownMembers::Skipped));
  QV_TRY(core::require_members(found, kKeys, 1));
  std::vector<SummaryCitationItem> items;
  for (const auto& element : QV_TRY(core::node_array(*found[0]))) items.push_back(QV_TRY(read_summary_citation_item(element)));
  return items;
}

storage::StorageResult<std::vector<SummaryCitationItem>> load_summary_citations(const storage::StorageRoot& root,
                                                                                 std::string_view session_id) {
  auto path = summary_citations_path(root, session_id);
  struct stat status{};
  // Only a failing stat gives the empty list. A file that is there but cannot be read or parsed is
  // an error, so that damaged citations are not taken for a meeting without any.
  if (::stat(path.c_str(), &status) != 0) return std::vector<SummaryCitationItem>{};
  auto text = storage::read_utf8_file(path);
  if (!text) return std::unexpected(text.error());
  auto items = parse_summary_citations(*text);
  if (!items) return std::unexpected(SessionStorageError::json(items.error().message));
  return std::move(*items);
}

}  // namespace quorvil::summary
