#!/usr/bin/python3
"""Runs the program's self-checks as a user would: from a copy installed outside the checkout,
in a fresh private root, each process with a cleared environment.

  run_check.py install BUILD       install BUILD into a fresh copy under the user's home
  run_check.py remove BUILD        remove that copy
  run_check.py runtime BUILD       the runtime self-check, its readback and its refusals

The copy is <home>/.cache/quorvil-selfcheck/<digest of BUILD>/copy; the two large executables
are hard links into BUILD and the agent package, so that installing copies neither. A case's
root is kept when the case fails, and named on standard error.
"""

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

MARKER = ".quorvil-standalone-runtime-v1"
MARKER_CONTENT = b"quorvil-disposable-standalone-runtime-v1\n"
REPORT_KEYS = [
    "passed", "phase", "releaseBuild", "resourcesContained", "parserFormats", "pythonModulesContained",
    "skillsRendered", "promptsRendered", "guardInstalledMatches", "guardFactoryLoaded", "opencodeVersionMatches",
    "opencodeListenerOwned", "opencodeSessionCreated", "opencodeStopped", "ffmpegRoundtripMatches",
    "sessionSavedAndReloaded", "freshProcessReadback",
]
SENTINEL = "QUORVILRUNTIMEDOCSENTINEL27"
# The sanitizer build's run-time reads these; the checks refuse none of them.
SANITIZER_VARIABLES = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")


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


def fresh_root(build):
    roots = work_folder(build) / "roots"
    roots.mkdir(parents=True, exist_ok=True)
    root = pathlib.Path(tempfile.mkdtemp(prefix="runtime-", dir=roots))
    os.chmod(root, 0o700)
    (root / MARKER).write_bytes(MARKER_CONTENT)
    return root


def cleared(program, args, env=None):
    """The command line that runs the program with nothing of this environment but the
    sanitizers' options."""
    clean = {name: os.environ[name] for name in SANITIZER_VARIABLES if name in os.environ}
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


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("install", "remove", "runtime"):
        raise SystemExit(__doc__)
    command, build = sys.argv[1:]
    if command == "install":
        install(build)
    elif command == "remove":
        remove(build)
    else:
        return runtime_case(build)
    return 0


if __name__ == "__main__":
    sys.exit(main())
