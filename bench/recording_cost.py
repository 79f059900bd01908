"""The recording mode of window_memory.py: what a recording of the program with its windows shown
costs, for the native process and for the web processes (see window_memory.py)."""

import contextlib
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from window_memory import own_code_kib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PEER = os.path.join(ROOT, "tests", "peers", "realtime_stt_peer.py")
WEB_PROCESS = "WebKitWebProces"
READER_FLAG = b"--quorvil-teams-reader-v1"
TICK = os.sysconf("SC_CLK_TCK")
PULSE_SCRIPT = """.fail
load-module module-native-protocol-unix
load-module module-null-sink sink_name=meet_sink rate=48000 channels=2
load-module module-null-sink sink_name=mic_feed rate=16000 channels=1
set-default-sink meet_sink
set-default-source mic_feed.monitor
"""
SPEECH = ("The quarterly numbers are ready for review. Please read the release notes before Thursday, "
          "and send your questions to the team.")
MARKS = (60, 600, 1800)  # the memory and autosave figures after 1, 10 and 30 minutes


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def status_value(text, key):
    for line in text.splitlines():
        if line.startswith(key + ":"):
            return int(line.split()[1])
    return 0


def anonymous_kib(pid):
    # Counted page by page: the status file's RssAnon is a sum of per-CPU counters read
    # without folding them in, off by up to a few MiB on a machine with many cores.
    return status_value(read(f"/proc/{pid}/smaps_rollup"), "Anonymous")


def cpu_seconds(pid):
    fields = read(f"/proc/{pid}/stat").rsplit(")", 1)[-1].split()
    return (int(fields[11]) + int(fields[12])) / TICK if len(fields) > 12 else 0.0


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read()
    except OSError:
        return b""


def task_files(pid, name):
    """The file `name` of each living thread of `pid` (empty for one that ended), by thread id."""
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return {}
    return {tid: read(f"/proc/{pid}/task/{tid}/{name}") for tid in tasks}


def threads(pid):
    """Voluntary context switches by thread id, with the thread's name."""
    out = {}
    for tid, status in task_files(pid, "status").items():
        if status:
            out[tid] = (read(f"/proc/{pid}/task/{tid}/comm").strip(), status_value(status, "voluntary_ctxt_switches"))
    return out


def children(root):
    kids = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            fields = read(f"/proc/{entry}/stat").rsplit(")", 1)[-1].split()
            if len(fields) > 1:
                kids.setdefault(int(fields[1]), []).append(int(entry))
    tree, waiting = [], [root]
    while waiting:
        pid = waiting.pop(0)
        tree.append(pid)
        waiting.extend(kids.get(pid, []))
    return tree


class Meter:
    """CPU time and wake-ups of a set of processes from a start."""

    def __init__(self, pids):
        self.pids = pids
        self.started = time.monotonic()
        self.cpu = {pid: cpu_seconds(pid) for pid in pids}
        self.threads = {pid: threads(pid) for pid in pids}

    def report(self, title):
        seconds = time.monotonic() - self.started
        # A process that ended meanwhile reads as nothing: its time is left out, not taken off.
        cpu = sum(max(0.0, cpu_seconds(pid) - self.cpu[pid]) for pid in self.pids)
        rows = []
        for pid in self.pids:
            before = self.threads[pid]
            for tid, (name, count) in threads(pid).items():
                rows.append((count - before.get(tid, (name, 0))[1], f"{name} ({tid})"))
        rows.sort(reverse=True)
        wakeups = sum(count for count, _ in rows)
        print(f"  {title}: {100 * cpu / seconds:.2f} % of a core, {wakeups / seconds:.1f} wake-ups/s "
              f"({len(rows)} threads)")
        for count, name in rows[:8]:
            if count > 0:
                print(f"      {name:<32} {count / seconds:8.1f} wake-ups/s")
        return 100 * cpu / seconds, wakeups / seconds


class Pulse:
    """A private PulseAudio server; with `speech`, speech plays into its microphone over and over."""

    def __init__(self, folder, speech=True):
        self.folder = folder
        run = os.path.join(folder, "run")
        os.makedirs(run, mode=0o700)
        os.makedirs(os.path.join(folder, "home"))
        with open(os.path.join(folder, "meet.pa"), "w") as f:
            f.write(PULSE_SCRIPT)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=run, HOME=os.path.join(folder, "home"),
                        PULSE_SERVER=f"unix:{run}/pulse/native")
        self.env.pop("PULSE_RUNTIME_PATH", None)
        subprocess.run(["pulseaudio", "-D", "-n", "-F", os.path.join(folder, "meet.pa"), "--exit-idle-time=-1",
                        "--disallow-exit", f"--log-target=file:{folder}/pa.log"], env=self.env, check=True)
        deadline = time.monotonic() + 20
        while subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode != 0:
            if time.monotonic() > deadline:
                sys.exit("pulseaudio did not answer: " + read(f"{folder}/pa.log"))
            time.sleep(0.05)
        self.player = None
        if not speech:
            return
        wav = os.path.join(folder, "speech.wav")
        subprocess.run(["espeak-ng", "-w", wav, SPEECH], check=True, capture_output=True)
        # Speech into the microphone, over and over, from a shell of its own.
        self.player = subprocess.Popen(["/bin/sh", "-c", f"while paplay -d mic_feed '{wav}'; do :; done"],
                                       env=self.env, start_new_session=True)

    def stop(self):
        if self.player:
            os.killpg(self.player.pid, signal.SIGTERM)
            self.player.wait()
        subprocess.run(["pulseaudio", "--kill"], env=self.env)


class SessionBus:
    """A private session bus, as a person's desktop has one: the program's accessibility, tray and
    secrets go through it, and without one each of the participant reader's scans would spawn a
    bus launcher that finds none."""

    def __init__(self, env):
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=env,
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                       start_new_session=True)
        address = self.daemon.stdout.readline().strip()
        if not address:
            self.daemon.wait()
            sys.exit("dbus-daemon did not start a session bus")
        self.env = dict(env, DBUS_SESSION_BUS_ADDRESS=address)

    def stop(self):
        # The services it started (the accessibility bus, say) are in its process group.
        os.killpg(self.daemon.pid, signal.SIGTERM)
        self.daemon.wait()


def start_peer(folder, seconds):
    """The fake realtime service: one committed line for every second of audio it receives."""
    after_audio = []
    for k in range(1, int(seconds) + 600):
        words = [{"text": "line", "start": 0.1, "end": 0.3}, {"text": str(k), "start": 0.4, "end": 0.7}]
        frame = {"message_type": "committed_transcript_with_timestamps", "text": f"line {k}", "words": words}
        after_audio.append({"bytes": 32000 * k, "frames": [frame]})
    script = os.path.join(folder, "script.json")
    with open(script, "w") as f:
        json.dump({"after_audio": after_audio}, f)
    # The interpreter the tests run their peers with (it has their modules).
    peer = subprocess.Popen(["/usr/bin/python3", "-u", PEER, "--script", script], stdout=subprocess.PIPE, text=True)
    line = peer.stdout.readline()
    if not line.strip().isdigit():
        peer.kill()
        peer.wait()
        sys.exit("the fake realtime service did not start")
    return peer, int(line)


# Developer mode: without a signed-in account it is the only way a recording starts.
def key_file(home, port):
    path = os.path.join(home, "data", "Quorvil", "api_keys.toml")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("dev_mode = true\n\n[asr.elevenlabs]\napi_key = \"bench-key\"\n"
                f"ws_url = \"ws://127.0.0.1:{port}/v1/speech-to-text/realtime\"\n"
                "batch_url = \"http://127.0.0.1:9/v1/speech-to-text\"\n")
    return path


def find_files(top, name):
    found = []
    for folder, _, files in os.walk(top):
        if name in files:
            found.append(os.path.join(folder, name))
    return found


def click_record_dot(display):
    env = dict(os.environ, DISPLAY=display)
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quorvil$", "getwindowgeometry",
                            "--shell"], env=env, capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in found.splitlines() if "=" in line)
    if not {"X", "Y", "WIDTH", "HEIGHT"} <= values.keys():
        return False
    # The record dot sits in the widget's bottom right corner.
    x = int(values["X"]) + int(values["WIDTH"]) - 15
    y = int(values["Y"]) + int(values["HEIGHT"]) - 15
    # Then the pointer goes back to the meeting, away from the widget: left resting on it, it
    # would show the chat as a preview for the whole recording.
    return subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1", "mousemove", "0", "0"],
                          env=env).returncode == 0


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.2)
    return False


def start_application(application, env, display, home, prefix=(), **extra):
    """The program on `display` with its own home under `home`, in a process group of its own;
    `prefix` is a command that starts it (a profiler, say)."""
    env = dict(env, DISPLAY=display, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
               XDG_CACHE_HOME=f"{home}/cache", GDK_BACKEND="x11", **extra)
    env.pop("WAYLAND_DISPLAY", None)
    return subprocess.Popen([*prefix, application], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)


def stop_application(app):
    os.killpg(app.pid, signal.SIGTERM)
    try:
        app.wait(timeout=30)
    except subprocess.TimeoutExpired:
        os.killpg(app.pid, signal.SIGKILL)
        app.wait()


@contextlib.contextmanager
def recording(application, display, seconds, prefix=()):
    """`application` recording a meeting: answers its process and its sessions folder once the
    first live line is in the meeting's journal, or None when it did not record; ends it and its
    world when the block ends. The fake speech service answers for `seconds` and more."""
    with tempfile.TemporaryDirectory(prefix="quorvil-recording-cost-") as folder:
        pulse = Pulse(os.path.join(folder, "pulse"))
        try:
            bus = SessionBus(pulse.env)
        except BaseException:
            pulse.stop()
            raise
        try:
            peer, port = start_peer(folder, seconds)
        except BaseException:
            bus.stop()
            pulse.stop()
            raise
        home = os.path.join(folder, "home")
        keys = key_file(home, port)
        app = start_application(application, bus.env, display, home, prefix, QUORVIL_API_KEYS_FILE=keys)
        sessions = os.path.join(home, "data", "Quorvil", "sessions")
        try:
            if not wait_for(lambda: click_record_dot(display), 60):
                print("  the widget did not appear")
                yield None
                return
            heard = lambda: any("line" in read(p) for p in find_files(sessions, "live_lines.jsonl"))
            if not wait_for(heard, 60) and not (click_record_dot(display) and wait_for(heard, 60)):
                print("  no live line arrived")
                yield None
                return
            yield app, sessions
        finally:
            stop_application(app)
            peer.terminate()
            peer.wait()
            bus.stop()
            pulse.stop()


def record(application, display, seconds):
    """One recording of `application`; answers the figures, or None when it did not record."""
    with recording(application, display, seconds) as started:
        return None if started is None else measure(started[0].pid, started[1], seconds)


def measure(pid, sessions, seconds):
    tree = children(pid)
    web = [p for p in tree if read(f"/proc/{p}/comm").strip() == WEB_PROCESS]
    reader = [p for p in tree if READER_FLAG in command_line(p)]
    native, pages, readers, everything = Meter([pid]), Meter(web), Meter(reader), Meter(tree)
    anon = {0: anonymous_kib(pid)}
    written, seen = 0, {}
    started = time.monotonic()
    marks = [m for m in MARKS if m <= seconds]
    autosave, lowest = {}, {}
    while (elapsed := time.monotonic() - started) < seconds:
        # Every save replaces the file, ten seconds apart: another inode or modification time
        # is a new save of that many bytes (the file system may give the new file the
        # replaced one's inode).
        for path in find_files(sessions, "realtime_transcript.json"):
            try:
                info = os.stat(path)
            except OSError:
                continue
            if seen.get(path) != (info.st_ino, info.st_mtime_ns):
                seen[path] = (info.st_ino, info.st_mtime_ns)
                written += info.st_size
        # A reading at one instant may fall on a rise of a few seconds (the web engine's
        # script context, say): the lowest reading of the minute before each mark goes beside it.
        for mark in marks + [int(seconds)]:
            if elapsed >= mark - 60:
                lowest[mark] = min(lowest.get(mark, 1 << 62), anonymous_kib(pid))
                break
        while marks and elapsed >= marks[0]:
            anon[marks[0]] = anonymous_kib(pid)
            autosave[marks[0]] = written
            marks.pop(0)
        time.sleep(min(1.0, max(0.0, seconds - elapsed)))
    figures = {"native": native.report("native process"), "web": pages.report(f"web processes ({len(web)})"),
               "reader": readers.report(f"participant reader ({len(reader)})"),
               "tree": everything.report(f"whole tree ({len(tree)} processes)")}
    anon[int(seconds)] = anonymous_kib(pid)
    autosave[int(seconds)] = written
    print("  anonymous memory " + ", ".join(f"{at} s: {kib / 1024:.1f} MiB" for at, kib in sorted(anon.items())))
    print("    lowest in the minute before " + ", ".join(f"{at} s: {kib / 1024:.1f} MiB" for at, kib in sorted(lowest.items())))
    print("  autosave wrote " + ", ".join(f"{at} s: {b / 1e6:.2f} MB" for at, b in sorted(autosave.items())))
    own_code = own_code_kib(pid, os.readlink(f"/proc/{pid}/exe"))
    if own_code:
        print(f"  the native process's own code {own_code / 1024:.1f} MiB resident")
    figures["anon_growth_mib"] = (anon[int(seconds)] - anon[0]) / 1024
    return figures


def compare(programs, display, seconds, runs):
    results = {program: [] for program in programs}
    for run in range(runs):
        for program in programs:
            print(f"recording {seconds:.0f} s with {program} (run {run + 1})", flush=True)
            figures = record(program, display, seconds)
            if figures:
                results[program].append(figures)
            sys.stdout.flush()
    if runs > 1 or len(programs) > 1:
        print("medians")
        for program, rows in results.items():
            if not rows:
                print(f"  {program}: no recording")
                continue
            med = lambda key, i: statistics.median(row[key][i] for row in rows)
            print(f"  {program}: native {med('native', 0):.2f} % and {med('native', 1):.1f} wake-ups/s, "
                  f"web {med('web', 0):.2f} % and {med('web', 1):.1f} wake-ups/s, "
                  f"reader {med('reader', 0):.2f} % and {med('reader', 1):.1f} wake-ups/s, "
                  f"whole tree {med('tree', 0):.2f} % (medians of {len(rows)} runs)")
