// What the UI self-check counts of the product's actions while it runs: the page's stops of a
// chat turn, the undos, the meeting loads and the to-do runs, each against the stage the chat
// check waits at; in the native import check each of them is unexpected. Outside a UI
// self-check each does nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvil::sealed_case {

// The stop of the check meeting's cancel turn is counted (the check wants exactly one).
void note_stop_for_ui_check(std::string_view session_id, const std::optional<std::string>& run_id);
// Every undo is counted; the one of the chat check's meeting at its undo stage is the undo it
// waits for.
void note_undo_for_ui_check(std::string_view session_id);
// A load of the check's meeting is counted and lets its page resume.
void note_load_for_ui_check(std::string_view session_id);
// The run of the chat check's meeting at its write stage is the run it waits for.
void note_run_for_ui_check(std::string_view run_id, std::string_view session_id, std::weak_ptr<const void> lifetime);
// The recorded run ended done with every to-do it counted done.
void note_done_for_ui_check(std::string_view run_id, std::string_view session_id);

inline constexpr std::string_view kFreshReadbackRefusal = "Fresh standalone readback cannot execute business actions";

// While a fresh readback runs, the refusal of a business action, with the attempt recorded.
std::optional<std::string> refuse_during_fresh_readback();
// The readback process reopens only what its first process stored.
bool in_ui_check_readback();
// The recording UI check's modes, 5 and 7, as the UI check state carries them.
bool recording_ui_check_mode();

}  // namespace quorvil::sealed_case
