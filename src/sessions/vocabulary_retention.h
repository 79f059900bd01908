// Keeping, in the account's vocabulary memory, the original spelling of the vocabulary terms
// whose spelling a user's text edit changed, with the meeting, its section and the edited
// item as the origin. Reports nothing to its caller: its own failures end inside it.
#pragma once

#include <string_view>

#include "host/app_handle.h"
#include "memory/memory_origin.h"

namespace quorvil::sessions {

// Spelling retention is not learned from edits yet: the call records nothing.
void publish_with_vocabulary_retention(const host::AppHandle& app, std::string_view session_id,
                                       memory::MeetingSection section, std::string_view item_id,
                                       std::string_view before, std::string_view after);

}  // namespace quorvil::sessions
