#include "summary/summary_citations.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "core/json_read.h"
#include "core/json_strict.h"
#include "core/json_write.h"
#include "storage/session_record.h"

namespace quorvil::summary {

using sessions::SessionStorageError;

core::Json summary_citations_to_json(const std::vector<SummaryCitationItem>& items) {
  core::Json out = core::Json::array();
  for (const auto& item : items) {
    core::Json value = core::Json::object();
    value["bulletText"] = item.bullet_text;
    value["lineIds"] = core::to_json_value(item.line_ids);
    value["quotes"] = core::to_json_value(item.quotes);
    if (item.action_item) value["actionItem"] = true;
    if (item.passages) value["passages"] = core::to_json_value(*item.passages);
    out.push_back(std::move(value));
  }
  return out;
}

sessions::StorageResult<std::vector<SummaryCitationItem>> load_summary_citations(const sessions::StorageRoot& root,
                                                                                 std::string_view session_id) {
  auto path = sessions::session_dir_path(root, session_id) / "data" / "summary_citations.json";
  struct stat status{};
  if (::stat(path.c_str(), &status) != 0) return std::vector<SummaryCitationItem>{};
  auto text = sessions::read_utf8_file(path);
  if (!text) return std::unexpected(text.error());
  auto value = core::parse_json_unique_keys(*text);
  if (!value) return std::unexpected(SessionStorageError::json(value.error().message));
  if (!value->is_object()) {
    return std::unexpected(SessionStorageError::json(core::invalid_type(*value, "struct SummaryCitations").message));
  }
  auto items = value->find("items");
  if (items == value->end()) return std::unexpected(SessionStorageError::json(core::missing_field("items").message));
  auto read = core::read_json<std::vector<SummaryCitationItem>>(*items);
  if (!read) return std::unexpected(SessionStorageError::json(read.error().message));
  return std::move(*read);
}

}  // namespace quorvil::summary
