// The summary template frozen into one meeting, "data/meeting-summary-template.json": the
// template chosen for it and the structure text prepared for the summary prompt. Written
// when a recording starts and whenever the meeting's choice changes before its summary.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/record.h"
#include "storage/storage_root.h"
#include "templates/template_catalogue.h"

namespace quorvil::templates {

inline constexpr std::string_view kMeetingTemplateFileName = "meeting-summary-template.json";

struct MeetingTemplate {
  TemplateId selected;
  // The custom template's name at the time; none for a built-in template.
  std::optional<std::string> custom_name;
  // A By topic structure (built-in, started from it, or a custom id that no longer exists).
  bool topic = false;
  // When present, the meeting's summaries follow exactly this structure.
  std::optional<std::string> structure;
  bool action_items = true;

  bool operator==(const MeetingTemplate&) const = default;

  // The written form; its reader is parse_meeting_template.
  static constexpr auto fields() {
    return core::record<MeetingTemplate>("MeetingTemplate", core::field("selected", &MeetingTemplate::selected),
                                         core::field("custom_name", &MeetingTemplate::custom_name).omit_when_none(),
                                         core::field("topic", &MeetingTemplate::topic),
                                         core::field("structure", &MeetingTemplate::structure),
                                         core::field("action_items", &MeetingTemplate::action_items));
  }
};

// {"selected":…[,"custom_name":…],"topic":…,"structure":…|null,"action_items":…}
std::string meeting_template_text(const MeetingTemplate& record);
// Strict: required keys present, no key twice; parse errors name line and column.
core::Result<MeetingTemplate> parse_meeting_template(std::string_view text);

// The record of `templates.selected`, read from the template files beside the anchor.
MeetingTemplate build_meeting_summary_template(const std::filesystem::path& anchor, const SummaryTemplates& templates);

// Replaced in one rename inside the meeting's data folder (created when missing).
core::Status save_meeting_summary_template(const storage::StorageRoot& root, std::string_view session_id,
                                           const MeetingTemplate& record);

// None when missing; a broken record is logged and taken as missing.
std::optional<MeetingTemplate> load_meeting_summary_template(const storage::StorageRoot& root,
                                                             std::string_view session_id);

// None when missing; a broken record fails with its error's text, nothing logged.
core::Result<std::optional<MeetingTemplate>> read_meeting_summary_template(const storage::StorageRoot& root,
                                                                          std::string_view session_id);

}  // namespace quorvil::templates
