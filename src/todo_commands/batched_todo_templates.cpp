#include "todo_commands/execute_todo_templates.h"

namespace quorvil::todo_commands {

// Copies of the documents of a turn over several to-dos on one file, used when a document in
// the prompts folder is missing or unusable. A test keeps them equal to the files.

const PromptSection kBatchTaskSection{"session-execute-batched-todos-task-section.md", R"qv(# Batched to-do execution: the tasks on one file

````text
## Your Tasks
There are {{todo_count}} tasks, all on this one target file:
{{target_file}}

{{todo_list_with_ids}}

First repeat this list back, one line per task, so that it is clear you work through every one.
Write every user-facing text in the language of the tasks. Work through all tasks in order.

For each task emit exactly one progress marker as soon as it is done, inside a message that
also carries your next tool call:

```todo_progress
{"id": "<todo_id>", "status": "completed", "summary": "<one sentence of what you did>"}
```

When a task cannot be done, say so truthfully:

```todo_progress
{"id": "<todo_id>", "status": "failed", "error": "<brief reason>"}
```

Never send a marker as a message of its own: such a message ends your turn.

Finish by writing every edit back into the target file itself and re-reading it to confirm it
changed. A target file that is unchanged at the end fails the whole batch.
````
)qv"};

const PromptSection kBatchPptxNotesSection{"session-execute-batched-todos-pptx-notes-section.md", R"qv(# Batched to-do execution: speaker notes of a slide deck

````text
## Presentation Notes
Handle the tasks one after the other; for each task, before you start the next one:
1. Apply the task's edit.
2. Append two lines to the notes part of every slide you changed for it, found through the
   slide's relationships file (ppt/slides/_rels/slideN.xml.rels), never by equal numbers:
   TODO: <the task>
   RESPONSE: <one sentence of the change you made>
3. Emit the task's todo_progress marker with a "summary" identical to that RESPONSE sentence.
After the last task repack the deck once and confirm that the .pptx file itself changed.
````
)qv"};

const PromptSection kBatchPipelineHint{"session-execute-batched-todos-pipeline-hint.md", R"qv(# Batched to-do execution: one pass of the skill's pipeline

```text
## Skill Pipeline
Run the skill's pre-processing step (such as unpacking the document) once at the start, before
the first task, and its post-processing step (such as packing it again) once at the end, after
the last task. Do not repeat them per task.
```
)qv"};

const PromptSection kBatchRepairPrompt{"session-execute-batched-todos-repair.md", R"qv(# Batched to-do execution: the corrective turn

````text
## The target file was never modified
{{target_file}} is byte-for-byte identical to what it was before your run.

The usual cause: the edits were applied to extracted or intermediate files, and the packaging or
write-back step that puts them into the target file never ran.

1. Inspect your earlier work first (the working files and what they already hold); do not redo
   edits that are already applied.
2. Finish the remaining tasks.
3. Run the step that writes the result back into {{target_file}}.
4. Verify that the file itself changed: re-read it, or check its size and modification time.

## Tasks with no progress marker yet
{{todo_list_with_ids}}

## Reporting
Report each task with one todo_progress marker as before, each in the same message as your next
tool call, never on its own. If the file genuinely cannot be written, report the tasks as
"failed" with the reason: a truthful failure is better than a false success.
````
)qv"};

}  // namespace quorvil::todo_commands
