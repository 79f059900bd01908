// A meeting's to-do list as the chat's to-do list artifact: a versioned record of type
// "todoList" whose meeting is the meeting, with the payload {"todos": [...], "nextTodoId": n}
// and the metadata {"source": the change's tag}. Reading it back into items, finding the
// current one, and publishing the next version.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "artifacts/artifact.h"
#include "core/json.h"
#include "host/app_handle.h"
#include "todos/todo_item.h"

namespace quorvil::todos {

// The number an id carries: "task-" then digits, else "t" then digits, fitting 64 bits.
std::optional<std::uint64_t> todo_id_number(std::string_view id);

// The items of a payload's `todos` array, in order. An element that does not read as an item
// is salvaged from its `description` (and id, task type, priority, target files, new-file
// flag) or dropped, with one line on standard output for the dropped ones. None when there is
// no `todos` array, or when it held elements and none of them gave an item.
std::optional<std::vector<IpcTodoItem>> parse_todo_list_payload(const core::Json& payload);

// Among the artifacts of the folder of type "todoList" whose meeting is the meeting: the one
// of the highest version, the one listed last among equal versions. None when none matches
// or the folder cannot be listed.
std::optional<artifacts::Artifact> find_current_todo_list_artifact(const std::filesystem::path& artifacts_dir,
                                                                   std::string_view session_id);

// The items of the current to-do list artifact; none when there is none or its payload
// gives none.
std::optional<std::vector<IpcTodoItem>> load_todo_list_artifact(const std::filesystem::path& artifacts_dir,
                                                                std::string_view session_id);

// Publishes the payload as the meeting's to-do list artifact in the signed-in account's
// artifacts folder, written by the agent with the source tag: the next version of the current
// one ("artifact:updated"), or a new artifact when there is none ("artifact:created"). An
// object payload gets `nextTodoId`, which never goes down. None, and no event, when nothing
// could be written; a failed delivery of the event is ignored.
std::optional<artifacts::Artifact> publish_todo_list_artifact(std::string_view session_id, core::Json payload,
                                                              const host::AppHandle& app, std::string_view source);
// The same over the meeting's current to-do list artifact as the caller has just found it
// (none when there is none), so that a caller that read it is not made to list and read the
// store a second time.
std::optional<artifacts::Artifact> publish_todo_list_artifact(std::string_view session_id, core::Json payload,
                                                              const host::AppHandle& app, std::string_view source,
                                                              std::optional<artifacts::Artifact> current);

}  // namespace quorvil::todos
