// The account's summary template catalogue, "summary-templates.json": which template is
// selected (a built-in one or a custom template's id) and the custom templates in the user's
// order. Read strictly (required keys, no key twice), written compactly in a fixed key order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/json_read.h"
#include "core/json_write.h"
#include "core/record.h"

namespace quorvil::templates {

enum class BuiltinTemplate { Editable, ByTopic };

std::string_view builtin_template_name(BuiltinTemplate which);

// A built-in template or the id of a custom one (a UUID, kept in lower-case hyphenated form).
class TemplateId {
 public:
  TemplateId() = default;
  static TemplateId builtin(BuiltinTemplate which);
  // Any text form of a UUID; none for anything else.
  static std::optional<TemplateId> custom(std::string_view uuid);

  bool is_custom() const { return !m_custom_id.empty(); }
  // Only for a built-in id.
  BuiltinTemplate builtin_template() const { return m_builtin; }
  const std::string& custom_id() const { return m_custom_id; }
  // "editable", "byTopic" or the UUID.
  std::string text() const;

  bool operator==(const TemplateId&) const = default;

 private:
  BuiltinTemplate m_builtin = BuiltinTemplate::ByTopic;
  std::string m_custom_id;
};

enum class TemplateSource { Editable, ByTopic, Blank };
constexpr auto json_variants(TemplateSource) {
  return core::variants<TemplateSource>("TemplateSource", {{TemplateSource::Editable, "editable"},
                                                           {TemplateSource::ByTopic, "byTopic"},
                                                           {TemplateSource::Blank, "blank"}});
}

// The written forms of the catalogue; its reader is parse_summary_templates.
struct CustomTemplate {
  std::string id;  // canonical UUID
  std::string name;
  TemplateSource source = TemplateSource::Blank;
  bool named_file = false;

  static constexpr auto fields() {
    return core::record<CustomTemplate>("CustomTemplate", core::field("id", &CustomTemplate::id),
                                        core::field("name", &CustomTemplate::name),
                                        core::field("source", &CustomTemplate::source),
                                        core::field("named_file", &CustomTemplate::named_file).omit_when_false());
  }
};

struct SummaryTemplates {
  TemplateId selected;
  std::vector<CustomTemplate> custom;

  static constexpr auto fields() {
    return core::record<SummaryTemplates>("SummaryTemplates", core::field("selected", &SummaryTemplates::selected),
                                          core::field("custom", &SummaryTemplates::custom));
  }

  // The custom template carrying this id; none for a built-in id or an unknown one.
  const CustomTemplate* find_custom(const TemplateId& id) const;
  // The selection as readers take it: a custom id that no template carries is "byTopic".
  TemplateId effective_selection() const;
};

// The file's form: {"selected":…,"custom":[{"id","name","source"[,"named_file":true]}]}.
core::Json summary_templates_json(const SummaryTemplates& templates);
std::string summary_templates_text(const SummaryTemplates& templates);

// Parse errors name line and column; a key given twice fails.
core::Result<SummaryTemplates> parse_summary_templates(std::string_view text);

}  // namespace quorvil::templates

namespace quorvil::core {

// "editable", "byTopic", a one-key object of those with a null value, or a UUID text.
template <>
struct JsonRead<templates::TemplateId> {
  static Result<templates::TemplateId> read(const Json& value);
};

// Its text: "editable", "byTopic" or the UUID.
template <>
struct JsonWrite<templates::TemplateId> {
  static Json write(const templates::TemplateId& id) { return id.text(); }
};

}  // namespace quorvil::core
