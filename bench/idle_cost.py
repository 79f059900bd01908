"""The idle mode of window_memory.py: what the program costs with its windows shown and nothing
recorded, with meeting detection off and on, run by run (see window_memory.py)."""

import json
import os
import statistics
import subprocess
import tempfile
import time

from recording_cost import (Pulse, SessionBus, children, start_application, stop_application, task_files, threads,
                            wait_for)


def run_ns(pid):
    """Processor time of each living thread of `pid`, in nanoseconds, by thread id."""
    return {tid: int(text.split()[0]) for tid, text in task_files(pid, "schedstat").items() if text.split()}


class ThreadMeter:
    """Processor time and wake-ups of a set of processes from a start, thread by thread: the
    scheduler's nanoseconds, where the process's clock ticks would round an idle minute to
    nothing. A thread that ends meanwhile is left out."""

    def __init__(self, pids):
        self.pids = pids
        self.started = time.monotonic()
        self.cpu = {pid: run_ns(pid) for pid in pids}
        self.threads = {pid: threads(pid) for pid in pids}

    def report(self, title):
        seconds = time.monotonic() - self.started
        cpu, rows = 0, []
        for pid in self.pids:
            before_cpu, before = self.cpu[pid], self.threads[pid]
            cpu += sum(ns - before_cpu.get(tid, 0) for tid, ns in run_ns(pid).items())
            for tid, (name, count) in threads(pid).items():
                rows.append((count - before.get(tid, (name, 0))[1], f"{name} ({tid})"))
        rows.sort(reverse=True)
        wakeups = sum(count for count, _ in rows)
        share = 100 * cpu / 1e9 / seconds
        print(f"  {title}: {share:.3f} % of a core, {wakeups / seconds:.1f} wake-ups/s ({len(rows)} threads)")
        for count, name in rows[:6]:
            if count > 0:
                print(f"      {name:<32} {count / seconds:8.1f} wake-ups/s")
        return share, wakeups / seconds


def widget_shown(display):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quorvil$"],
                           env=dict(os.environ, DISPLAY=display), capture_output=True)
    return found.returncode == 0


def detection_setting(config):
    try:
        with open(config) as f:
            return json.load(f).get("meetingDetection", {}).get("enabled")
    except (OSError, ValueError, AttributeError):
        return None


def idle(application, display, seconds, detection, settle):
    """One idle spell of `application`; answers the figures, or None when it did not come up."""
    with tempfile.TemporaryDirectory(prefix="quorvil-idle-cost-") as folder:
        pulse = Pulse(os.path.join(folder, "pulse"), speech=False)
        try:
            bus = SessionBus(pulse.env)
        except BaseException:
            pulse.stop()
            raise
        home = os.path.join(folder, "home")
        config = os.path.join(home, "data", "Quorvil", "config.json")
        os.makedirs(os.path.dirname(config))
        with open(config, "w") as f:
            json.dump({"meetingDetection": {"enabled": detection}}, f)
        app = start_application(application, bus.env, display, home)
        try:
            if not wait_for(lambda: widget_shown(display), 60):
                print("  the widget did not appear")
                return None
            # The pointer rests away from the widget, as a person's does at other work.
            subprocess.run(["xdotool", "mousemove", "0", "0"], env=dict(os.environ, DISPLAY=display))
            time.sleep(settle)
            tree = children(app.pid)
            native, everything = ThreadMeter([app.pid]), ThreadMeter(tree)
            time.sleep(seconds)
            if detection_setting(config) != detection:
                print(f"  the settings file no longer says detection {'on' if detection else 'off'}")
                return None
            return {"native": native.report("native process"),
                    "tree": everything.report(f"whole tree ({len(tree)} processes)")}
        finally:
            stop_application(app)
            bus.stop()
            pulse.stop()


def compare(application, display, seconds, runs, settle):
    results = {False: [], True: []}
    for run in range(runs):
        for detection in (False, True):
            print(f"idle {seconds:.0f} s, meeting detection {'on' if detection else 'off'} (run {run + 1})",
                  flush=True)
            figures = idle(application, display, seconds, detection, settle)
            if figures:
                results[detection].append(figures)
    if not results[False] or not results[True]:
        print("medians: a setting has no run")
        return
    med = lambda detection, key, i: statistics.median(row[key][i] for row in results[detection])
    print("medians")
    for key, title in (("native", "native process"), ("tree", "whole tree")):
        off_cpu, on_cpu = med(False, key, 0), med(True, key, 0)
        off_wake, on_wake = med(False, key, 1), med(True, key, 1)
        print(f"  {title}: detection off {off_cpu:.3f} % and {off_wake:.1f} wake-ups/s, on {on_cpu:.3f} % and "
              f"{on_wake:.1f} wake-ups/s: {on_cpu - off_cpu:+.3f} points, {on_wake - off_wake:+.1f} wake-ups/s "
              f"(medians of {len(results[False])} and {len(results[True])} runs)")
