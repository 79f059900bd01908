// The check of one to-do turn against the agent server's own record of it: the session's
// message history is fetched (bounded in size and time) and audited for the turn's file
// edits. Whatever cannot be fetched, read or matched gives one text.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "agent/opencode_agent_service.h"
#include "agent/task_file_audit.h"
#include "core/error.h"
#include "core/runtime.h"

namespace quorvil::agent {

inline constexpr std::size_t kMaxTranscriptBytes = 8388608;  // 8 MiB
inline constexpr std::chrono::seconds kTranscriptTimeout{10};
// A turn is its prompt and a reply message for each step: it mostly fits one page of eight,
// where a page of more would also carry earlier turns, each perhaps with the megabytes of a
// file it read, to be read and then dropped.
inline constexpr int kTranscriptPageMessages = 8;

// The turn to audit: the session, the folder the turn was sent with, the user message that
// carried the prompt and the reply that ended it.
struct TaskTurn {
  std::string session_id;
  std::string directory;
  std::string user_message_id;
  std::string reply_message_id;
};

// GET <base>/session/<id>/message?directory=<folder>&limit=8, then the older pages the answer's
// X-Next-Cursor leads to (&before=<cursor>) until one holds the turn's prompt: all within
// kTranscriptTimeout, 2xx answers of at most kMaxTranscriptBytes together, parsed as JSON and
// audited. A page whose answer would pass what is left of that bound is asked again with half
// as many messages (limit=4, 2, 1), and the older pages then with that limit.
// kTaskFileOperationsUnverified on any failure.
core::Task<core::Result<TaskFileEdits>> verify_task_turn(OpencodeAgentService service, TaskTurn turn);

}  // namespace quorvil::agent
