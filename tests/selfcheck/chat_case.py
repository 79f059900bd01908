"""The chat check of the UI self-check as a user runs it, in the case's fixed world: the fake
model scripted for the check's five prompts and its to-do run, the ready answer held after its
first 40 characters until the driver reported the partial answer it saw, and what the first
run and its readback leave in the root.
"""

import contextlib
import json
import pathlib
import threading
import time

from feature_case import model_call, script_task_profile

READY = " ".join(f"QUORVILUIREADY{n:03}" for n in range(1, 101))
CANCEL = " ".join(f"QUORVILUICANCEL{n:03}" for n in range(1, 1001))
RECOVERED = "QUORVILUIRECOVERED42"
ORIGINAL = b"QUORVILUIORIGINAL42"
EDITED = "QUORVILUIEDITED42"
ATTACHMENT = "UI attachment \u9884\u7b97.txt"
# The held answers' names at the fake model.
READY_PAUSE = "ui-ready"
CANCEL_PAUSE = "ui-cancel"
# The working copy the program hands the agent, and the plan's block, as the request names them.
WORKING_COPY = {"from_request": r"/\S*/output/UI attachment \u9884\u7b97\.txt"}
PLAN_BLOCK = {"from_request": r"```todo_ops\n[^\n]*\n```"}
CHECKPOINT_KEYS = ["sessionId", "account", "pid", "output", "backup", "report"]
REPORT_KEYS = [
    "passed", "phase", "releaseBuild", "privateWebview", "isolatedState", "authRestored", "sidecarOwned",
    "guardInstalledMatches", "uiMounted", "chatCommand", "chatStreamed", "chatFinalMatches", "stopCommand",
    "cancellationDrained", "chatRecovered", "attachmentHandled", "attachmentPersisted", "attachedRead", "planPersisted",
    "noWriteBeforeApproval", "approveCommand", "executionCompleted", "outputMatches", "originalsIntact",
    "backupsIntact", "recordsMatch", "undoCommand", "undoRestored", "reloadCommand", "reloadMatches",
    "domEvidenceMatches", "sidecarStopped", "freshProcessReadback", "readTools", "mutationTools", "unexpectedTools",
]
COUNTS = ("readTools", "mutationTools", "unexpectedTools")
PROGRESS_KEYS = ["phase", "snapshot", "step", "sendCommands", "abortCommands", "turnPresent", "tokens", "finals", "errors",
                 "pending", "finalMatches"]
SNAPSHOT_KEYS = ["stopVisible", "sendEnabled", "composerReady", "userPresent", "assistantPresent", "partialPrefix",
                 "partialObserved", "finalPresent", "userCount", "currentAssistantCount", "currentTextLength"]


class ChatFailed(Exception):
    pass


def expect(condition, what):
    if not condition:
        raise ChatFailed(what)


# The answers of the failing runs: the ready text in one piece, the cancel text not held, a plan
# of another to-do, and a plan without a block.
WHOLE_READY = {"contains": "Return exactly this single paragraph", "text": READY, "whole": True}
WHOLE_CANCEL = {"contains": "Copy every label literally", "text": CANCEL, "whole": True}
OTHER_PLAN = ('```todo_ops\n[{"description":"Rewrite the attached file.","group":"F1","op":"add",'
              '"taskType":"general"}]\n```')
NO_PLAN = "There is nothing to plan."


def script_model(ready=None, cancel=None, plan=PLAN_BLOCK):
    """The model as it was at its start, then the answers by the prompts' words: the ready text
    paused after 40 characters (or `ready`), the cancel text held mid-stream (or `cancel`), the
    recovery text, the read of the working copy and its text, the plan echoing the prompt's block
    (or `plan`), and the to-do run's read and write."""
    model_call("/__peer/reset", {})
    script_task_profile()
    model_call("/__peer/replies", [
        ready or {"contains": "Return exactly this single paragraph", "text": READY[:40], "pause": READY_PAUSE,
                  "rest": READY[40:]},
        cancel or {"contains": "Copy every label literally", "text": CANCEL[:200], "pause": CANCEL_PAUSE,
                   "rest": CANCEL[200:]},
        {"contains": "This is a new turn after cancellation", "text": RECOVERED},
        {"contains": "using the read tool against its supplied in-session working-copy path",
         "text": ORIGINAL.decode(), "tools": [{"name": "read", "arguments": {"filePath": WORKING_COPY}}]},
        {"contains": "Create exactly one pending to-do", "text": plan},
        {"contains": f"replace its complete contents with {EDITED}", "text": "Done.", "tools": [
            {"name": "read", "arguments": {"filePath": WORKING_COPY}},
            {"name": "write", "arguments": {"filePath": WORKING_COPY, "content": EDITED}},
        ]},
    ])


def progress_says(root, key):
    try:
        return json.loads((root / "ui-progress.json").read_bytes())["snapshot"].get(key)
    except (OSError, ValueError, KeyError, AttributeError):
        return None


def release_held():
    for name in (READY_PAUSE, CANCEL_PAUSE):
        model_call(f"/__peer/release/{name}", {})


@contextlib.contextmanager
def ready_released(root):
    """Lets the ready answer go once the progress file says the driver saw its partial prefix;
    the held answers all go when the block ends."""
    ended = threading.Event()

    def watch():
        # The progress file is replaced whole: read until it says so or the run ended.
        while not ended.is_set() and progress_says(root, "partialObserved") is not True:
            time.sleep(0.02)
        model_call(f"/__peer/release/{READY_PAUSE}", {})

    watcher = threading.Thread(target=watch)
    watcher.start()
    try:
        yield
    finally:
        ended.set()
        watcher.join()
        release_held()


def read_json(path):
    return json.loads(pathlib.Path(path).read_bytes())


def passed_report():
    """The report of a first run that passed, with the tool counts of one read turn and one
    to-do run."""
    report = dict.fromkeys(REPORT_KEYS, True)
    report.update(phase="complete", freshProcessReadback=False, readTools=2, mutationTools=1, unexpectedTools=0)
    return report


def check_first_run(root, report):
    """A passed report with every flag, the tool counts of one read turn and one to-do run, and
    the checkpoint naming the undone working copy and its backup in the meeting's folder."""
    flags = {key: value for key, value in report.items() if isinstance(value, bool)}
    expected = {key: value for key, value in passed_report().items() if isinstance(value, bool)}
    expect(list(report) == REPORT_KEYS and flags == expected and report["phase"] == "complete", f"report {report}")
    expect(report["readTools"] >= 2 and report["mutationTools"] == 1 and report["unexpectedTools"] == 0,
           f"tool counts {[report[key] for key in COUNTS]}")
    checkpoint = read_json(root / "ui-checkpoint.json")
    expect(list(checkpoint) == CHECKPOINT_KEYS and checkpoint["report"] == report, f"checkpoint {checkpoint}")
    output, backup = pathlib.Path(checkpoint["output"]), pathlib.Path(checkpoint["backup"])
    meeting = output.parent.parent
    expect(output.parent.name == "output" and meeting.name == checkpoint["sessionId"], f"working copy {output}")
    expect(backup == meeting / "backup" / ATTACHMENT, f"backup {backup}")
    for path in (output, backup, root / "inputs" / ATTACHMENT):
        expect(path.read_bytes() == ORIGINAL, f"{path} holds {path.read_bytes()!r}")
    progress = read_json(root / "ui-progress.json")
    expect(list(progress) == PROGRESS_KEYS and list(progress["snapshot"]) == SNAPSHOT_KEYS, f"progress {progress}")


def check_readback(root, report, checkpoint):
    """A passed readback of a fresh process that ran no tool and left the checkpoint as it was."""
    expect(report["passed"] is True and report["phase"] == "complete" and report["freshProcessReadback"] is True,
           f"readback {report}")
    expect(all(report[key] == 0 for key in COUNTS), f"readback tool counts {[report[key] for key in COUNTS]}")
    expect((root / "ui-checkpoint.json").read_bytes() == checkpoint, "the readback rewrote the checkpoint")
