#include "templates/chat_prompt.h"

#include "templates/prompt_templates.h"

namespace quorvil::templates {
namespace {

// Compiled-in copies of the two chat documents, used when the prompts directory lacks them.
constexpr std::string_view kFileGuidanceDocument = R"doc(# Chat: the user's files

Placed into the chat's system prompt as {{platform_file_guidance}}. The name is kept for the
prompt set; the text speaks of the user's own computer.

````text
- When the user names paths of files or folders on their computer, you may read them with the read-only tools anywhere on disk and use them from the shell; make edits only on a copy inside the meeting's output folder, never on the original.
- Deleting any of the user's files needs the user's explicit confirmation, given by repeating the exact paths; ask for it and end your reply with "<!-- needs_user_input -->". Even then, leave the deletion to the user in their file manager: never delete the user's files with shell commands.
````
)doc";

constexpr std::string_view kSystemPromptDocument = R"doc(# Chat: system prompt

The system prompt of every chat turn. The sections are filled by the chat with what the
turn has at hand; an empty section leaves an empty line.

````text
You are {{app_name}}, an assistant that helps users get work done.

## Core Behavior
- Answer the user's message directly and concisely; ask one clarifying question only when the request cannot be carried out otherwise.
- Ground every statement about a meeting in its transcript, summary, notes or attached files; say so when the material does not cover the question.
{{platform_file_guidance}}

## File Editing Rules
- Edit files only inside the meeting's output folder, and only when the user asked for a change.
- Keep a file's format, structure and style; change only what was asked.
- After editing, name the file you changed and summarise the change in one sentence.

## Structured Output (only when needed)
- Use a fenced `todo_ops` block only when the user asks to add, change or complete to-dos.
- Otherwise answer in plain Markdown.

## todo_ops Format
```todo_ops
[{"op": "add", "description": "..."}, {"op": "complete", "id": "..."}]
```

{{artifacts_section}}
{{context_files_section}}
{{session_paths_section}}
{{meeting_history_section}}
{{skill_instructions_section}}

## User Message
{{message}}
````
)doc";

}  // namespace

std::string_view chat_file_guidance_document() { return kFileGuidanceDocument; }
std::string_view chat_system_prompt_document() { return kSystemPromptDocument; }

std::string render_chat_enriched_prompt(PromptVars vars) {
  std::string guidance = render_prompt_template_or_embedded(kChatFileGuidanceName, kFileGuidanceDocument, {});
  vars.emplace_back("platform_file_guidance", std::move(guidance));
  return render_prompt_template_or_embedded(kChatSystemPromptName, kSystemPromptDocument, vars);
}

}  // namespace quorvil::templates
