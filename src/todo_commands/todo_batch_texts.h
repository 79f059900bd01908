// The texts and the bookkeeping of one agent turn over several to-dos that share a file: the
// numbered list the agent works through, which progress markers count for the batch, the
// to-dos still without one, and the failure texts the to-dos and the run get.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/todo_progress.h"
#include "todos/todo_item.h"

namespace quorvil::todo_commands {

// Given to the corrective turn when every to-do of the batch already sent its marker.
inline constexpr std::string_view kEveryTaskReported =
    "(every task already reported a progress marker \u2014 only the write-back to the target file is missing)";

// One line "N. [todo_id: ID] DESCRIPTION" per to-do, counted from 1, joined by line feeds.
std::string format_todo_list_with_ids(const std::vector<todos::IpcTodoItem>& todos);

// "<file name> was not modified — the edit did not reach the file."
std::string unchanged_target_message(std::string_view target);

// A run text that is "Run cancelled" once trimmed would read as the user's cancel: it becomes
// "Agent run failed: " and the text as it was. Any other text stays.
std::string normalize_agent_run_error(std::string_view text);

// A marker's status counts as completed only when it is exactly "completed".
bool marker_completed(const agent::TodoProgressUpdate& marker);

// The markers collected for one batch, in order of arrival; only ids of the batch count.
class BatchMarkers {
 public:
  explicit BatchMarkers(const std::vector<std::string>& batch_ids);

  bool in_batch(std::string_view id) const;
  // A marker that arrived while the turn ran; false (not kept) when outside the batch.
  bool accept_streamed(agent::TodoProgressUpdate marker);
  // The markers of a final reply that count: in the batch and for an id without a marker
  // collected before this reply (two of one id in the reply both count). They are kept too.
  std::vector<agent::TodoProgressUpdate> accept_reply(const std::vector<agent::TodoProgressUpdate>& reply);

  const std::vector<agent::TodoProgressUpdate>& collected() const { return m_collected; }
  bool has_marker(std::string_view id) const;

 private:
  std::set<std::string, std::less<>> m_batch;
  std::vector<agent::TodoProgressUpdate> m_collected;
};

// The to-dos of the batch without a collected marker, in batch order.
std::vector<todos::IpcTodoItem> unreported_batch_todos(const std::vector<todos::IpcTodoItem>& batch,
                                                       const BatchMarkers& markers);

// The corrective turn's list: the unreported to-dos, or kEveryTaskReported when none is left.
std::string repair_todo_list(const std::vector<todos::IpcTodoItem>& unreported);

}  // namespace quorvil::todo_commands
