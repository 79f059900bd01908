/*
 * Turns the catalogue's JSON text into SummaryTemplates and back. Parsing walks the objects by
 * hand, noting which keys were seen, and passes custom entries to read_custom_template and the
 * selection to JsonRead<TemplateId>. Both build UUID ids through TemplateId::custom, so ids can be
 * compared as plain strings. A selection that names no listed template still parses;
 * effective_selection settles it at reading time and leaves the stored value alone.
 */
#include "templates/template_catalogue.h"

#include "core/ids.h"
#include "core/json.h"
#include "core/json_strict.h"
#include "core/json_write.h"

namespace quorvil::templates {
namespace {

constexpr std::string_view kNoTemplateIdVariant = "data did not match any variant of untagged enum TemplateId";

// The match is exact, so "bytopic" gives none and JsonRead<TemplateId> goes on to try it as a
// UUID.
std::optional<BuiltinTemplate> builtin_from_name(std::string_view name) {
  if (name == "editable") return BuiltinTemplate::Editable;
  if (name == "byTopic") return BuiltinTemplate::ByTopic;
  return std::nullopt;
}

// The hyphenated form of a UUID written simple (32 digits), braced or as a URN.
std::string hyphenated_uuid_text(std::string_view text) {
  if (text.starts_with("urn:uuid:")) text.remove_prefix(9);
  // 38 characters are 36 of hyphenated UUID and two braces; the 36 inside then pass the next line
  // unchanged.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  // Other lengths are not refused here: canonical_uuid, called by TemplateId::custom, decides
  // about them.
  if (text.size() != 32) return std::string(text);
  std::string out(text);
  // Inserting from right to left keeps the smaller offsets valid, so 32 digits become groups of 8,
  // 4, 4, 4 and 12.
  for (std::size_t at : {20u, 16u, 12u, 8u}) out.insert(at, 1, '-');
  return out;
}

// Unknown keys are skipped and the first bad value ends the reading. `named_file` may be absent
// and then stays false.
core::Result<CustomTemplate> read_custom_template(const core::Json& value) {
  if (!value.is_object()) return std::unexpected(core::invalid_type(value, "struct CustomTemplate"));
  CustomTemplate out;
  bool has_id = false, has_name = false, has_source = false, has_named_file = false;
  for (auto it = value.begin(); it != value.end(); ++it) {
    const std::string& key = it.key();
    if (key == "id") {
      if (has_id) return std::unexpected(core::duplicate_field("id"));
      has_id = true;
      auto text = QV_TRY(core::read_json<std::string>(it.value()));
      auto id = TemplateId::custom(text);
      if (!id) return core::fail("invalid UUID \"" + text + "\" in `id`");
      // The canonical form is stored, not the text as read, because find_custom compares ids
      // character by character.
      out.id = id->custom_id();
    } else if (key == "name") {
      if (has_name) return std::unexpected(core::duplicate_field("name"));
      has_name = true;
      out.name = QV_TRY(core::read_json<std::string>(it.value()));
    } else if (key == "source") {
      if (has_source) return std::unexpected(core::duplicate_field("source"));
      has_source = true;
      out.source = QV_TRY(core::read_json<TemplateSource>(it.value()));
    } else if (key == "named_file") {
      if (has_named_file) return std::unexpected(core::duplicate_field("named_file"));
      has_named_file = true;
      out.named_file = QV_TRY(core::read_json<bool>(it.value()));
    }
  }
  // Checked only after all keys were read, so a bad value is reported before a missing key; an
  // empty object fails for `id`.
  if (!has_id) return std::unexpected(core::missing_field("id"));
  if (!has_name) return std::unexpected(core::missing_field("name"));
  if (!has_source) return std::unexpected(core::missing_field("source"));
  return out;
}

}  // namespace

// These names must stay the ones builtin_from_name accepts, or a written selection could not be
// read back.
std::string_view builtin_template_name(BuiltinTemplate which) {
  return which == BuiltinTemplate::Editable ? "editable" : "byTopic";
}

// m_custom_id stays empty, which is what makes is_custom() false.
TemplateId TemplateId::builtin(BuiltinTemplate which) {
  TemplateId id;
  id.m_builtin = which;
  return id;
}

// m_builtin keeps its default here, so the defaulted == between two custom ids depends on the UUID
// alone.
std::optional<TemplateId> TemplateId::custom(std::string_view uuid) {
  auto canonical = core::canonical_uuid(hyphenated_uuid_text(uuid));
  if (!canonical) return std::nullopt;
  TemplateId id;
  id.m_custom_id = std::move(*canonical);
  return id;
}

std::string TemplateId::text() const {
  return is_custom() ? m_custom_id : std::string(builtin_template_name(m_builtin));
}

// The pointer leads into `custom` and is good only until that vector changes. With a repeated id
// the first entry wins.
const CustomTemplate* SummaryTemplates::find_custom(const TemplateId& id) const {
  if (!id.is_custom()) return nullptr;
  for (const CustomTemplate& entry : custom)
    if (entry.id == id.custom_id()) return &entry;
  return nullptr;
}

TemplateId SummaryTemplates::effective_selection() const {
  if (selected.is_custom() && !find_custom(selected)) return TemplateId::builtin(BuiltinTemplate::ByTopic);
  return selected;
}

core::Json summary_templates_json(const SummaryTemplates& templates) { return core::to_json_value(templates); }

std::string summary_templates_text(const SummaryTemplates& templates) {
  return core::to_lenient_json(summary_templates_json(templates));
}

core::Result<SummaryTemplates> parse_summary_templates(std::string_view text) {
  const core::Json json = QV_TRY(core::parse_json_unique_keys(text));
  if (!json.is_object()) return std::unexpected(core::invalid_type(json, "struct SummaryTemplates"));
  SummaryTemplates out;
  // A default SummaryTemplates already looks complete (byTopic, no custom templates), so these
  // flags are what tells an absent key from a given one: {"selected":"byTopic"} fails for
  // `custom`.
  bool has_selected = false, has_custom = false;
  for (auto it = json.begin(); it != json.end(); ++it) {
    if (it.key() == "selected") {
      has_selected = true;
      out.selected = QV_TRY(core::read_json<TemplateId>(it.value()));
    } else if (it.key() == "custom") {
      has_custom = true;
      if (!it.value().is_array()) return std::unexpected(core::invalid_type(it.value(), "a sequence"));
      // One bad entry fails the whole catalogue; no entry is dropped silently.
      for (const core::Json& entry : it.value()) out.custom.push_back(QV_TRY(read_custom_template(entry)));
    }
  }
  if (!has_selected) return std::unexpected(core::missing_field("selected"));
  if (!has_custom) return std::unexpected(core::missing_field("custom"));
  return out;
}

}  // namespace quorvil::templates

namespace quorvil::core {

Result<templates::TemplateId> JsonRead<templates::TemplateId>::read(const Json& value) {
  using templates::TemplateId;
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    // Names are tried before UUIDs; a string that is neither falls through to the shared failure
    // at the end.
    if (auto builtin = templates::builtin_from_name(text)) return TemplateId::builtin(*builtin);
    if (auto custom = TemplateId::custom(text)) return *custom;
  } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    // {"editable":null} is read as the built-in template, while a UUID used as such a key is
    // refused.
    if (auto builtin = templates::builtin_from_name(value.begin().key())) return TemplateId::builtin(*builtin);
  }
  return fail(std::string(templates::kNoTemplateIdVariant));
}

}  // namespace quorvil::core
