"""The whole-monitor case ("whole-monitor", "whole-monitor-system") in its fixed world: the
recording UI case's speech world, a 1280 x 720 screen with a status area for the tray's
incognito icon, and the foreign fixture program, which the runner places and starts as the
acceptance harness does and whose scene it vouches for.

The case's root lies alone in a folder of its own, its parent, which holds the fixture program
at "Whole Monitor Fixture.app/Contents/MacOS/WholeMonitorFixture" and the scene proof
"fixture-owned.json". The fixture starts once the first run's report shows that the program
took the root (the program refuses a root that holds anything but its marker) and ends after
the readback, through its stop file."""

import contextlib
import hashlib
import json
import os
import pathlib
import secrets
import shutil
import subprocess
import tempfile
import time

import recording_ui_case
from recording_world import write_new_whole

WORDS = ("whole-monitor", "whole-monitor-system")
SCREEN = (1280, 720)
# The stimulus each phase of the first run plays: the one before incognito, and the passage
# spoken while incognito.
PHASES = {"whole_monitor_before_speech_ready": "before", "whole_monitor_incognito_speech_ready": "after"}
EXECUTABLE = pathlib.PurePath("Whole Monitor Fixture.app/Contents/MacOS/WholeMonitorFixture")
MANIFEST = "whole-monitor-fixture.json"
PROOF = "fixture-owned.json"
STOP = "whole-monitor-fixture-stop"
CHECKPOINT = "whole-monitor-checkpoint.json"
# What a refused fixture capture leaves in the root.
FAILURE_FILES = ("whole-monitor-raster-diagnostic.json", "whole-monitor-first-failure.json")
REJECTION_PREFIX = "whole-monitor-reference-rejection-"
LABEL_PREFIX = "org.quorvil.whole-monitor-fixture."
# The fixture publishes its manifest once the window manager made it active; the program waits
# 45 s for it, and the runner as long.
MANIFEST_WAIT = 45
# It looks for its stop file every second.
STOP_WAIT = 30
# The pointer's place: the cursor reference the case requires, its 16 x 16 image whole in the
# monitor's top-right corner.
POINTER = (SCREEN[0] - 16, 0)


class FixtureFailed(Exception):
    pass


def is_case(word):
    return word in WORDS


def desktop_options():
    return {"screen": f"{SCREEN[0]}x{SCREEN[1]}", "noreset": True, "status_area": True}


def stimuli(play, write_marker):
    return recording_ui_case.stimuli(play, write_marker, PHASES)


def case_parent(roots):
    """A private folder of its own for one case's root, the fixture program and the proof."""
    roots.mkdir(parents=True, exist_ok=True)
    parent = pathlib.Path(tempfile.mkdtemp(prefix="whole-monitor-", dir=roots))
    os.chmod(parent, 0o700)
    return parent


def sha256_file(path):
    return hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()


class Fixture:
    """The fixture program of one case: placed beside the root, the pointer parked where the
    case's cursor reference lies, started on the root's display by `start` (a first-run action),
    stopped through its stop file when the block ends."""

    def __init__(self, program, source, root, env):
        self.root = pathlib.Path(root)
        self.executable = self.root.parent / EXECUTABLE
        self.executable.parent.mkdir(parents=True)
        shutil.copyfile(program, self.executable)
        os.chmod(self.executable, 0o700)
        self.source_sha256 = sha256_file(source)
        self.env = {"PATH": "/usr/bin:/bin", "DISPLAY": env["DISPLAY"]}
        self.process = None

    def __enter__(self):
        # Parked before the program shows a window: the pointer never crosses the chat window,
        # whose preview a crossing out of it would hide.
        subprocess.run(["xdotool", "mousemove", str(POINTER[0]), str(POINTER[1])], env=self.env, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        return self

    def start(self, root, env):
        """Starts the fixture on the root, waits for the manifest and vouches for it in the
        proof."""
        self.process = subprocess.Popen([str(self.executable), "--state", str(root)], env=self.env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
        manifest = root / MANIFEST
        limit = time.monotonic() + MANIFEST_WAIT
        while not manifest.exists():
            if self.process.poll() is not None:
                said = self.process.stdout.read().decode(errors="replace").strip()
                raise FixtureFailed(f"the fixture program ended with {self.process.returncode}: {said!r}")
            if time.monotonic() > limit:
                raise FixtureFailed(f"the fixture program published no manifest in {MANIFEST_WAIT} s")
            time.sleep(0.05)
        text = manifest.read_bytes()
        proof = {"label": LABEL_PREFIX + secrets.token_hex(16), "executableSha256": sha256_file(self.executable),
                 "sourceSha256": self.source_sha256, "manifest": json.loads(text)}
        write_new_whole(root.parent / PROOF, json.dumps(proof, separators=(",", ":")).encode(), root.parent)

    def __exit__(self, *_):
        if self.process is None:
            return
        try:
            if self.process.poll() is None:
                write_new_whole(self.root / STOP, b"", self.root)
            self.process.wait(timeout=STOP_WAIT)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, 9)
            self.process.wait()
        finally:
            self.process.stdout.close()


def check_files(root, readback, expect):
    """The fixture's scene stays as it was vouched for; the first run leaves its checkpoint
    (compact, for the user alone), which the readback leaves as it was, with the readback's
    report marked as the fresh process's."""
    path = root / CHECKPOINT
    text = path.read_bytes()
    expect(text == json.dumps(json.loads(text), separators=(",", ":"), ensure_ascii=False).encode()
           and os.stat(path).st_mode & 0o777 == 0o600, f"{CHECKPOINT} {text[:400]!r}")
    proof = json.loads((root.parent / PROOF).read_bytes())
    expect(proof["manifest"] == json.loads((root / MANIFEST).read_bytes()), "the manifest changed after its proof")
    report_name = "capture-readback.json" if readback else "capture-report.json"
    report = json.loads((root / report_name).read_bytes())
    expect(report["case"] in WORDS and report["readback"] is readback, f"{report_name} {report}")
    failures = sorted(path.name for path in root.iterdir() if path.name in FAILURE_FILES or
                      path.name.startswith(REJECTION_PREFIX))
    expect(not failures, f"a passing run left its capture failures {failures}")
    if not readback:
        check_files.kept = (text, (root / "capture-report.json").read_bytes())
    else:
        expect((text, (root / "capture-report.json").read_bytes()) == check_files.kept,
               "the readback changed the checkpoint or capture-report.json")


def edited_summary_readback(root, readback_word, run, expect):
    """The meeting's summary edited after the readback, still naming Atlas: a further readback
    finds the saved meeting changed."""
    session = json.loads((root / CHECKPOINT).read_bytes())["proof"]["session"]
    summaries = [folder / session / "summary.md" for folder in (root / "sessions").iterdir()
                 if (folder / session / "summary.md").is_file()]
    expect(len(summaries) == 1, f"the summary of meeting {session!r}: {summaries}")
    data = summaries[0].read_bytes()
    expect(b"atlas" in data.lower(), f"the meeting's summary {data[:400]!r}")
    summaries[0].write_bytes(data + b"\nThe Atlas plan was edited after the meeting.\n")
    status, report, errors = run(root, readback_word, "capture-readback.json")
    phase = report.get("phase") if isinstance(report, dict) else None
    expect(status == 1 and phase == "whole_monitor_fresh_artifacts_changed",
           f"the edited summary's readback: status {status}, phase {phase!r}, error output {errors.strip()!r}")


@contextlib.contextmanager
def fixture(build, root, env):
    """The fixture of the build for the case on `root`."""
    program = pathlib.Path(build) / "whole_monitor_fixture/WholeMonitorFixture"
    source = pathlib.Path(__file__).resolve().parent.parent.parent / "whole_monitor_fixture/whole_monitor_fixture.cpp"
    with Fixture(program, source, root, env) as running:
        yield running
