#!/usr/bin/python3
"""Runs the program's self-checks as a user would: from a copy installed outside the checkout,
in a fresh private root, each process with a cleared environment.

  run_check.py install BUILD       install BUILD into a fresh copy under the user's home
  run_check.py remove BUILD        remove that copy
  run_check.py runtime BUILD       the runtime self-check, its readback and its refusals
  run_check.py feature BUILD       the feature self-check, its readback and its refusals, in
                                   a fixed world (feature_case.py)
  run_check.py recovery-readback BUILD
                                   the interruption case's read-only child from the copy, with
                                   the build's test program as its parent, and its refusals
  run_check.py native-parser BUILD the native-import parser child from the copy on the
                                   documents the build's test program wrote, and its refusals
  run_check.py [--live] launch BUILD        the UI self-check's start: its refusals
  run_check.py [--live] case BUILD [WORD]   a UI self-check case (none or "chat": the chat
                                            check) on a fresh root: its first run, then, when
                                            it passed, its readback in a new process on the
                                            same root; the chat check also the first runs
                                            that fail (chat_case.py); the native import
                                            check with the runner as the person at the
                                            desktop (native_case.py)

The copy is <home>/.cache/quorvil-selfcheck/<digest of BUILD>/copy; the two large executables
are hard links into BUILD and the agent package, so that installing copies neither. A case's
root is kept when the case fails, and named on standard error.

Each UI self-check case runs in a fixed world of its own (fixed_services.py): its own user,
network and mount namespace, the build's product host served on loopback by the fake product
server, and a private desktop (private_desktop.py) on which the runner has signed the check in.
With --live a case runs on the user's own desktop and services instead, without namespace or
fakes.
"""

import contextlib
import hashlib
import json
import os
import pathlib
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

import chat_case
import feature_case
import fixed_services
import native_case
import recording_ui_case
import soak_case
import visual_case
import settings_case
import whole_monitor_case
import workflows_case
from recording_world import capture_heard, recording_world, write_playback_marker
from private_desktop import DesktopFailed, PrivateDesktop, kept_desktop, second_monitor, sign_in

MARKER = ".quorvil-standalone-runtime-v1"
MARKER_CONTENT = b"quorvil-disposable-standalone-runtime-v1\n"
REPORT_KEYS = [
    "passed", "phase", "releaseBuild", "resourcesContained", "parserFormats", "pythonModulesContained",
    "skillsRendered", "promptsRendered", "guardInstalledMatches", "guardFactoryLoaded", "opencodeVersionMatches",
    "opencodeListenerOwned", "opencodeSessionCreated", "opencodeStopped", "ffmpegRoundtripMatches",
    "sessionSavedAndReloaded", "freshProcessReadback",
]
SENTINEL = "QUORVILRUNTIMEDOCSENTINEL27"
UI_MARKER = ".quorvil-standalone-ui-v1"
UI_MARKER_CONTENT = b"quorvil-disposable-standalone-ui-v1\n"
UI_FOLDERS = ["artifacts", "cache", "config", "data", "home", "sessions", "tmp"]
CAPTURE_REPORT_KEYS = ["passed", "phase", "case", "readback", "releaseBuild", "isolatedState", "privateWebview",
                       "authRestored", "resourcesContained", "sidecarStopped", "result"]
UI_ATTACHMENT = "UI attachment \u9884\u7b97.txt"
# The sanitizer build's run-time reads these; the checks refuse none of them.
SANITIZER_VARIABLES = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
UBSAN_SUPPRESSIONS = pathlib.Path(__file__).resolve().parent.parent / "support/ubsan_suppressions.txt"


class CaseFailed(Exception):
    pass


def expect(condition, what):
    if not condition:
        raise CaseFailed(what)


def work_folder(build):
    home = pathlib.Path(pwd.getpwuid(os.getuid()).pw_dir)
    digest = hashlib.sha256(str(pathlib.Path(build).resolve()).encode()).hexdigest()[:16]
    return home / ".cache" / "quorvil-selfcheck" / digest


def copy_folder(build):
    return work_folder(build) / "copy"


def install(build):
    build = pathlib.Path(build).resolve()
    copy = copy_folder(build)
    if copy.exists():
        shutil.rmtree(copy)
    source = cmake_cache_value(build, "CMAKE_HOME_DIRECTORY")
    agent = pathlib.Path(source) / "agent/node_modules/opencode-linux-x64/bin/opencode"
    # The installer takes a file of the same size and time as up to date: linked first, the two
    # executables are not copied again.
    for target, origin in ((copy / "bin/quorvil", build / "quorvil"),
                           (copy / "lib/quorvil/binaries/opencode", agent.resolve())):
        target.parent.mkdir(parents=True, exist_ok=True)
        try:
            os.link(origin, target)
        except OSError:
            pass
    subprocess.run(["cmake", "--install", str(build), "--prefix", str(copy)], check=True,
                   stdout=subprocess.DEVNULL)


def cmake_cache_value(build, name):
    for line in (build / "CMakeCache.txt").read_text().splitlines():
        if line.startswith(name + ":"):
            return line.split("=", 1)[1]
    raise SystemExit(f"{name} is not in {build}/CMakeCache.txt")


def remove(build):
    shutil.rmtree(work_folder(build), ignore_errors=True)


def drag_program(build):
    """The native import case's drag program: the build's own when it built its tests, else, as
    from a Release build, one compiled from its source into the work folder with the build's
    compiler (again once the source is newer)."""
    built = build / "tests/support/programs/quorvil_file_drag_source"
    if built.exists():
        return built
    source = pathlib.Path(__file__).resolve().parent.parent / "support/programs/file_drag_source.cpp"
    program = work_folder(build) / "quorvil_file_drag_source"
    if program.exists() and program.stat().st_mtime >= source.stat().st_mtime:
        return program
    gtk = subprocess.run(["pkg-config", "--cflags", "--libs", "gtk+-3.0"], check=True, stdout=subprocess.PIPE,
                         text=True).stdout.split()
    program.parent.mkdir(parents=True, exist_ok=True)
    partial = program.with_name(program.name + ".partial")
    subprocess.run([cmake_cache_value(build, "CMAKE_CXX_COMPILER"), "-std=c++20", "-O1", "-o", str(partial), str(source),
                    *gtk], check=True)
    partial.replace(program)
    return program


def fresh_root(build):
    roots = work_folder(build) / "roots"
    roots.mkdir(parents=True, exist_ok=True)
    root = pathlib.Path(tempfile.mkdtemp(prefix="runtime-", dir=roots))
    os.chmod(root, 0o700)
    (root / MARKER).write_bytes(MARKER_CONTENT)
    return root


def cleared(program, args, env=None):
    """The command line that runs the program with nothing of this environment but the
    sanitizers' options (the undefined-behaviour checker's with the tests' suppressions unless
    given: the web views' JavaScriptCore releases its objects through the program's copy of the
    shared-pointer code, whose type check fails on them although they are sound)."""
    clean = {name: os.environ[name] for name in SANITIZER_VARIABLES if name in os.environ}
    clean.setdefault("UBSAN_OPTIONS", f"suppressions={UBSAN_SUPPRESSIONS}")
    clean.update(env or {})
    return ["env", "-i", *[f"{k}={v}" for k, v in clean.items()], str(program), *args]


def run_program(program, args, env=None):
    done = subprocess.run(cleared(program, args, env), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=600)
    lines = done.stdout.decode().splitlines()
    expect(len(lines) == 1, f"one report line, got {done.stdout!r}; error output {done.stderr.decode()!r}")
    report = json.loads(lines[0])
    return done.returncode, report


def expect_refusal(program, args, phase, env=None):
    status, report = run_program(program, args, env)
    expect(status == 1 and report["phase"] == phase and report["passed"] is False,
           f"{args} {env or ''}: expected {phase}, got {status} {report}")


def read(path):
    return pathlib.Path(path).read_bytes()


def check_runtime_files(root):
    saved = read(root / "standalone-report.json").decode()
    expect(not saved.endswith("\n") and saved.startswith("{\n  \"passed\": true,"), f"report file {saved!r}")
    expect(list(json.loads(saved)) == REPORT_KEYS, "report file keys")
    expect(json.loads(read(root / "fixture-runtime.json")) == {"contained": True, "formats": 7}, "fixture summary")
    expect(json.loads(read(root / "parser-progress.json")) == {"format": "pdf", "phase": "complete", "completed": 7},
           "parser progress")
    expect(read(root / "parser-complete") == b"7\n", "parser completion marker")
    expect(len(read(root / "owned.wav")) == 16044, "owned.wav")
    samples = b"".join((-15000 + 300 * (i % 100)).to_bytes(2, "little", signed=True) for i in range(8000))
    expect(read(root / "owned.pcm") == samples, "owned.pcm")
    expect(read(root / "guard-factory-loaded") == b"loaded\n", "guard marker")
    meeting = read(root / "session-checkpoint").decode()
    summary = root / "sessions" / meeting / "summary.md"
    expect(summary.read_text() == SENTINEL, "saved summary")
    expect(not listening_agent(root), "an agent server of the check still runs")


def listening_agent(root):
    """Whether a process still runs with the root's private home in its environment."""
    home = f"OPENCODE_TEST_HOME={root}/home".encode()
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if home in (entry / "environ").read_bytes().split(b"\0"):
                return True
        except OSError:
            continue
    return False


def runtime_case(build):
    program = copy_folder(build) / "bin/quorvil"
    root = fresh_root(build)
    try:
        status, report = run_program(program, ["--standalone-runtime-check", str(root)])
        expect(list(report) == REPORT_KEYS, f"line keys {list(report)}")
        expected = {key: True for key in REPORT_KEYS}
        expected.update(phase="complete", parserFormats=7, freshProcessReadback=False)
        expect(status == 0 and report == expected, f"check: status {status}, {report}")
        check_runtime_files(root)
        status, report = run_program(program, ["--standalone-runtime-check", str(root), "readback"])
        expect(status == 0 and report["passed"] and report["freshProcessReadback"], f"readback {status} {report}")
        expect(json.loads(read(root / "standalone-readback.json")) == report, "readback file")
        expect_refusal(program, ["--standalone-runtime-check", str(root)], "fresh_root_required")
    except CaseFailed as failed:
        print(f"runtime: {failed}; root kept in {root}", file=sys.stderr)
        return 1
    failed = killed_worker_case(build, program, root / "fixtures")
    shutil.rmtree(root)
    return failed or refusals_case(build, program)


def slow_deck(path, paragraphs):
    """The fixture deck with its one paragraph repeated: long enough to convert that the worker
    is seen at work on it."""
    with zipfile.ZipFile(path) as deck:
        parts = {item.filename: deck.read(item.filename) for item in deck.infolist()}
    slide = parts["ppt/slides/slide1.xml"].decode()
    paragraph = slide[slide.index("<a:p>"):slide.index("</a:p>") + len("</a:p>")]
    parts["ppt/slides/slide1.xml"] = slide.replace(paragraph, paragraph * paragraphs).encode()
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as deck:
        for name, data in parts.items():
            deck.writestr(name, data)


def killed_worker_case(build, program, fixtures):
    """A parser worker killed while it converts the deck leaves the deck's started record."""
    root = fresh_root(build)
    shutil.copytree(fixtures, root / "fixtures")
    slow_deck(root / "fixtures/owned.pptx", 200000)
    progress = root / "parser-progress.json"
    at_deck = b'{"format":"pptx","phase":"started","completed":5}'
    worker = subprocess.Popen(cleared(program, ["--standalone-runtime-check", str(root), "parser-worker"]),
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, start_new_session=True)
    try:
        # The record is replaced in place: read until it is the deck's or the worker ended.
        while worker.poll() is None and not (progress.exists() and progress.read_bytes() == at_deck):
            time.sleep(0.002)
        os.killpg(worker.pid, signal.SIGKILL)
        worker.wait()
        expect(progress.read_bytes() == at_deck, f"the killed worker left {progress.read_bytes()!r}")
        expect(not (root / "parser-complete").exists(), "the killed worker marked its work complete")
    except CaseFailed as failed:
        print(f"runtime killed worker: {failed}; root kept in {root}", file=sys.stderr)
        return 1
    shutil.rmtree(root)
    return 0


def refusals_case(build, program):
    root = fresh_root(build)
    try:
        expect_refusal(program, ["--standalone-runtime-check", str(root), "readback"], "prior_check_required")
        expect_refusal(program, ["--standalone-runtime-check", str(root), "verify"], "fixed_arguments_required")
        expect_refusal(program, ["--standalone-runtime-check", str(root)], "clean_runtime_environment_required",
                       {"LD_PRELOAD": ""})
        expect_refusal(pathlib.Path(build) / "quorvil", ["--standalone-runtime-check", str(root)],
                       "bundle_layout_required")
        expect(sorted(os.listdir(root)) == sorted([MARKER, "cache", "config", "data", "home", "tmp"]),
               f"the refused runs left {sorted(os.listdir(root))}")
    except CaseFailed as failed:
        print(f"runtime refusals: {failed}; root kept in {root}", file=sys.stderr)
        return 1
    shutil.rmtree(root)
    return 0


def ui_root(build, parent=None, marked=True):
    parent = parent or work_folder(build) / "roots"
    parent.mkdir(parents=True, exist_ok=True)
    root = pathlib.Path(tempfile.mkdtemp(prefix="ui-", dir=parent))
    os.chmod(root, 0o700)
    if marked:
        (root / UI_MARKER).write_bytes(UI_MARKER_CONTENT)
    return root


def key_folder(folder, base, routed, extra=""):
    """A data folder whose key file sends the agent through the product server at `base`, or
    not, followed by `extra`."""
    folder = folder / ("keys-routed" if routed else "keys-unrouted")
    (folder / "Quorvil").mkdir(parents=True)
    agent = (f"use_velterand_server = true\nserver_base_url = \"{base}\"\noverride_global_config = true\n" if routed
             else "use_velterand_server = false\n")
    local = "[opencode]\nbase_url = \"http://127.0.0.1:4096\"\nport = 4096\n"
    (folder / "Quorvil/api_keys.toml").write_text(local + agent + extra)
    return {"XDG_DATA_HOME": str(folder)}


@contextlib.contextmanager
def case_world(build, live, word=""):
    """A case's own folder and what the program is given of the desktop: the user's own with
    --live; else, in the case's fixed world, a private desktop (of the case `word`) whose Secret
    Service holds the check's sign-in, once curl and the agent server's runtime were seen to
    trust the world's product server."""
    cases = work_folder(build) / "cases"
    cases.mkdir(parents=True, exist_ok=True)
    folder = pathlib.Path(tempfile.mkdtemp(prefix="case-", dir=cases))
    try:
        if live:
            yield folder, kept_desktop()
            return
        base, world = fixed_services.world()
        fixed_services.expect_trusted(base, copy_folder(build) / "lib/quorvil/binaries/opencode")
        options = whole_monitor_case.desktop_options() if whole_monitor_case.is_case(word) else {}
        with PrivateDesktop(world / "desktop", **options) as desktop:
            sign_in(base, desktop.env["DBUS_SESSION_BUS_ADDRESS"])
            yield folder, desktop.env
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def expect_ui_refusal(program, args, code, env=None, untouched=True):
    root = pathlib.Path(args[0])
    before = sorted(os.listdir(root)) if root.is_dir() else None
    done = subprocess.run(cleared(program, ["--standalone-ui-check", *args], env), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    got = (done.returncode, done.stdout.decode(), done.stderr.decode())
    expect(got == (1, "", f"standalone-ui: {code}\n"), f"{args} {env or ''}: expected {code}, got {got}")
    if untouched:
        expect(before is None or sorted(os.listdir(root)) == before, f"{args}: the refused start wrote into the root")


def launch_ui(program, root, word, env):
    """A first run started in its own process group, its output discarded."""
    return subprocess.Popen(cleared(program, ["--standalone-ui-check", str(root), word], env),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)


def ui_refusal(program, root, args, env):
    """A start expected to end at once: its status, output and error output."""
    done = subprocess.run(cleared(program, ["--standalone-ui-check", str(root), *args], env), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def report_file_checks(root):
    """What the chat check's first report file shows from the chat window's proof on: written
    pretty and for the user alone, in a root that holds the check's folders and the attachment
    as it was made."""
    text = read(root / "ui-report.json").decode()
    expect(text.startswith('{\n  "passed": true,\n  "phase": "complete",'), f"report file {text!r}")
    expect(os.stat(root / "ui-report.json").st_mode & 0o777 == 0o600, "the report is readable by others")
    expect(read(root / "inputs" / UI_ATTACHMENT) == b"QUORVILUIORIGINAL42", "the attachment")
    names = set(os.listdir(root))
    expect(set(UI_FOLDERS) <= names and UI_MARKER in names, f"the root holds {sorted(names)}")


def import_checkpoint(account):
    """The native import check's checkpoint of a first run that passed, under `account`."""
    report = {"passed": True, "phase": "complete", **dict.fromkeys(native_case.FLAGS, True),
              **dict.fromkeys(native_case.COUNTS, 0)}
    report.update(freshProcessReadback=False, pickerCalls=3, chatDrops=1, widgetDrops=1, modelCommands=1,
                  parserFormats=5)
    return json.dumps({"sessionId": "meeting-1", "account": account, "pid": 1, "report": report})


def ui_checkpoint(report, account):
    report = dict(report, passed=True, phase="complete")
    return json.dumps({"sessionId": "meeting-1", "account": account, "pid": 1, "output": "", "backup": "",
                       "report": report})


# The first run's deadline is 1,100 s and the readback's 80 s; a capture case keeps its own.
UI_RUN_LIMIT = 1800


def case_files(word):
    """The first run's report, the readback's word and the readback's report of a case word."""
    if not word:
        return "ui-report.json", "readback", "ui-readback.json"
    if word == "native-import":
        return "native-import-report.json", "native-import-readback", "native-import-readback.json"
    return "capture-report.json", f"{word}-readback", "capture-readback.json"


def sound_env(env):
    return {"PATH": "/usr/bin:/bin", **{k: env[k] for k in ("PULSE_SERVER", "XDG_RUNTIME_DIR") if k in env}}


def capture_listening(env):
    """Whether the sound server has a recording stream, the program's capture."""
    done = subprocess.run(["pactl", "list", "short", "source-outputs"], env=sound_env(env), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return done.returncode == 0 and done.stdout.strip() != b""


def play(env, sink, sound, raw=False):
    """Plays once the program records: its stream is on the sound server and, in a fixed world,
    its audio reaches the realtime service. `raw`: 16 kHz mono signed 16-bit samples."""
    while not (capture_listening(env) and capture_heard()):
        time.sleep(0.05)
    form = ["--raw", "--format=s16le", "--rate=16000", "--channels=1"] if raw else []
    subprocess.run(["paplay", *form, "-d", sink, str(sound)], env=sound_env(env), stdin=subprocess.DEVNULL, check=True)


def play_raw(env, sink, sound):
    play(env, sink, sound, raw=True)


def play_system_passage(root, env):
    """The program's synthesised passage into the speakers' sink, then its marker."""
    play(env, "meet_sink", root / "recording-speech.aiff")
    write_playback_marker(root / "recording-playback-done.json")


def speak_human_passage(root, env):
    """The passage the program asks a person to read, spoken by espeak-ng into the microphone."""
    with tempfile.TemporaryDirectory() as folder:
        speech = pathlib.Path(folder) / "human.wav"
        # The synthesiser opens the sound server even to write a file: the world's, whose runtime
        # folder its sound client uses instead of making one in the system's temporary folder.
        subprocess.run(["espeak-ng", "-w", str(speech), "-f", str(root / "recording-microphone-speech.txt")],
                       env=sound_env(env), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
        play(env, "mic_feed", speech)


# What the runner does when a recording case's report reaches a phase, as a person would.
RECORDING_STIMULI = {"recording_system_playback_ready": play_system_passage,
                     "recording_microphone_speech_ready": speak_human_passage}


def report_says(path, key):
    """The value of `key` in the report at `path`, None while there is none that parses; the
    report is replaced whole, so it is read either before or after a rewrite."""
    try:
        return json.loads(read(path)).get(key)
    except (OSError, ValueError):
        return None


def case_stimuli(word):
    """What a case's first run is given at its phases: a recording case its passages, the
    recording UI case its stimuli, a soak its stage cues."""
    if soak_case.is_reliability(word):
        return soak_case.soak_stimuli(play_raw, word)
    if recording_ui_case.is_case(word):
        return recording_ui_case.stimuli(play, write_playback_marker)
    if whole_monitor_case.is_case(word):
        return whole_monitor_case.stimuli(play, write_playback_marker)
    return dict(RECORDING_STIMULI) if word.startswith("recording-") and not word.endswith("-readback") else {}


# The key of a stimulus given once the run's report first appears, whatever its phase: the
# program has taken the root by then.
FIRST_REPORT = object()


def ui_run(program, root, word, env, report_name, stimuli=None):
    """One process of a UI self-check until it ends: its exit status, the report it left (None
    when there is none that parses) and its error output. A recording case's first run is given
    its passages at its phases; `stimuli` adds to or replaces the case's."""
    args = ["--standalone-ui-check", str(root), *([word] if word else [])]
    stimuli = case_stimuli(word) if stimuli is None else dict(stimuli)
    limit = UI_RUN_LIMIT * 2 if word.startswith("recording-soak-long") else UI_RUN_LIMIT
    # The error output goes to a file: nobody reads a pipe while the passages play.
    with tempfile.TemporaryFile() as error_file:
        check = subprocess.Popen(cleared(program, args, env), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=error_file, start_new_session=True)
        try:
            while stimuli and check.poll() is None:
                phase = report_says(root / report_name, "phase")
                action = stimuli.pop(phase, None) or (stimuli.pop(FIRST_REPORT, None) if phase else None)
                if action:
                    action(root, env)
                time.sleep(0.05)
            check.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            pass
        finally:
            # Past the limit, or the runner itself stopped: the check's processes end with it.
            if check.poll() is None:
                os.killpg(check.pid, signal.SIGKILL)
                check.wait()
        error_file.seek(0)
        errors = error_file.read()
    try:
        report = json.loads(read(root / report_name))
    except (OSError, ValueError):
        report = None
    return check.returncode, report, errors.decode(errors="replace")


def case_flow(program, root, word, env, base=None, first_stimuli=None):
    """The first run and, once it passed, the readback in a fresh process; each must end with
    status 0 and a passed report. A recording case's files are checked after each; the
    workflows case's also on the product server at `base`. `first_stimuli` are given to the
    first run besides its case's."""
    first, readback_word, readback = case_files(word)
    for process, word_given, report_name in (("first run", word, first), ("readback", readback_word, readback)):
        stimuli = {**case_stimuli(word_given), **(first_stimuli or {})} if process == "first run" else None
        status, report, errors = ui_run(program, root, word_given, env, report_name, stimuli)
        phase = report.get("phase") if isinstance(report, dict) else None
        expect(status == 0 and isinstance(report, dict) and report.get("passed") is True,
               f"{process}: status {status}, {report_name} phase {phase!r}, error output {errors.strip()!r}")
        if soak_case.is_reliability(word):
            soak_case.check_soak_files(root, process == "readback", expect, read, word)
        elif recording_ui_case.is_case(word):
            recording_ui_case.check_files(root, process == "readback", expect)
        elif whole_monitor_case.is_case(word):
            whole_monitor_case.check_files(root, process == "readback", expect)
        elif word.startswith("recording-"):
            check_recording_files(root, word, process == "readback")
        if word == "capture-session":
            check_session_crud_files(root, process == "readback")
        if word == "capture-visual":
            visual_case.check_files(root, process == "readback", expect)
        if word == "session-workflows":
            workflows_case.check_files(root, process == "readback", base, expect)
        if word == "settings-recovery":
            settings_case.check_files(root, process == "readback", expect)
            if process == "first run":
                settings_case.edited_config_readback(
                    root, lambda *args: ui_run(program, *args[:2], env, *args[2:]), expect)
    if soak_case.is_soak(word):
        soak_case.changed_stage_readback(
            root, readback_word, lambda *args: ui_run(program, *args[:2], env, *args[2:]), expect)
    elif word == soak_case.INTERRUPTION_WORD:
        soak_case.reindented_probe_readback(
            root, readback_word, lambda *args: ui_run(program, *args[:2], env, *args[2:]), expect)
    elif word.startswith("recording-") and not recording_ui_case.is_case(word):
        changed_wav_readback(program, root, readback_word, env)
    if word == "capture-session":
        changed_survivor_readback(program, root, env)
    if word == "session-workflows":
        workflows_case.changed_summary_readback(
            root, lambda *args: ui_run(program, *args[:2], env, *args[2:]), expect)
    if whole_monitor_case.is_case(word):
        whole_monitor_case.edited_summary_readback(
            root, readback_word, lambda *args: ui_run(program, *args[:2], env, *args[2:]), expect)


RECORDING_REPORT_KEYS = [
    "passed", "phase", "sourceMatches", "settingsRestored", "untouchedDefault", "realtimeBatch", "liveBeforeFinish",
    "liveEvents", "capturedSamples", "rmsMicrounits", "systemPlaybackCompleted", "fullSpeechQuarters",
    "micContributionMatches", "systemTranscriptKeywords", "humanTranscriptKeywords", "summarySaved", "summaryKeywords",
    "wavFiles", "wavMatchesCapture", "finishSucceeded", "sessionReloaded", "persistenceMatches", "completedState",
    "freshProcessReadback", "cleanupComplete", "pauseResumeTested", "captureStarts", "finishCommands",
    "originalCaptureVerified"]
CHECKPOINT_KEYS = ["pid", "account", "session", "mode", "transcript", "summary", "wav", "report"]


def check_recording_files(root, word, readback):
    """The result file, pretty with its keys in order; the checkpoint, compact with its keys in
    order and the report as the first run left it; the capture report of the first run, which the
    readback leaves as it was."""
    result_text = read(root / "recording-result.json").decode()
    result = json.loads(result_text)
    expect(list(result) == RECORDING_REPORT_KEYS and result_text.startswith('{\n  "passed": true,')
           and not result_text.endswith("\n"), f"recording-result.json {result_text!r}")
    expect(result["freshProcessReadback"] is readback and result["originalCaptureVerified"] is readback,
           f"recording-result.json of the {'readback' if readback else 'first run'}: {result}")
    checkpoint_text = read(root / "recording-checkpoint.json").decode()
    checkpoint = json.loads(checkpoint_text)
    expect(list(checkpoint) == CHECKPOINT_KEYS and json.dumps(checkpoint, separators=(",", ":")) == checkpoint_text
           and list(checkpoint["report"]) == RECORDING_REPORT_KEYS and checkpoint["mode"] == word.split("-", 1)[1],
           f"recording-checkpoint.json {checkpoint_text!r}")
    first_report = read(root / "capture-report.json")
    if not readback:
        check_recording_files.first_report = first_report
        expect(json.loads(first_report)["result"] == result, "capture-report.json's result")
    else:
        expect(first_report == check_recording_files.first_report, "the readback changed capture-report.json")


CRUD_CHECKPOINT_KEYS = ["version", "account", "pid", "deleted", "survivor", "survivor_digest", "report"]
CRUD_REPORT_KEYS = [
    "passed", "phase", "createdTwo", "notesPersisted", "renamedUnicode", "listedBoth", "loadedRenamed",
    "deletedInactive", "deletedMissing", "survivorUnchanged", "freshProcessReadback", "createCommands", "seedWrites",
    "renameCommands", "deleteCommands", "listCommands", "loadCommands"]


def crud_meetings(root):
    return sorted(path for path in root.glob("sessions/*/*") if path.is_dir())


def check_session_crud_files(root, readback):
    """The checkpoint, pretty, for the user alone, with its keys in order and no final line feed;
    one meeting left, the survivor it names; the case's report holding the stage's report; the
    readback leaves the checkpoint and the first report as they were."""
    checkpoint_path = root / "session-crud-checkpoint.json"
    text = read(checkpoint_path).decode()
    checkpoint = json.loads(text)
    expect(list(checkpoint) == CRUD_CHECKPOINT_KEYS and list(checkpoint["report"]) == CRUD_REPORT_KEYS
           and text == json.dumps(checkpoint, indent=2, ensure_ascii=False), f"session-crud-checkpoint.json {text!r}")
    expect(os.stat(checkpoint_path).st_mode & 0o777 == 0o600, "the checkpoint is readable by others")
    meetings = crud_meetings(root)
    expect([path.name for path in meetings] == [checkpoint["survivor"]], f"the meetings left: {meetings}")
    report_name = "capture-readback.json" if readback else "capture-report.json"
    result = json.loads(read(root / report_name))["result"]
    expect(list(result) == sorted(CRUD_REPORT_KEYS) and result["freshProcessReadback"] is readback,
           f"{report_name}'s result {result}")
    kept = (text, read(root / "capture-report.json"))
    if not readback:
        check_session_crud_files.kept = kept
    else:
        expect(kept == check_session_crud_files.kept, "the readback changed the checkpoint or capture-report.json")


def changed_survivor_readback(program, root, env):
    """One byte of the survivor's note changed: a further readback finds the meeting changed."""
    notes = crud_meetings(root)[0] / "data" / "notes.json"
    data = read(notes)
    expect(b"QUORVILCRUDSURVIVOR42" in data, f"the survivor's notes {data!r}")
    notes.write_bytes(data.replace(b"QUORVILCRUDSURVIVOR42", b"QUORVILCRUDSURVIVOR43", 1))
    status, report, errors = ui_run(program, root, "capture-session-readback", env, "capture-readback.json")
    phase = report.get("phase") if isinstance(report, dict) else None
    expect(status == 1 and phase == "crud_survivor_changed",
           f"the changed survivor's readback: status {status}, phase {phase!r}, error output {errors.strip()!r}")


def changed_wav_readback(program, root, readback_word, env):
    """One byte of the meeting's audio changed: a further readback finds the meeting changed."""
    wavs = sorted(root.glob("sessions/*/*/audio/*.wav"))
    expect(wavs, "the meeting has no WAV file")
    data = bytearray(read(wavs[0]))
    data[-1] ^= 0x01
    wavs[0].write_bytes(bytes(data))
    status, report, errors = ui_run(program, root, readback_word, env, "capture-readback.json")
    phase = report.get("phase") if isinstance(report, dict) else None
    expect(status == 1 and phase == "recording_readback_changed",
           f"the changed WAV's readback: status {status}, phase {phase!r}, error output {errors.strip()!r}")


def run_failed(process, status, report, errors):
    phase = report.get("phase") if isinstance(report, dict) else None
    return f"{process}: status {status}, phase {phase!r}, error output {errors.strip()[-3000:]!r}"


def chat_flow(program, root, env, live):
    """The chat check's first run, in the fixed world with the model scripted for it, and its
    readback, each judged by what it leaves."""
    if not live:
        chat_case.script_model()
    with chat_case.ready_released(root) if not live else contextlib.nullcontext():
        status, report, errors = ui_run(program, root, "", env, "ui-report.json")
    expect(status == 0 and isinstance(report, dict), run_failed("first run", status, report, errors))
    chat_case.check_first_run(root, report)
    report_file_checks(root)
    checkpoint = read(root / "ui-checkpoint.json")
    status, report, errors = ui_run(program, root, "readback", env, "ui-readback.json")
    expect(status == 0 and isinstance(report, dict), run_failed("readback", status, report, errors))
    chat_case.check_readback(root, report, checkpoint)


# The chat check's first runs that fail, each with its phase: the ready answer not streamed, the
# cancel answer done before the stop, a planned to-do of another description, a plan turn that
# stores no to-do.
CHAT_FAILURES = (
    ("ui_chat_ready_failed", {"ready": chat_case.WHOLE_READY}),
    ("ui_cancel_ready_failed", {"cancel": chat_case.WHOLE_CANCEL}),
    ("ui_todo_description_mismatch", {"plan": chat_case.OTHER_PLAN}),
    ("ui_todo_plan_missing", {"plan": chat_case.NO_PLAN}),
)


def killed_chat_run(build, program, env):
    """A first run killed while the ready answer is held leaves a report that reads and a root
    that the next start refuses, and nothing of it running."""
    root = ui_root(build)
    chat_case.script_model()
    check = subprocess.Popen(cleared(program, ["--standalone-ui-check", str(root)], env), stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    # Unreleased, the ready answer holds the run there until it is killed.
    while check.poll() is None and chat_case.progress_says(root, "partialObserved") is not True:
        time.sleep(0.02)
    os.killpg(check.pid, signal.SIGKILL)
    check.wait()
    chat_case.release_held()
    expect(check.returncode == -signal.SIGKILL, f"the run ended with {check.returncode} before it was killed")
    expect(json.loads(read(root / "ui-report.json"))["passed"] is False, "the killed run's report")
    expect_ui_refusal(program, [str(root)], "fresh_root_required", env)
    # The agent server ends with the program that started it.
    limit = time.monotonic() + 60
    while feature_case.processes_naming(root) and time.monotonic() < limit:
        time.sleep(0.05)
    expect(not feature_case.processes_naming(root), f"processes of the killed run still run: "
           f"{feature_case.processes_naming(root)}")
    shutil.rmtree(root)


def chat_failures(build, program, env):
    for phase, script in CHAT_FAILURES:
        root = ui_root(build)
        chat_case.script_model(**script)
        with chat_case.ready_released(root):
            status, report, errors = ui_run(program, root, "", env, "ui-report.json")
        expect(status == 1 and isinstance(report, dict) and report.get("phase") == phase and not report["passed"],
               run_failed(f"the run expected to end {phase} (root {root})", status, report, errors))
        expect(not (root / "ui-checkpoint.json").exists(), f"the run that ended {phase} left a checkpoint")
        shutil.rmtree(root)


@contextlib.contextmanager
def screen_kept_on_failure(root, desktop):
    """A picture of the whole screen in the kept root when the case fails, taken before its
    desktop goes."""
    try:
        yield
    except CaseFailed as failed:
        picture = root / "failure-screen.png"
        done = subprocess.run(["import", "-window", "root", str(picture)], env={"PATH": "/usr/bin:/bin", **desktop},
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        raise CaseFailed(f"{failed} (screen: {picture if done.returncode == 0 else 'not taken'})") from failed


def case_command(build, word, live):
    build = pathlib.Path(build).resolve()
    program = copy_folder(build) / "bin/quorvil"
    whole_monitor = whole_monitor_case.is_case(word) and not live
    # The whole-monitor case's root lies alone in its parent, beside the fixture program.
    parent = whole_monitor_case.case_parent(work_folder(build) / "roots") if whole_monitor else None
    root = ui_root(build, parent)
    native = word == native_case.WORD and not live
    drag = drag_program(build) if native else None
    try:
        with case_world(build, live, word) as (folder, desktop):
            base = fixed_services.product_base(build)
            if word in ("", "chat"):
                env = dict(key_folder(folder, base, True), **desktop)
                chat_flow(program, root, env, live)
                if not live:
                    killed_chat_run(build, program, env)
                    chat_failures(build, program, env)
            elif native:
                env = dict(key_folder(folder, base, True), **desktop)
                misplaced = ui_root(build)
                with screen_kept_on_failure(root, desktop):
                    native_case.flow(root, misplaced, desktop, drag,
                                     lambda *args: ui_run(program, args[0], args[1], env, *args[2:]), expect)
                shutil.rmtree(misplaced)
            else:
                if live:
                    speech_world = contextlib.nullcontext("")
                elif recording_ui_case.is_case(word) or whole_monitor:
                    speech_world = recording_ui_case.world(base, folder, expect)
                elif word.startswith("recording-"):
                    speech_world = recording_world(base, folder, scripted=not soak_case.is_reliability(word))
                else:
                    speech_world = contextlib.nullcontext("")
                with speech_world as speech_keys:
                    env = dict(key_folder(folder, base, True, speech_keys), **desktop)
                    with screen_kept_on_failure(root, desktop):
                        if word == "capture-visual" and not live:
                            visual_case.accept_fixture(base, expect)
                        if whole_monitor:
                            with whole_monitor_case.fixture(build, root, env) as fixture:
                                case_flow(program, root, word, env, base, {FIRST_REPORT: fixture.start})
                        else:
                            case_flow(program, root, word, env, base)
                        if word == "capture-visual" and not live:
                            refused = ui_root(build)
                            visual_case.refused_with_two_monitors(program, refused, env, ui_run, expect)
                            shutil.rmtree(refused)
                    if word == "recording-soak" and not live:
                        extra = ui_root(build)
                        soak_case.extra_member_run(
                            extra, word, play_raw, lambda *args: ui_run(program, *args[:2], env, *args[2:]), expect)
                        shutil.rmtree(extra)
                        killed = ui_root(build)
                        soak_case.killed_fixture_run(killed, word, lambda r, w: launch_ui(program, r, w, env),
                                                     lambda r, a: ui_refusal(program, r, a, env), expect)
                        shutil.rmtree(killed)
    except (CaseFailed, chat_case.ChatFailed, DesktopFailed, fixed_services.WorldFailed,
            whole_monitor_case.FixtureFailed) as failed:
        print(f"case {word or 'chat'}: {failed}; root kept in {root}", file=sys.stderr)
        return 1
    shutil.rmtree(parent or root)
    return 0


def launch_case(build, live):
    """The UI self-check's start: each refusal with its line and status 1."""
    build = pathlib.Path(build).resolve()
    program = copy_folder(build) / "bin/quorvil"
    home = pathlib.Path(pwd.getpwuid(os.getuid()).pw_dir)
    roots = []

    def root(**kwargs):
        roots.append(ui_root(build, **kwargs))
        return roots[-1]

    try:
        with case_world(build, live) as (folder, desktop):
            launch_table(build, program, folder, desktop, home, root)
    except (CaseFailed, DesktopFailed, fixed_services.WorldFailed) as failed:
        print(f"launch: {failed}; roots kept in {[str(r) for r in roots]}", file=sys.stderr)
        return 1
    for kept in roots:
        shutil.rmtree(kept)
    return 0


def launch_table(build, program, folder, desktop, home, root):
    """The refusals, then those that need the desktop; `root` makes a root that is removed once
    the case passed. A good start is the chat case's."""
    base = fixed_services.product_base(build)
    routed = key_folder(folder, base, True)
    fresh = root()
    expect_ui_refusal(program, [str(fresh), "readback", "again"], "fixed_arguments_required", routed)
    expect_ui_refusal(program, [str(fresh), "chat"], "fixed_arguments_required", routed)
    expect_ui_refusal(program, [str(fresh)], "clean_environment_required", dict(routed, PYTHONPATH="/x"))
    expect_ui_refusal(program, [str(fresh)], "clean_environment_required", dict(routed, LD_PRELOAD=""))
    expect_ui_refusal(build / "quorvil", [str(fresh)], "copied_app_required", routed)
    expect_ui_refusal(program, [str(root(parent=build))], "isolated_root_required", routed)
    expect_ui_refusal(program, [str(root(parent=pathlib.Path("/tmp")))], "isolated_root_required", routed)
    # The home holds the installed copy.
    expect_ui_refusal(program, [str(home)], "isolated_root_required", routed)
    expect_ui_refusal(program, [str(root(parent=pathlib.Path("/dev/shm")))], "private_user_root_required", routed)
    expect_ui_refusal(program, [str(root(marked=False))], "marked_root_required", routed)
    second = root()
    (second / "left").write_bytes(b"")
    expect_ui_refusal(program, [str(second)], "fresh_root_required", routed)
    expect_ui_refusal(program, [str(fresh)], "production_routing_required", key_folder(folder, base, False))
    expect_ui_refusal(program, [str(fresh)], "user_keychain_unavailable", routed)
    expect_ui_refusal(program, [str(fresh), "readback"], "checkpoint_required", routed)
    garbage = root()
    (garbage / "ui-checkpoint.json").write_text("{")
    expect_ui_refusal(program, [str(garbage), "readback"], "checkpoint_invalid", routed)
    env = dict(routed, **desktop)
    unsigned = root()
    (unsigned / "ui-checkpoint.json").write_text(ui_checkpoint(chat_case.passed_report(), 0))
    expect_ui_refusal(program, [str(unsigned), "readback"], "fresh_readback_required", env, untouched=False)
    # The native import check's readback reads its own checkpoint, and refuses one that no passed
    # first run under an account left, before anything is written.
    expect_ui_refusal(program, [str(fresh), "native-import-readback"], "native_checkpoint_required", routed)
    other_kind = root()
    (other_kind / "native-import-checkpoint.json").write_text(ui_checkpoint(chat_case.passed_report(), 1))
    expect_ui_refusal(program, [str(other_kind), "native-import-readback"], "native_checkpoint_invalid", routed)
    no_account = root()
    (no_account / "native-import-checkpoint.json").write_text(import_checkpoint(0))
    expect_ui_refusal(program, [str(no_account), "native-import-readback"], "native_fresh_readback_required",
                      routed)
    # A capture case that cannot start ends with its first run, and its readback never starts: the
    # whole-monitor case records one display, and this screen shows two.
    stopped = root()
    try:
        with second_monitor(env["DISPLAY"]):
            case_flow(program, stopped, "whole-monitor", env)
        expect(False, "a whole-monitor case on two monitors passed")
    except CaseFailed as failed:
        expect(str(failed).startswith(
            "first run: status 1, capture-report.json phase 'whole_monitor_single_display_required'"),
            f"the case ended with {failed}")
    expect(not (stopped / "capture-readback.json").exists(), "the readback ran after a failed first run")
    stopped_report = json.loads(read(stopped / "capture-report.json"))
    expect(list(stopped_report) == CAPTURE_REPORT_KEYS and stopped_report["case"] == "whole-monitor"
           and stopped_report["privateWebview"] is True and stopped_report["result"] is None,
           f"the capture report {stopped_report}")


def feature_command(build):
    build = pathlib.Path(build).resolve()
    cases = work_folder(build) / "cases"
    cases.mkdir(parents=True, exist_ok=True)
    folder = pathlib.Path(tempfile.mkdtemp(prefix="case-", dir=cases))
    try:
        return feature_case.feature_case(copy_folder(build) / "bin/quorvil", work_folder(build) / "roots", folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def copy_child_test(build, suite):
    """Runs the test program's `suite`, which starts the copy's child on roots it makes beside
    the others."""
    build = pathlib.Path(build).resolve()
    roots = work_folder(build) / "roots"
    roots.mkdir(parents=True, exist_ok=True)
    env = {"QUORVIL_TEST_INSTALLED_PROGRAM": str(copy_folder(build) / "bin/quorvil"),
           "QUORVIL_TEST_ROOTS": str(roots)}
    for name in ("HOME", "PATH", "LANG", *SANITIZER_VARIABLES):
        if name in os.environ:
            env[name] = os.environ[name]
    return subprocess.run([str(build / "tests/quorvil_tests"), f"--gtest_filter={suite}.*"], env=env).returncode


def recovery_readback_command(build):
    """The test program plays the interruption case: it makes each meeting and probe in a root
    of its own and starts the copy's child on it."""
    return copy_child_test(build, "RecoveryReadbackCopyTest")


def native_parser_command(build):
    """The test program plays the native import check: it writes the documents, their snapshot
    and the request, and starts the copy's parser child."""
    return copy_child_test(build, "NativeParserCopyTest")


def end_on_signal(signo, _frame):
    """A runner asked to stop tears its world down as on any other way out."""
    raise SystemExit(128 + signo)


def main():
    for signo in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signo, end_on_signal)
    args = sys.argv[1:]
    if args[:1] == ["--world"] and len(args) > 2:
        return fixed_services.world_main(args[1], args[2:])
    live = args[:1] == ["--live"]
    args = args[1:] if live else args
    if len(args) in (2, 3) and args[0] in ("launch", "case", "feature") and not live and fixed_services.world() is None:
        return fixed_services.enter([sys.argv[0], *args])
    if len(args) in (2, 3) and args[0] == "case":
        return case_command(args[1], args[2] if len(args) == 3 else "", live)
    if len(args) == 2 and args[0] == "feature" and not live:
        return feature_command(args[1])
    if len(args) == 2 and args[0] == "recovery-readback" and not live:
        return recovery_readback_command(args[1])
    if len(args) == 2 and args[0] == "native-parser" and not live:
        return native_parser_command(args[1])
    if len(args) != 2 or args[0] not in ("install", "remove", "runtime", "launch") or (live and args[0] != "launch"):
        raise SystemExit(__doc__)
    command, build = args
    if command == "install":
        install(build)
    elif command == "remove":
        remove(build)
    elif command == "launch":
        return launch_case(build, live)
    else:
        return runtime_case(build)
    return 0


if __name__ == "__main__":
    sys.exit(main())
