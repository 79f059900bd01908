#include "todo_commands/execute_todo_templates.h"

namespace quorvil::todo_commands {

// Copies of the documents in the prompts folder, used when a document there is missing or
// unusable. A test keeps them equal to the files.

const PromptSection kMeetingContextSection{"session-execute-todo-meeting-context-section.md", R"qv(# To-do execution: the meeting's summary

The summary of the meeting the to-do came from.

```text
## Meeting Context
{{meeting_summary}}
```
)qv"};

const PromptSection kAllTasksSection{"session-execute-todo-all-tasks-section.md", R"qv(# To-do execution: every to-do of the meeting

One line per to-do with its marker: → the one being executed, ○ pending, ⧖ executing,
✓ completed, ✗ failed, − skipped.

```text
## All Tasks
{{todo_list_with_status_markers}}
```
)qv"};

const PromptSection kSessionPathsSection{"session-execute-todo-session-paths-section.md", R"qv(# To-do execution: where the meeting's files lie

```text
## Session Paths
- session_dir: {{session_dir}}
- backup_dir: {{backup_dir}}
- output_dir: {{output_dir}}
```
)qv"};

const PromptSection kFileOperationRulesSection{"session-execute-todo-file-operation-rules-section.md", R"qv(# To-do execution: how the agent treats files

````text
## File Operation Rules
- Edit each target file in place, at the path given under "Target files".
- Save a newly created file directly in output_dir, under a short name derived from its content.
- Do not create backups of your own: a backup of every target file already exists in backup_dir.
- Keep intermediate files (scripts, extracted text, converted copies) under <session_dir>/data/;
  preview images of a slide deck go in <session_dir>/data/<source_stem>_slides_png. output_dir
  holds final documents only.
- End your answer with a fenced block that lists every file you changed or created:

```files_modified
[{"path": "<absolute path>", "backupPath": "<backup path, empty for a new file>", "summary": "<what changed>"}]
```
````
)qv"};

const PromptSection kPptxNotesSection{"session-execute-todo-pptx-notes-section.md", R"qv(# To-do execution: speaker notes of a slide deck

```text
## Presentation Notes
For every slide you change, append a notes block of two lines to that slide's notes part:
TODO: {{todo_for_notes}}
RESPONSE: <the change you made>
Find the notes part through the slide's relationships file (ppt/slides/_rels/slideN.xml.rels),
never by equal numbers. Write the notes in the language of the to-do.
```
)qv"};

const PromptSection kTaskSectionWithTargets{"session-execute-todo-task-section-with-targets.md", R"qv(# To-do execution: the task with its target files

```text
## Your Task
{{todo_description}}

Target files:
{{target_file_bullets}}

Write every user-facing text in the language of the task.
```
)qv"};

const PromptSection kTaskSectionNoTargets{"session-execute-todo-task-section-no-targets.md", R"qv(# To-do execution: the task without target files

```text
## Your Task
{{todo_description}}

Write every user-facing text in the language of the task.
```
)qv"};

const PromptSection kComposite{"session-execute-todo-composite.md", R"qv(# To-do execution: the whole prompt

The sections above, joined by horizontal rules.

```text
You are carrying out one to-do of a meeting on the user's files.

{{sections_joined}}
```
)qv"};

}  // namespace quorvil::todo_commands
