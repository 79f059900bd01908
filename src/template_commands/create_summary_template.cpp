/*
 * Creates a custom template in two stages. add_template_to_store checks the name, writes the first
 * text to a file and saves the catalogue entry, all under the summary template lock.
 * create_summary_template then opens the file after that lock is released and builds the answer; a
 * failure to open it is logged and reported in the answer, not returned as an error.
 */
#include "template_commands/create_summary_template.h"

#include <cstdio>

#include "core/code_points.h"
#include "core/ids.h"
#include "platform/desktop_open/desktop_open.h"
#include "template_commands/summary_template_commands.h"
#include "templates/account_template_store.h"
#include "templates/by_topic_structure.h"
#include "templates/summary_template_store.h"
#include "templates/summary_template_text.h"
#include "templates/template_files.h"

namespace quorvil::template_commands {
namespace {

namespace fs = std::filesystem;
using namespace templates;

constexpr std::string_view kReservedClassicFileName = "quorvil (classic).md";
constexpr std::string_view kReservedTopicFileName = "quorvil (topic).md";

std::string first_template_text(TemplateSource source, const std::string& language) {
  switch (source) {
    case TemplateSource::Editable:
      return builtin_summary_starter(language);
    case TemplateSource::ByTopic:
      return localized_by_topic_starter(language);
    case TemplateSource::Blank:
      break;
  }
  return {};
}

// Compares file names, not typed names, because two different names that lead to the same file
// name would share one file. Entries whose name yields no file name are passed over.
bool name_is_taken(const SummaryTemplates& templates, const std::string& file_name) {
  if (file_name == kReservedClassicFileName || file_name == kReservedTopicFileName) return true;
  for (const CustomTemplate& entry : templates.custom)
    if (auto existing = custom_template_file_name(entry.name); existing && *existing == file_name) return true;
  return false;
}

struct CreatedTemplate {
  SummaryTemplates templates;
  fs::path file;
};

core::Result<CreatedTemplate> add_template_to_store(const std::string& typed_name, TemplateSource source,
                                                   const std::string& language) {
  // Held from reading the catalogue to saving it, so that another holder of the lock cannot take
  // the same name or change the list in between.
  std::lock_guard lock(summary_template_lock());
  auto opened = QV_TRY(open_account_template_catalogue());
  const fs::path& anchor = opened.anchor;
  const std::string name = core::trim_unicode_whitespace(typed_name);
  const auto file_name = custom_template_file_name(name);
  if (!file_name) return core::fail("summary_template_invalid_name");
  // The catalogue is a result of its own inside `opened`; it is unwrapped only here, so an invalid
  // name is answered before an unreadable catalogue.
  SummaryTemplates templates = QV_TRY(std::move(opened.templates));
  if (name_is_taken(templates, *file_name)) return core::fail("summary_template_name_exists");

  const CustomTemplate entry{core::new_uuid(), name, source, true};
  const fs::path file = summary_template_file_path(entry, anchor);
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (error) return core::fail("Failed to create template directory: " + error.message());
  // The text goes to a temporary file first: when writing fails, nothing has been put under the
  // final name.
  auto temporary = QV_TRY(TemporaryTemplateFile::create(file.parent_path()));
  if (auto written = core::write_all(temporary.fd(), first_template_text(source, language)))
    return core::fail(written.message());
  QV_TRY(persist_custom_template_file(std::move(temporary), file));

  templates.selected = *TemplateId::custom(entry.id);
  templates.custom.push_back(entry);
  // The file is already in place at this point. If the catalogue cannot be saved, the file is
  // removed again so that none is left without an entry; the error returned is that of the save,
  // not of the removal.
  if (auto saved = save_summary_templates(anchor, templates); !saved) {
    fs::remove(file, error);
    return std::unexpected(std::move(saved).error());
  }
  return CreatedTemplate{std::move(templates), file};
}

}  // namespace

core::Result<core::Json> create_summary_template(settings::SettingsState& settings, const std::string& name,
                                                 TemplateSource source) {
  const std::string language = interface_language(settings);
  const CreatedTemplate created = QV_TRY(add_template_to_store(name, source, language));
  bool editor_opened = true;
  if (auto opened = platform::open_with_default_application(created.file); !opened) {
    std::fprintf(stderr, "Failed to open the new summary template: %s\n", opened.error().message.c_str());
    editor_opened = false;
  }
  core::Json answer = core::Json::object();
  answer["templates"] = summary_templates_json(created.templates);
  answer["editorOpened"] = editor_opened;
  return answer;
}

}  // namespace quorvil::template_commands
