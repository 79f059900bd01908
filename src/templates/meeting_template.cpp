/*
 * Turns the template selected in the settings into a record that a meeting keeps, and moves that
 * record to and from its JSON file. Building reads the template files once and stores the
 * resulting text, so later edits to those files do not reach a record already saved. Saving writes
 * through the JSON text form; reading goes through the strict parser, and the loading variant
 * turns its failures into a logged warning.
 */
#include "templates/meeting_template.h"

#include "core/json.h"
#include "core/json_read.h"
#include "core/json_strict.h"
#include "core/json_write.h"
#include "core/log.h"
#include "summary/languages.h"
#include "templates/summary_template_store.h"
#include "templates/summary_template_text.h"
#include "templates/template_files.h"

namespace quorvil::templates {
namespace {

namespace fs = std::filesystem;

// A custom template's structure when its own text is unusable.
std::optional<std::string> fallback_custom_structure(const CustomTemplate& entry) {
  // Only a template started from By topic has a substitute. For other custom templates the
  // structure stays none.
  if (entry.source == TemplateSource::ByTopic) return by_topic_structure_for_prompt(std::nullopt);
  return std::nullopt;
}

MeetingTemplate custom_meeting_template(const fs::path& anchor, const CustomTemplate& entry, const TemplateId& id) {
  // The last value is the default for action items: it stays true when the template's file cannot
  // be read.
  MeetingTemplate out{id, entry.name, entry.source == TemplateSource::ByTopic, std::nullopt, true};
  if (auto text = read_template_text(summary_template_file_path(entry, anchor))) {
    out.structure = sanitize_custom_summary_template(*text);
    if (!out.structure) out.structure = fallback_custom_structure(entry);
    // The marker is looked for in the text as read, not in the sanitized structure, so it counts
    // even when sanitizing yields nothing and the fallback is used.
    out.action_items = has_action_items_marker_line(*text);
  } else {
    out.structure = fallback_custom_structure(entry);
  }
  return out;
}

template <class T>
core::Result<T> read_meeting_field(const core::Json& value) {
  return core::read_json<T>(value);
}

fs::path meeting_template_path(const storage::StorageRoot& root, std::string_view session_id) {
  return storage::session_data_dir(root, session_id) / kMeetingTemplateFileName;
}

}  // namespace

std::string meeting_template_text(const MeetingTemplate& record) {
  return core::to_lenient_json(core::to_json_value(record));
}

core::Result<MeetingTemplate> parse_meeting_template(std::string_view text) {
  const core::Json json = QV_TRY(core::parse_json_unique_keys(text));
  if (!json.is_object()) return std::unexpected(core::invalid_type(json, "struct MeetingTemplate"));
  MeetingTemplate out;
  // Presence is noted apart from the values, since a default such as `topic` = false cannot be
  // told from one that was read. An absent `custom_name` or `structure` simply stays none, and
  // unknown keys are ignored.
  bool has_selected = false, has_topic = false, has_action_items = false;
  for (auto it = json.begin(); it != json.end(); ++it) {
    const std::string& key = it.key();
    if (key == "selected") {
      has_selected = true;
      out.selected = QV_TRY(read_meeting_field<TemplateId>(it.value()));
    } else if (key == "custom_name") {
      out.custom_name = QV_TRY(read_meeting_field<std::optional<std::string>>(it.value()));
    } else if (key == "topic") {
      has_topic = true;
      out.topic = QV_TRY(read_meeting_field<bool>(it.value()));
    } else if (key == "structure") {
      out.structure = QV_TRY(read_meeting_field<std::optional<std::string>>(it.value()));
    } else if (key == "action_items") {
      has_action_items = true;
      out.action_items = QV_TRY(read_meeting_field<bool>(it.value()));
    }
  }
  // The first missing key in this order is the one reported: {"topic":true} fails on `selected`,
  // not on `action_items`.
  if (!has_selected) return std::unexpected(core::missing_field("selected"));
  if (!has_topic) return std::unexpected(core::missing_field("topic"));
  if (!has_action_items) return std::unexpected(core::missing_field("action_items"));
  return out;
}

MeetingTemplate build_meeting_summary_template(const fs::path& anchor, const SummaryTemplates& templates) {
  const TemplateId& selected = templates.selected;
  // Custom entries are looked up first. A custom id without an entry falls past the next test as
  // well and ends at the By topic record below.
  if (const CustomTemplate* entry = templates.find_custom(selected)) return custom_meeting_template(anchor, *entry, selected);
  if (!selected.is_custom() && selected.builtin_template() == BuiltinTemplate::Editable) {
    // `topic` is false here and there is no substitute text: when the file cannot be read or
    // sanitizing rejects it, the structure stays none.
    MeetingTemplate out{selected, std::nullopt, false, std::nullopt,
                        template_has_action_items_marker(anchor, BuiltinTemplate::Editable)};
    if (auto text = read_template_text(builtin_summary_template_path(anchor, BuiltinTemplate::Editable)))
      out.structure = sanitize_custom_summary_template(*text);
    return out;
  }
  // Reached by the remaining built-in templates and by custom ids that no longer exist. The record
  // keeps the selected id as it was, but carries the By topic structure and marker.
  return MeetingTemplate{selected, std::nullopt, true, by_topic_structure_for_prompt(anchor),
                         template_has_action_items_marker(anchor, BuiltinTemplate::ByTopic)};
}

core::Status save_meeting_summary_template(const storage::StorageRoot& root, std::string_view session_id,
                                           const MeetingTemplate& record) {
  auto scoped = storage::scoped_storage_root(root);
  if (!scoped) return core::fail(scoped.error().message());
  // The id becomes a folder name in the path below, so it has to be a single plain component. The
  // check comes before the folders are created, so a refused id leaves nothing on disk.
  if (!storage::is_plain_path_component(session_id)) return core::fail("Invalid session ID");
  const fs::path folder = *scoped / std::string(session_id) / "data";
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return core::fail(error.message());
  // Mode 0600 lets only the file's owner read and write it.
  return replace_template_file(folder / kMeetingTemplateFileName, meeting_template_text(record), 0600);
}

core::Result<std::optional<MeetingTemplate>> read_meeting_summary_template(const storage::StorageRoot& root,
                                                                          std::string_view session_id) {
  if (!storage::is_plain_path_component(session_id)) return core::fail("Invalid session ID");
  // Tells an absent file, which is a normal "no record", from one that was read but is empty; the
  // latter goes on to the parser.
  bool missing = false;
  auto bytes = read_template_bytes(meeting_template_path(root, session_id), &missing);
  if (!bytes) return std::unexpected(std::move(bytes).error());
  if (missing) return std::optional<MeetingTemplate>();
  auto record = parse_meeting_template(*bytes);
  if (!record) return std::unexpected(std::move(record).error());
  return std::optional<MeetingTemplate>(std::move(*record));
}

std::optional<MeetingTemplate> load_meeting_summary_template(const storage::StorageRoot& root,
                                                             std::string_view session_id) {
  auto record = read_meeting_summary_template(root, session_id);
  if (record) return std::move(*record);
  core::log::warn("summary_template", "Could not read the meeting summary template", {{"error", record.error().message}});
  return std::nullopt;
}

}  // namespace quorvil::templates
