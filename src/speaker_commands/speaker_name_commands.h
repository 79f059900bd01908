// The front end's reading and renaming of a meeting's speakers: "get_speaker_names" answers
// the meeting's speaker-names view; "assign_speaker_names" applies a batch of name edits,
// refreshes the active meeting's copies, offers the new names to the vocabulary memory and
// answers the new view. Both answer the view as written by write_speaker_names_view.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/json_text.h"
#include "core/error.h"
#include "core/json.h"
#include "core/runtime.h"
#include "host/app_handle.h"
#include "sessions/session_manager.h"
#include "speakers/speaker_name_edits.h"

namespace quorvil::speaker_commands {

inline constexpr std::string_view kNamingWhileBusy = "Finish recording or processing before naming speakers.";

core::Task<core::Result<commands::JsonText>> get_speaker_names(std::string session_id,
                                                               std::int64_t expected_user_id,
                                                               sessions::SessionManagerState& state);

core::Task<core::Result<commands::JsonText>> assign_speaker_names(host::AppHandle app, std::string session_id,
                                                                  std::int64_t expected_user_id,
                                                                  std::uint64_t expected_revision,
                                                                  std::vector<speakers::SpeakerNameEdit> edits,
                                                                  sessions::SessionManagerState& state);

}  // namespace quorvil::speaker_commands
