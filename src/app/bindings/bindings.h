// The rows of each area of the command index, one file per area in this folder. The
// area files are where later subsystems bind their handlers (see commands/command_binding.h).
#pragma once

#include <span>

#include "commands/command_binding.h"

namespace quorvil::commands::bindings {

std::span<const CommandBinding> self_check_rows();  // In-app acceptance check
std::span<const CommandBinding> calendar_rows();  // Session calendar window and calendar connections
std::span<const CommandBinding> sharing_rows();  // Sharing
std::span<const CommandBinding> speakers_rows();  // Speaker names and summary notes
std::span<const CommandBinding> structured_summaries_rows();  // Structured summaries
std::span<const CommandBinding> recording_visual_controls_rows();  // Recording visual controls
std::span<const CommandBinding> visual_context_rows();  // Visual context
std::span<const CommandBinding> windows_rows();  // Windows, widget, chatbot, incognito, tray and context menu
std::span<const CommandBinding> recording_rows();  // Recording
std::span<const CommandBinding> application_exit_rows();  // Application exit
std::span<const CommandBinding> language_and_auth_routing_rows();  // Language and authentication routing
std::span<const CommandBinding> account_rows();  // Account, credits, subscription and issue reports
std::span<const CommandBinding> speech_and_agent_settings_rows();  // Speech settings and agent configuration
std::span<const CommandBinding> utility_windows_rows();  // Utility windows
std::span<const CommandBinding> console_relay_rows();  // Front-end console relay and diagnostics
std::span<const CommandBinding> files_rows();  // Files, clipboard and images
std::span<const CommandBinding> test_hooks_rows();  // Test hooks
std::span<const CommandBinding> permissions_and_installation_rows();  // Capture permissions, login item and installation
std::span<const CommandBinding> meeting_detection_rows();  // Meeting detection, meeting notes and inactivity
std::span<const CommandBinding> sessions_rows();  // Sessions
std::span<const CommandBinding> todos_rows();  // To-dos, hand-off and agent runs
std::span<const CommandBinding> context_and_transcript_rows();  // Context files, corrections and transcript
std::span<const CommandBinding> chat_rows();  // Edited files, chat, notes and topics
std::span<const CommandBinding> settings_rows();  // Settings
std::span<const CommandBinding> memory_rows();  // Vocabulary memory
std::span<const CommandBinding> summary_templates_rows();  // Summary templates
std::span<const CommandBinding> tools_rows();  // Tool registry, runtime check and voice
std::span<const CommandBinding> artifacts_rows();  // Artifacts, pipeline entry points and office runtime

// Every area's rows, in the order of the index.
std::span<const std::span<const CommandBinding>> all_areas();

}  // namespace quorvil::commands::bindings
