// Whether a chat message is the user's go-ahead to run the meeting's pending to-dos, and the
// agent_action block by which the agent asks the application for an action it must not take
// itself. Both readers are pure and linear in their input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvil::chat {

// The message exactly as typed. A question or a quotation is never an approval.
bool is_approval_phrase(std::string_view message);

// The canonical action name ("approve_and_execute", "generate_summary",
// "export_summary_docx", "export_transcript_docx") when the whole reply is one readable
// agent_action block; none otherwise.
std::optional<std::string> parse_agent_action(std::string_view reply);

enum class ExportKind { None, Summary, Transcript };
ExportKind export_kind(std::string_view action);

}  // namespace quorvil::chat
