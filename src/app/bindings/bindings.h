// The rows of each area of the command index, one file per area in this folder. The
// area files are where later subsystems bind their handlers (see commands/command_binding.h).
#pragma once

#include <span>

#include "commands/command_binding.h"

namespace quorvil::app::bindings {

std::span<const commands::CommandBinding> self_check_rows();  // In-app acceptance check
std::span<const commands::CommandBinding> calendar_rows();  // Session calendar window and calendar connections
std::span<const commands::CommandBinding> sharing_rows();  // Sharing
std::span<const commands::CommandBinding> speakers_rows();  // Speaker names and summary notes
std::span<const commands::CommandBinding> structured_summaries_rows();  // Structured summaries
std::span<const commands::CommandBinding> recording_visual_controls_rows();  // Recording visual controls
std::span<const commands::CommandBinding> visual_context_rows();  // Visual context
std::span<const commands::CommandBinding> windows_rows();  // Windows, widget, chatbot, incognito, tray and context menu
std::span<const commands::CommandBinding> recording_rows();  // Recording
std::span<const commands::CommandBinding> application_exit_rows();  // Application exit
std::span<const commands::CommandBinding> language_and_auth_routing_rows();  // Language and authentication routing
std::span<const commands::CommandBinding> account_rows();  // Account, credits, subscription and issue reports
std::span<const commands::CommandBinding> speech_and_agent_settings_rows();  // Speech settings and agent configuration
std::span<const commands::CommandBinding> utility_windows_rows();  // Utility windows
std::span<const commands::CommandBinding> console_relay_rows();  // Front-end console relay and diagnostics
std::span<const commands::CommandBinding> files_rows();  // Files, clipboard and images
std::span<const commands::CommandBinding> test_hooks_rows();  // Test hooks
std::span<const commands::CommandBinding> permissions_and_installation_rows();  // Capture permissions, login item and installation
std::span<const commands::CommandBinding> meeting_detection_rows();  // Meeting detection, meeting notes and inactivity
std::span<const commands::CommandBinding> sessions_rows();  // Sessions
std::span<const commands::CommandBinding> todos_rows();  // To-dos, hand-off and agent runs
std::span<const commands::CommandBinding> context_and_transcript_rows();  // Context files, corrections and transcript
std::span<const commands::CommandBinding> chat_rows();  // Edited files, chat, notes and topics
std::span<const commands::CommandBinding> settings_rows();  // Settings
std::span<const commands::CommandBinding> memory_rows();  // Vocabulary memory
std::span<const commands::CommandBinding> summary_templates_rows();  // Summary templates
std::span<const commands::CommandBinding> tools_rows();  // Tool registry, runtime check and voice
std::span<const commands::CommandBinding> artifacts_rows();  // Artifacts, pipeline entry points and office runtime

// Every area's rows, in the order of the index.
std::span<const std::span<const commands::CommandBinding>> all_areas();

}  // namespace quorvil::app::bindings
