"""The native import case ("native-import") in its world, the runner playing the person at the
desktop: it answers the file chooser from the keyboard (the Word document from the inputs'
folder; the second chooser cancelled; then all five of that folder) and drags the documents from a
small program of its own that offers them as "text/uri-list" (three on the chat window, the
notes on the widget). Each action waits for the report to ask for it and then for its count,
never for a time. The model answers the fixed prompt with the acknowledgement and no tool.
"""

import json
import pathlib
import queue
import subprocess
import threading
import time

from feature_case import model_call, script_task_profile

WORD = "native-import"
READBACK_WORD = "native-import-readback"
REPORT = "native-import-report.json"
READBACK = "native-import-readback.json"
CHECKPOINT = "native-import-checkpoint.json"
ACK = "QUORVILIMPORTACK42"
INPUTS = ["Picker document \u9884\u7b97.docx", "Drop workbook \u9884\u7b97.xlsx", "Drop slides \u9884\u7b97.pptx",
          "Drop reference \u9884\u7b97.pdf", "Drop notes \u9884\u7b97.txt"]
FLAGS = [
    "releaseBuild", "isolatedState", "privateWebview", "authRestored", "uiMounted", "pickerSelected",
    "pickerCancelled", "pickerMultiselect", "nativeChatDrop", "nativeWidgetDrop", "duplicatesIgnored",
    "pendingCardsMatch", "sendCommand", "sentAttachmentsMatch", "historyMatches", "parserContained",
    "parserStructureMatches", "originalsIntact", "reloadCommand", "reloadMatches", "freshProcessReadback",
    "sidecarStopped"]
COUNTS = ["pickerCalls", "chatDrops", "widgetDrops", "modelCommands", "toolCalls", "parserFormats",
          "unexpectedEvents"]
CHECKPOINT_KEYS = ["sessionId", "account", "pid", "report"]
CHOOSER = "^Select files$"
CHAT_WINDOW = "^Quorvil Chat$"
WIDGET_WINDOW = "^Quorvil$"


class Desktop:
    """What the runner does at the case's desktop: keys, the pointer and the drag program."""

    def __init__(self, env, drag_program):
        self.env = {"DISPLAY": env["DISPLAY"], "PATH": "/usr/bin:/bin"}
        self.drag_program = drag_program

    def xdotool(self, *args):
        done = subprocess.run(["xdotool", *args], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
        return done.returncode, done.stdout.decode()

    def move_pointer(self, x, y):
        """The pointer moved to (x, y), as the mouse does. Not with xdotool's --sync: it waits
        for the pointer to leave where it was, and stalls for 15 s when it rests at (x, y)."""
        self.xdotool("mousemove", str(x), str(y))
        _, out = self.xdotool("getmouselocation", "--shell")
        values = dict(line.split("=", 1) for line in out.split())
        if (int(values.get("X", -1)), int(values.get("Y", -1))) != (x, y):
            raise RunEnded(f"the pointer did not reach {x},{y}")

    def windows(self, name):
        """The shown windows named `name`, without the program's hidden one-pixel windows of
        the same name."""
        status, out = self.xdotool("search", "--onlyvisible", "--name", name)
        return [window for window in (out.split() if status == 0 else []) if self.width(window) > 1]

    def width(self, window):
        """0 for a window gone since it was found."""
        try:
            return self.geometry(window)[2]
        except (KeyError, ValueError):
            return 0

    def geometry(self, window):
        _, out = self.xdotool("getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def centre(self, window):
        x, y, width, height = self.geometry(window)
        return x + width // 2, y + height // 2

    def picture(self, window):
        """The window's pixels as rows of RGB bytes with its width and height; no rows when the
        window went while it was taken."""
        _, _, width, height = self.geometry(window)
        done = subprocess.run(["import", "-window", window, "-depth", "8", "rgb:-"], env=self.env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if len(done.stdout) != width * height * 3:
            return [], width, height
        return [done.stdout[row * width * 3:(row + 1) * width * 3] for row in range(height)], width, height

    def selected_rows(self, window):
        """The bands of the window's pixel rows drawn in the selection's blue across most of it,
        as (first, last) rows: the file list's selected files, one band for files next to each
        other; the focused location entry's outline, a line or two, is none."""
        rows, width, _ = self.picture(window)
        bands = []
        for row, line in enumerate(rows):
            # Every fourth pixel; blue across 40 % of the window.
            blue = sum(1 for at in range(0, width * 3, 12)
                       if line[at + 2] > 180 and line[at] < 120 and line[at + 1] < 180)
            if blue * 4 * 10 <= width * 4:
                continue
            if bands and bands[-1][1] == row - 1:
                bands[-1][1] = row
            else:
                bands.append([row, row])
        return [tuple(band) for band in bands if band[1] - band[0] >= 9]

    def open_enabled(self, window):
        """Whether the chooser's Open button, the last one in its bottom right corner, is drawn
        enabled: its label dark, not greyed out."""
        rows, width, height = self.picture(window)
        return any(max(line[at:at + 3]) < 100 for line in rows[height - 40:height - 8]
                   for at in range((width - 90) * 3, (width - 10) * 3, 3))


def inputs_folder(root):
    return root / "native-inputs"


def script_model():
    """The model as at its start, then the acknowledgement for the fixed prompt, and nothing
    for anything else."""
    model_call("/__peer/reset", {})
    script_task_profile()
    model_call("/__peer/replies", [{"contains": f"Reply with exactly {ACK}", "text": ACK}])


def report_of(root, name=REPORT):
    """The report as it is now, {} while there is none that parses: it is replaced whole."""
    try:
        return json.loads((root / name).read_bytes())
    except (OSError, ValueError):
        return {}


class RunEnded(Exception):
    pass


def check_running(root):
    """Whether the check's process on `root` still runs (the drag program names the root too)."""
    needle = str(root).encode()
    for entry in pathlib.Path("/proc").iterdir():
        try:
            line = (entry / "cmdline").read_bytes() if entry.name.isdigit() else b""
        except OSError:
            continue
        if b"--standalone-ui-check" in line and needle in line:
            return True
    return False


def wait_for(root, phase, condition, what):
    """Waits while the report stays at `phase` (or has none yet) until `condition()` is true;
    ends when the report left the phase or the program is gone."""
    polls = 0
    while True:
        value = condition()
        if value:
            return value
        seen = report_of(root).get("phase")
        if seen not in (None, phase):
            raise RunEnded(f"the report left {phase} for {seen} while waiting for {what}")
        polls += 1
        if polls % 20 == 0 and not check_running(root):
            raise RunEnded(f"the program ended while waiting for {what}")
        time.sleep(0.05)


def counted(root, key, value):
    return lambda: report_of(root).get(key) == value


def chooser(desktop, root, phase, calls):
    """The file chooser of the program's `calls`th pick, active and ready for keys."""
    wait_for(root, phase, counted(root, "pickerCalls", calls), f"picker call {calls}")
    window = wait_for(root, phase, lambda: desktop.windows(CHOOSER)[:1], "the file chooser")[0]
    desktop.xdotool("windowactivate", "--sync", window)
    return window


def gone(desktop, window):
    return lambda: window not in desktop.windows(CHOOSER)


def open_inputs_folder(desktop, root, phase, window):
    """The inputs' folder opened from its path typed into the location entry, from the home
    folder's view (the chooser starts with the recent files, where the entry opens no folder);
    the band of the folder's first file, which the chooser selects once it shows the folder.
    The path is typed once the empty home folder shows (Open greyed out: nothing chosen), and
    Return is given only once the chooser has read a folder of the typed path (Open enabled; it
    stays so while the rest of the path comes): before, the Open button the entry's Return
    activates is still greyed out and Return does nothing. The path is plain ASCII: xdotool types
    other characters through a key it maps for each, which the program may read after the
    mapping changed again, and a character is lost."""
    desktop.xdotool("key", "alt+Home")
    desktop.xdotool("key", "ctrl+l")
    wait_for(root, phase, lambda: not desktop.open_enabled(window), "the home folder's view")
    desktop.xdotool("type", "--delay", "15", f"{inputs_folder(root)}/")
    wait_for(root, phase, lambda: desktop.open_enabled(window), "the chooser to read the folder's path")
    desktop.xdotool("key", "Return")
    return wait_for(root, phase, lambda: (lambda bands: bands[0] if len(bands) == 1 else None)(
        desktop.selected_rows(window)), "the folder's first file selected")


def pick_word_document(desktop, root):
    """The Word document, the last of the inputs' folder by name, selected with End and chosen
    with Return."""
    phase = "waiting_for_picker_select"
    window = chooser(desktop, root, phase, 1)
    first, last = open_inputs_folder(desktop, root, phase, window)
    desktop.xdotool("key", "End")
    rows = last - first + 1
    wait_for(root, phase, lambda: desktop.selected_rows(window) == [(first + 4 * rows, last + 4 * rows)],
             "the Word document selected")
    desktop.xdotool("key", "Return")
    wait_for(root, phase, gone(desktop, window), "the first chooser to close")


def cancel_chooser(desktop, root):
    phase = "waiting_for_picker_cancel"
    window = chooser(desktop, root, phase, 2)
    desktop.xdotool("key", "Escape")
    wait_for(root, phase, gone(desktop, window), "the second chooser to close")


def pick_all(desktop, root):
    """All five files of the inputs' folder selected once the first is, then chosen. The file
    list's selection is seen in the chooser's picture."""
    phase = "waiting_for_picker_multiselect"
    window = chooser(desktop, root, phase, 3)
    first, last = open_inputs_folder(desktop, root, phase, window)
    desktop.xdotool("key", "ctrl+a")
    wait_for(root, phase, lambda: desktop.selected_rows(window) == [(first, first + 5 * (last - first + 1) - 1)],
             "all five files selected")
    desktop.xdotool("key", "Return")
    wait_for(root, phase, gone(desktop, window), "the third chooser to close")


def drag(desktop, root, phase, names, target_name):
    """The documents `names` dragged from the drag program onto the window `target_name`: the
    button pressed over the program, the pointer moved until the drag began and then over the
    target until the target takes the drop, then released."""
    target = wait_for(root, phase, lambda: desktop.windows(target_name)[:1], f"the window {target_name}")[0]
    paths = [str(inputs_folder(root) / name) for name in names]
    source = subprocess.Popen([str(desktop.drag_program), *paths], env=desktop.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    lines = queue.Queue()
    reader = threading.Thread(target=lambda: [lines.put(line.decode().strip()) for line in source.stdout])
    reader.start()
    try:
        said = lambda word: wait_for(root, phase, lambda: next_line(lines) == word or None, f"the drag's {word!r}")
        said("ready")
        source_window = wait_for(root, phase, lambda: desktop.windows("^Files to drag$")[:1], "the drag window")[0]
        desktop.xdotool("windowactivate", "--sync", source_window)
        sx, sy = desktop.centre(source_window)
        tx, ty = desktop.centre(target)
        desktop.move_pointer(sx, sy)
        desktop.xdotool("mousedown", "1")
        step = [0]

        def moved_towards(x, y):
            step[0] += 1
            desktop.xdotool("mousemove", str(x + step[0] % 3), str(y))

        wait_for(root, phase, lambda: (moved_towards(sx + 10, sy), next_line(lines) == "dragging")[1] or None,
                 "the drag to begin")
        wait_for(root, phase, lambda: (moved_towards(tx, ty), next_line(lines) == "accepted")[1] or None,
                 "the target to take the drop")
        desktop.xdotool("mouseup", "1")
        result = wait_for(root, phase, lambda: ended_line(lines), "the drag's end")
        if result != "dropped":
            raise RunEnded(f"the drag onto {target_name} ended {result!r}")
    finally:
        if source.poll() is None:
            source.kill()
        source.wait()
        reader.join()


def next_line(lines):
    try:
        return lines.get_nowait()
    except queue.Empty:
        return None


def ended_line(lines):
    line = next_line(lines)
    return line if line in ("dropped", "failed") else None


def drop_on_chat(desktop, root):
    """The chat opened as a person does, with a click on the widget, the pointer first away
    from the program's windows. The pointer resting on the widget or the chat (where an earlier
    run left it) shows the chat only as a preview, which hides again once the pointer leaves
    for the drag; a click on the widget pins the chat, a preview or hidden, and the drag begins
    once it shows."""
    phase = "waiting_for_native_chat_drop"
    _, height = (int(value) for value in desktop.xdotool("getdisplaygeometry")[1].split())
    desktop.move_pointer(0, height - 1)
    wait_for(root, phase, lambda: not desktop.windows(CHAT_WINDOW), "the chat's preview to hide")
    widget = wait_for(root, phase, lambda: desktop.windows(WIDGET_WINDOW)[:1], "the widget")[0]
    x, y = desktop.centre(widget)
    desktop.move_pointer(x, y)
    desktop.xdotool("click", "1")
    drag(desktop, root, phase, INPUTS[1:4], CHAT_WINDOW)
    wait_for(root, phase, counted(root, "chatDrops", 1), "the chat drop's count")


def drop_on_widget(desktop, root):
    phase = "waiting_for_native_widget_drop"
    drag(desktop, root, phase, INPUTS[4:], WIDGET_WINDOW)
    wait_for(root, phase, counted(root, "widgetDrops", 1), "the widget drop's count")


def misplaced_notes(desktop, root):
    """The notes dropped on the chat where the widget was asked for."""
    phase = "waiting_for_native_widget_drop"
    drag(desktop, root, phase, INPUTS[4:], CHAT_WINDOW)
    wait_for(root, phase, counted(root, "unexpectedEvents", 1), "the misplaced drop's count")


def person(desktop, widget_drop=drop_on_widget):
    """What the person does at each phase of the first run, the report's phase naming it."""
    def act(action):
        def run(root, _env):
            try:
                action(desktop, root)
            except RunEnded:
                # The run's own report and status say why; the flow judges them.
                pass
        return run
    return {"waiting_for_picker_select": act(pick_word_document), "waiting_for_picker_cancel": act(cancel_chooser),
            "waiting_for_native_chat_drop": act(drop_on_chat), "waiting_for_native_widget_drop": act(widget_drop),
            "waiting_for_picker_multiselect": act(pick_all)}


def passed_first_report():
    report = {"passed": True, "phase": "complete", **dict.fromkeys(FLAGS, True), **dict.fromkeys(COUNTS, 0)}
    report.update(freshProcessReadback=False, pickerCalls=3, chatDrops=1, widgetDrops=1, modelCommands=1,
                  parserFormats=5)
    return report


def check_first_run(root, report, expect):
    expect(list(report) == ["passed", "phase", *FLAGS, *COUNTS], f"report keys {list(report)}")
    expect(report == passed_first_report(), f"first run's report {report}")
    text = (root / CHECKPOINT).read_bytes()
    checkpoint = json.loads(text)
    expect(list(checkpoint) == CHECKPOINT_KEYS and checkpoint["report"] == report, f"{CHECKPOINT} {text!r}")
    return text


def check_readback(root, report, checkpoint, expect):
    expect(report.get("passed") is True and report.get("freshProcessReadback") is True
           and all(report.get(key) == 0 for key in COUNTS), f"readback's report {report}")
    expect((root / CHECKPOINT).read_bytes() == checkpoint, "the readback rewrote the checkpoint")


def changed_input_readback(root, run, expect):
    """One byte of an input changed: the readback refuses the inputs."""
    path = inputs_folder(root) / INPUTS[4]
    data = path.read_bytes()
    path.write_bytes(bytes([data[0] ^ 0x01]) + data[1:])
    status, report, errors = run(root, READBACK_WORD, READBACK)
    phase = report.get("phase") if isinstance(report, dict) else None
    expect(status == 1 and phase == "native_fixture_validation_failed",
           f"the changed input's readback: status {status}, phase {phase!r}, error output {errors.strip()[-2000:]!r}")


def flow(root, misplaced_root, desktop_env, drag_program, run, expect):
    """The first run with the person's actions, its readback, the readback of a changed input,
    then a first run whose notes go to the chat instead of the widget."""
    script_model()
    status, report, errors = run(root, WORD, REPORT, person(Desktop(desktop_env, drag_program)))
    expect(status == 0 and isinstance(report, dict),
           f"first run: status {status}, report {report}, error output {errors.strip()[-3000:]!r}")
    checkpoint = check_first_run(root, report, expect)
    status, report, errors = run(root, READBACK_WORD, READBACK, {})
    expect(status == 0 and isinstance(report, dict),
           f"readback: status {status}, report {report}, error output {errors.strip()[-3000:]!r}")
    check_readback(root, report, checkpoint, expect)
    changed_input_readback(root, lambda *args: run(*args, {}), expect)
    script_model()
    status, report, errors = run(misplaced_root, WORD, REPORT,
                                 person(Desktop(desktop_env, drag_program), misplaced_notes))
    expect(status == 1 and isinstance(report, dict) and report.get("passed") is False
           and report.get("unexpectedEvents") == 1 and report.get("widgetDrops") == 0,
           f"the misplaced notes' run: status {status}, report {report}")
    expect(not (misplaced_root / CHECKPOINT).exists(), "the misplaced notes' run left a checkpoint")
