/*
 * Reads and changes the template kept for one meeting. A change takes a snapshot from the
 * account's catalogue and saves it with the meeting, so the meeting has a record of its own.
 * Before that, the setter decides whether a choice is still open: with the transition lock in hand
 * it asks the session manager, without it the finish window.
 */
#include "template_commands/recording_template_commands.h"

#include "host/transition_lock.h"
#include "sessions/session_manager.h"
#include "storage/session_record.h"
#include "templates/account_template_store.h"
#include "templates/finish_template_window.h"
#include "templates/summary_template_store.h"

namespace quorvil::template_commands {
namespace {

using namespace templates;

bool is_capturing(storage::SessionState state) {
  return state == storage::SessionState::Recording || state == storage::SessionState::Paused;
}

}  // namespace

core::Result<MeetingTemplate> snapshot_meeting_template(const TemplateId& id) {
  std::lock_guard lock(summary_template_lock());
  auto opened = QV_TRY(open_account_template_catalogue());
  SummaryTemplates templates = QV_TRY(std::move(opened.templates));
  if (id.is_custom() && !templates.find_custom(id)) return core::fail("Summary template does not exist");
  // The id reaches the builder through `selected`, so it is set in this local copy, which is not
  // saved.
  templates.selected = id;
  return build_meeting_summary_template(opened.anchor, templates);
}

core::Status set_meeting_summary_template(const storage::StorageRoot& root, const std::string& session_id,
                                          const TemplateId& id) {
  const MeetingTemplate record = QV_TRY(snapshot_meeting_template(id));
  return save_meeting_summary_template(root, session_id, record);
}

core::Task<core::Result<core::Json>> get_recording_summary_templates(host::AppHandle, std::string session_id) {
  const storage::StorageRoot root = storage::resolve_sessions_root();
  FinishTemplateWindowGuard window;
  auto metadata = storage::load_session_metadata(root, session_id);
  if (!metadata) co_return core::fail(metadata.error().message());
  // For the meeting in the finish window the window alone decides, whatever the stored state says;
  // for other meetings the state must be recording or paused.
  const bool can_select =
      window->meeting_id == session_id ? window->selectable : is_capturing(metadata->state);
  const auto templates = QV_CO_TRY(load_account_summary_templates());
  const auto record = QV_CO_TRY(read_meeting_summary_template(root, session_id));

  core::Json answer = core::Json::object();
  // The meeting's own record goes before the account's current selection, which stands in only
  // while there is no record.
  answer["selected"] = (record ? record->selected : templates.selected).text();
  answer["custom"] = summary_templates_json(templates)["custom"];
  answer["canSelectBeforeSummary"] = can_select;
  // Taken from the record, so the name does not depend on the catalogue still listing that
  // template.
  if (record && record->custom_name) answer["selectedName"] = *record->custom_name;
  co_return answer;
}

core::Task<core::Status> set_recording_summary_template(host::AppHandle app, std::string session_id, TemplateId id) {
  const storage::StorageRoot root = storage::resolve_sessions_root();
  // Does not wait. When the lock is taken, the choice is accepted only if the finish window allows
  // it for this meeting; otherwise the lock stays held through the check of the live session and
  // the save.
  auto transition = host::recording_transition_lock().try_acquire();
  if (!transition) {
    FinishTemplateWindowGuard window;
    if (!window->accepts_choice_for(session_id)) co_return core::fail("The meeting summary template is locked");
    co_return set_meeting_summary_template(root, session_id, id);
  }
  auto manager_state = app.states ? app.states->try_state<sessions::SessionManagerState>() : nullptr;
  if (!manager_state) co_return core::fail("The recording is no longer active");
  auto session = co_await manager_state->manager->fetch_session();
  if (!session) co_return core::fail(session.error().message());
  // The manager's current session may be a different meeting, so the id is compared as well as the
  // state.
  if (session->id != session_id || !is_capturing(session->state)) co_return core::fail("The recording is no longer active");
  co_return set_meeting_summary_template(root, session_id, id);
}

}  // namespace quorvil::template_commands
