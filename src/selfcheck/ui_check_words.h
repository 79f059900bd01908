// The words a UI self-check is started with (the capture cases by the index the capture
// harness knows them by, each also as "-readback") and the fixed texts of its chat stage: the
// cancel text and the planned edit.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"

namespace quorvil::selfcheck {

enum class UiCheckCase {
  RecordingSystem,
  RecordingMicrophone,
  RecordingMix,
  CaptureVisual,
  CaptureSession,
  RecordingUi,
  WholeMonitor,
  RecordingUiSystem,
  WholeMonitorSystem,
  SessionWorkflows,
  RecordingSoak,
  RecordingSoakSystem,
  RecordingSoakLong,
  RecordingInterruption,
  SettingsRecovery,
};

// Indexed by the case's number.
inline constexpr std::array<std::string_view, 15> kUiCheckCaseNames = {
    "recording-system",   "recording-microphone", "recording-mix",          "capture-visual",
    "capture-session",    "recording-ui",         "whole-monitor",          "recording-ui-system",
    "whole-monitor-system", "session-workflows",  "recording-soak",         "recording-soak-system",
    "recording-soak-long", "recording-interruption", "settings-recovery"};

// The chat stage's attachment holds the original word; the planned edit writes the edited one.
inline constexpr std::string_view kUiOriginalContent = "QUORVILUIORIGINAL42";
inline constexpr std::string_view kUiEditedContent = "QUORVILUIEDITED42";
inline constexpr std::string_view kUiCancelWord = "QUORVILUICANCEL";
inline constexpr std::size_t kUiCancelTokens = 1000;

std::string_view ui_check_case_name(UiCheckCase which);

// The case of a number the check state keeps; none for a number outside 0 to 14.
std::optional<UiCheckCase> ui_check_case_of(std::optional<int> number);

// A case name, or a case name followed by "-readback": (readback, case); anything else none.
std::optional<std::pair<bool, UiCheckCase>> parse_ui_check_case(std::string_view word);

// The cancel word followed by 001 ... 1000 (at least three digits), joined by single blanks.
std::string build_ui_cancel_text();

// The edit instruction of the planned to-do.
std::string ui_edit_instruction();

// A "todo_ops" fenced block holding the one compact, key-sorted "add" of the planned edit;
// "fixed_plan_serialization_failed" when it cannot be written.
core::Result<std::string> build_ui_plan_block();

}  // namespace quorvil::selfcheck
