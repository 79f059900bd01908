#include "vocabulary/session_vocabulary.h"

#include <nlohmann/json.hpp>

#include "core/json_read.h"
#include "core/json_strict.h"
#include "storage/session_record.h"

namespace quorvil::vocabulary {

core::Result<std::vector<SessionTerm>> parse_session_vocabulary(std::string_view text) {
  auto value = QV_TRY(core::parse_json_unique_keys(text));
  return core::read_json<std::vector<SessionTerm>>(value);
}

storage::StorageResult<std::vector<SessionTerm>> load_session_vocabulary(const storage::StorageRoot& root,
                                                                         std::string_view session_id) {
  auto text = storage::read_utf8_file(storage::session_data_dir(root, session_id) / "vocabulary.json");
  if (!text) {
    if (text.error().is_not_found()) return std::vector<SessionTerm>{};
    return std::unexpected(text.error());
  }
  auto terms = parse_session_vocabulary(*text);
  if (!terms) return std::unexpected(storage::SessionStorageError::json(terms.error().message));
  return std::move(*terms);
}

}  // namespace quorvil::vocabulary
