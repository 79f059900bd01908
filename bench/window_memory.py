#!/usr/bin/env python3
"""The memory of the application with its start-up windows, beside a bare WebKitGTK window.

Starts a private X server (Xvfb), then in turn the application (with a private home, so that
no user data is touched) and WebKitGTK's MiniBrowser on a blank page. For each it prints the
time until its first window was painted (drawn: its pixels are no longer all the one colour of
the black screen a window shows while it is only mapped) and until it was mapped, then, once
the windows had time to load, the proportional set size (PSS, from /proc/<pid>/smaps_rollup)
of every process of its tree and their sum, each with its anonymous part. The anonymous memory
is the tree's own; the rest are pages of files (the libraries) split among every process of the
machine that maps them, so that the whole moves with what else runs: on a machine where other
WebKit programs come and go, compare the anonymous parts as well. Child processes other than the program itself and
WebKit's (an agent server, say) are listed apart and left out of the sum.

    bench/window_memory.py [path of the application] [--settle SECONDS] [--runs N]

The application defaults to build/release/quorvil; the settling time to 15 s. With several
runs the two are measured in turn, and the medians follow the runs: on a busy machine one
run's times say little. With --against OTHER (an earlier build, say) the other program is
measured in turn with the two, run by run, and its medians follow theirs.

    bench/window_memory.py [application] --record SECONDS [--against OTHER] [--runs N]

The recording mode records a meeting for SECONDS with the windows shown, as a person would:
a private session bus stands for the desktop's (the program's accessibility, tray and secrets
use it), a private PulseAudio server plays speech into the microphone, the fake realtime speech service
of the tests answers one line a second, the key file names it (and developer mode), and the
record dot of the widget is clicked. Developer mode is there because a recording needs an
active account: without a signed-in one only developer mode records (a start fails with "not
signed in: no active account scope"). It also lets the web inspector be opened on the pages
and keeps whole payloads in the meeting's diagnostics files, so the figures may be a little
above what a signed-in person meets. Once the first live line is in the meeting's journal it
measures, for the native process and for the web processes, the share of one core, the
wake-ups (voluntary context switches) a second with the busiest threads, the anonymous memory
(counted page by page, from smaps_rollup) at the start and after 1, 10 and 30 minutes where the
recording lasts that long, and the bytes the autosave wrote to data/realtime_transcript.json by
then. With --against the other program (an earlier build, say) is measured in turn with this one,
run by run.

    bench/window_memory.py [application] --idle SECONDS [--runs N] [--settle SECONDS]

The idle mode measures the program with its windows shown and nothing recorded, each run once
with meeting detection off and once with it on (the settings file says which), beside the same
private session bus and a private PulseAudio server with no stream: once the widget is shown,
the pointer rests away from it and the settling time (here 10 s by default) has passed, the share
of one core and the wake-ups a second of the native process and of the whole tree, the
scheduler's time thread by thread, then their medians and what detection adds.
"""

import argparse
import ctypes
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

MINI_BROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
# The processes of a window tree: the program and the web engine's helpers (/proc names them
# in at most 15 characters).
WEB_ENGINE = {"WebKitWebProces", "WebKitNetworkPr"}


def start_x_server():
    for number in range(90, 200):
        if os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        # A black screen: a window mapped but not drawn yet shows it, in one colour.
        server = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1920x1080x24", "-br", "-nolisten", "tcp"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                return server, f":{number}"
            if server.poll() is not None:
                break
            time.sleep(0.02)
        server.kill()
        server.wait()
    sys.exit("no X server could be started")


def parent_of(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return int(stat.read().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return None


def process_tree(root):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            parent = parent_of(int(entry))
            if parent is not None:
                children.setdefault(parent, []).append(int(entry))
    tree, waiting = [], [root]
    while waiting:
        pid = waiting.pop(0)
        tree.append(pid)
        waiting.extend(sorted(children.get(pid, [])))
    return tree


def pss_kib(pid):
    """The process's PSS and its anonymous part, in KiB; None once the process is gone."""
    whole = anonymous = None
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    whole = int(line.split()[1])
                elif line.startswith("Pss_Anon:"):
                    anonymous = int(line.split()[1])
    except OSError:
        pass
    return None if whole is None else (whole, anonymous or 0)


def own_code_kib(pid, program):
    """The resident part of the program file's code mapped into the process, in KiB: what the
    link's order of its start-up functions (app/startup_functions.txt) keeps small."""
    resident, in_code = 0, False
    real = os.path.realpath(program)
    try:
        with open(f"/proc/{pid}/smaps") as smaps:
            for line in smaps:
                fields = line.split(None, 5)
                if "-" in fields[0] and len(fields) >= 5 and ":" in fields[3]:
                    in_code = "x" in fields[1] and len(fields) == 6 and fields[5].rstrip("\n") == real
                elif in_code and fields[0] == "Rss:":
                    resident += int(fields[1])
    except OSError:
        return None
    return resident


def name_of(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return "?"


class XImage(ctypes.Structure):
    # The leading members of Xlib's XImage, up to those read here.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class Screen:
    """Reads the pixels of windows on the X server, to tell a drawn window from one only mapped."""

    Z_PIXMAP = 2

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XGetImage.restype = ctypes.POINTER(XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
        self.x11.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        # A window that goes away between the search and the read is an X error, not an exit.
        self.ignore_errors = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        self.x11.XSetErrorHandler(self.ignore_errors)
        self.connection = self.x11.XOpenDisplay(display.encode())
        if not self.connection:
            sys.exit(f"cannot open the X display {display}")

    def close(self):
        self.x11.XCloseDisplay(self.connection)

    def drawn(self, window):
        """Whether the window's pixels hold more than one colour."""
        root, x, y = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
        width, height, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        if not self.x11.XGetGeometry(self.connection, window, *(ctypes.byref(v) for v in
                                                                (root, x, y, width, height, border, depth))):
            return False
        image = self.x11.XGetImage(self.connection, window, 0, 0, width, height, ~0, self.Z_PIXMAP)
        self.x11.XSync(self.connection, 0)
        if not image:
            return False
        try:
            pixel = image.contents.bits_per_pixel // 8
            row = image.contents.width * pixel
            data = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * image.contents.height)
            first = data[:pixel]
            for top in range(0, len(data), image.contents.bytes_per_line):
                line = data[top:top + row]
                if line.count(first) * pixel != len(line):
                    return True
            return False
        finally:
            self.x11.XDestroyImage(image)


def shown_windows(display, pid):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                           env=dict(os.environ, DISPLAY=display), capture_output=True, text=True)
    return [int(window) for window in found.stdout.split()] if found.returncode == 0 else []


def measure(title, argv, env, display, screen, settle):
    started = time.monotonic()
    process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    mapped = painted = None
    deadline = started + 60
    while time.monotonic() < deadline and process.poll() is None:
        windows = shown_windows(display, process.pid)
        if windows and mapped is None:
            mapped = time.monotonic() - started
        if any(screen.drawn(window) for window in windows):
            painted = time.monotonic() - started
            break
        time.sleep(0.01)
    time.sleep(settle)
    own_code = own_code_kib(process.pid, argv[0])
    rows = []
    for pid in process_tree(process.pid):
        pss = pss_kib(pid)
        if pss is not None:
            rows.append((name_of(pid), pid, pss))
    try:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(timeout=10)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
    print(f"{title}")
    if painted is not None:
        print(f"  first window painted after {painted:.2f} s (mapped after {mapped:.2f} s)")
    else:
        print("  no window was painted" + (f" (one was mapped after {mapped:.2f} s)" if mapped is not None else ""))
    counted = [row for row in rows if row[1] == process.pid or row[0] in WEB_ENGINE]
    for name, pid, (pss, anonymous) in counted:
        print(f"  {name:<28} {pid:>8} {pss / 1024:8.1f} MiB ({anonymous / 1024:.1f} MiB anonymous)")
        if pid == process.pid and own_code:
            print(f"  {'  of it its own code':<28} {'':>8} {own_code / 1024:8.1f} MiB resident")
    total = sum(pss for _, _, (pss, _) in counted)
    anonymous = sum(anonymous for _, _, (_, anonymous) in counted)
    print(f"  {'total':<28} {'':>8} {total / 1024:8.1f} MiB ({anonymous / 1024:.1f} MiB anonymous,"
          f" {len(counted)} processes)")
    for row in rows:
        if row not in counted:
            print(f"  {row[0]:<28} {row[1]:>8} {row[2][0] / 1024:8.1f} MiB (another child process, not counted)")
    return painted, mapped, total, anonymous


def median_line(title, results):
    painted = [p for p, _, _, _ in results if p is not None]
    mapped = [m for _, m, _, _ in results if m is not None]
    totals = [t for _, _, t, _ in results]
    anonymous = [a for _, _, _, a in results]
    times = (f"first window painted after {statistics.median(painted):.2f} s"
             f" ({min(painted):.2f} to {max(painted):.2f} s)" if painted else "no window painted")
    if mapped:
        times += f", mapped after {statistics.median(mapped):.2f} s"
    print(f"  {title:<24} {times}, {statistics.median(totals) / 1024:.1f} MiB"
          f" ({statistics.median(anonymous) / 1024:.1f} MiB anonymous; medians of {len(results)} runs)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("application", nargs="?", default="build/release/quorvil")
    parser.add_argument("--settle", type=float)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--record", type=float, metavar="SECONDS")
    parser.add_argument("--idle", type=float, metavar="SECONDS")
    parser.add_argument("--against", metavar="OTHER")
    args = parser.parse_args()
    application = os.path.abspath(args.application)
    if not os.access(application, os.X_OK):
        sys.exit(f"no application at {application}: build it first")
    if args.against and not os.access(args.against, os.X_OK):
        sys.exit(f"no application at {os.path.abspath(args.against)}")
    server, display = start_x_server()
    screen = Screen(display)
    try:
        if args.record is not None:
            import recording_cost
            programs = [application] + ([os.path.abspath(args.against)] if args.against else [])
            recording_cost.compare(programs, display, args.record, max(1, args.runs))
            return
        if args.idle is not None:
            import idle_cost
            idle_cost.compare(application, display, args.idle, max(1, args.runs),
                              10.0 if args.settle is None else args.settle)
            return
        settle = 15.0 if args.settle is None else args.settle
        with tempfile.TemporaryDirectory(prefix="quorvil-window-memory-") as home:
            env = dict(os.environ, DISPLAY=display, HOME=home, XDG_DATA_HOME=f"{home}/data",
                       XDG_CONFIG_HOME=f"{home}/config", XDG_CACHE_HOME=f"{home}/cache",
                       XDG_RUNTIME_DIR=home, GDK_BACKEND="x11")
            env.pop("WAYLAND_DISPLAY", None)
            bare = os.access(MINI_BROWSER, os.X_OK)
            if not bare:
                print(f"bare WebKitGTK window: {MINI_BROWSER} is not installed")
            other = os.path.abspath(args.against) if args.against else None
            applications, others, browsers = [], [], []
            for _ in range(max(1, args.runs)):
                applications.append(measure(f"application ({application})", [application], env, display, screen,
                                            settle))
                if other:
                    others.append(measure(f"other application ({other})", [other], env, display, screen,
                                          settle))
                if bare:
                    browsers.append(measure("bare WebKitGTK window (MiniBrowser, about:blank)",
                                            [MINI_BROWSER, "about:blank"], env, display, screen, settle))
            if args.runs > 1 or other:
                print("medians")
                median_line("application", applications)
                if others:
                    median_line("other application", others)
                if browsers:
                    median_line("bare WebKitGTK window", browsers)
    finally:
        screen.close()
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
