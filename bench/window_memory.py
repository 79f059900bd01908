#!/usr/bin/env python3
"""The memory of the application with its start-up windows, beside a bare WebKitGTK window.

Starts a private X server (Xvfb), then in turn the application (with a private home, so that
no user data is touched) and WebKitGTK's MiniBrowser on a blank page. For each it prints the
time until its first window was shown (mapped on the screen), then, once the windows had
time to load, the proportional set size (PSS, from /proc/<pid>/smaps_rollup) of every process
of its tree and their sum.

    bench/window_memory.py [path of the application] [--settle SECONDS]

The application defaults to build/release/quorvil; the settling time to 15 s.
"""

import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time

MINI_BROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"


def start_x_server():
    for number in range(90, 200):
        if os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        server = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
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
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def name_of(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return "?"


def shown_window(display, pid):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                           env=dict(os.environ, DISPLAY=display), capture_output=True, text=True)
    return found.returncode == 0 and found.stdout.strip() != ""


def measure(title, argv, env, display, settle):
    started = time.monotonic()
    process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    shown = None
    deadline = started + 60
    while time.monotonic() < deadline and process.poll() is None:
        if shown_window(display, process.pid):
            shown = time.monotonic() - started
            break
        time.sleep(0.01)
    time.sleep(settle)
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
    print(f"  first window shown after {shown:.2f} s" if shown is not None else "  no window was shown")
    for name, pid, pss in rows:
        print(f"  {name:<28} {pid:>8} {pss / 1024:8.1f} MiB")
    total = sum(pss for _, _, pss in rows)
    print(f"  {'total':<28} {'':>8} {total / 1024:8.1f} MiB ({len(rows)} processes)")
    return total


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("application", nargs="?", default="build/release/quorvil")
    parser.add_argument("--settle", type=float, default=15.0)
    args = parser.parse_args()
    application = os.path.abspath(args.application)
    if not os.access(application, os.X_OK):
        sys.exit(f"no application at {application}: build it first")
    server, display = start_x_server()
    try:
        with tempfile.TemporaryDirectory(prefix="quorvil-window-memory-") as home:
            env = dict(os.environ, DISPLAY=display, HOME=home, XDG_DATA_HOME=f"{home}/data",
                       XDG_CONFIG_HOME=f"{home}/config", XDG_CACHE_HOME=f"{home}/cache",
                       XDG_RUNTIME_DIR=home, GDK_BACKEND="x11")
            env.pop("WAYLAND_DISPLAY", None)
            measure(f"application ({application})", [application], env, display, args.settle)
            if os.access(MINI_BROWSER, os.X_OK):
                measure("bare WebKitGTK window (MiniBrowser, about:blank)", [MINI_BROWSER, "about:blank"], env,
                        display, args.settle)
            else:
                print(f"bare WebKitGTK window: {MINI_BROWSER} is not installed")
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
