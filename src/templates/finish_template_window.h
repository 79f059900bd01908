// The window in which a finishing meeting's summary template may still be chosen: the meeting
// whose finish pipeline runs (or none) and whether its choice is still open. The pipeline
// opens it when it starts, locks the choice just before it generates the summary and clears
// it when it ends; a late choice is accepted only under the same mutex, so it is saved before
// the lock can close the choice.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "host/app_handle.h"

namespace quorvil::templates {

inline constexpr std::string_view kSummaryTemplateLockedEvent = "meeting:summary-template-locked";

struct FinishTemplateWindow {
  std::optional<std::string> meeting_id;
  bool selectable = false;

  // Whether this meeting's finish pipeline runs and still takes a choice.
  bool accepts_choice_for(std::string_view session_id) const { return meeting_id == session_id && selectable; }
};

// The record with its mutex held for as long as the guard lives.
class FinishTemplateWindowGuard {
 public:
  FinishTemplateWindowGuard();
  FinishTemplateWindow& operator*() { return *m_window; }
  FinishTemplateWindow* operator->() { return m_window; }

 private:
  std::unique_lock<std::mutex> m_lock;
  FinishTemplateWindow* m_window;
};

// The finish pipeline of `session_id` starts: its choice is open.
void open_finish_template_window(std::string_view session_id);
// The summary is about to be generated: the choice closes and the front end is told with
// "meeting:summary-template-locked" (payload the meeting id). Nothing happens without a meeting.
void lock_finish_template_window(const host::AppHandle& app);
// The finish pipeline ended.
void clear_finish_template_window();

}  // namespace quorvil::templates
