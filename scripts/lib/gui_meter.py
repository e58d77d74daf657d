#!/usr/bin/env python3
"""Launches Lumvarde once and watches it.

What a user feels is how long the window goes without answering: the wall time the GUI thread
stays away from its event loop, whether it computes, loads a library or waits for the render
thread. Lumvarde writes every such stretch into a file this meter names
(LUMVARDE_EVENT_LOOP_MARKS, read by loop_marks.py): "away" ends at every look of the loop for
events, "without rest" only when the loop sleeps with nothing to do. Beside them the GUI thread's
own CPU time is read from /proc/<pid>/task/<pid>/schedstat every 10 ms. Prints one JSON object: the
milliseconds from launch to a visible window, to its first frame and to each awaited log line or
file, the longest stretches (wall ms, CPU ms) before and after the window, and the resident memory.

    gui_meter.py --display :N [--await-line TEXT]... [--await-path GLOB]... [--settle-ms MS]
                 [--actions FILE] -- APP ARGS...
    gui_meter.py --until-exit [--log FILE] -- PROGRAM ARGS...

--until-exit watches a program without a window (a test host), which writes no marks, until it
ends and prints its longest on-CPU stretch (a run of samples in which the thread was on the CPU or
waiting for it at least half the time, broken by two samples in a row that were not) and its exit
status.

--await-path waits, as --await-line does, until a file matching the pattern is there: a launch
that fills the caches for the next ones waits for what the program writes into them after its
first frame (GStreamer's plugin registry).

--actions names a Python file defining act(pid, window_id, resident, stretches), called once the
awaited lines have come: resident(pid) reads the memory in MB, stretches(since_ns, until_ns) the
longest stretches between two times of time.monotonic_ns(). It may drive the window (xdotool) and
returns a dict that is merged into the result.
"""
import argparse
import glob
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from loop_marks import AWAY, WITHOUT_REST, Marks  # noqa: E402

# The engine's benchmark reads a process's memory the same way.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "engine"))
from bench import rss_kib  # noqa: E402

PERIOD = 0.010


def schedstat(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
            cpu, wait, _ = f.read().split()
            return int(cpu), int(wait)
    except (OSError, ValueError):
        return None


def resident_mb(pid):
    return rss_kib(pid) / 1024.0


class Meter:
    """Samples the GUI thread every 10 ms on a thread of its own."""

    def __init__(self, pid):
        self.pid = pid
        self.samples = []  # (wall ns, cpu ns, wait ns)
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        next_at = time.monotonic()
        while not self.stop.is_set():
            stat = schedstat(self.pid)
            if stat is None:
                break
            self.samples.append((time.monotonic_ns(), stat[0], stat[1]))
            next_at += PERIOD
            time.sleep(max(0.0, next_at - time.monotonic()))

    def longest(self, since_ns=0, until_ns=None):
        """The longest on-CPU stretch (CPU ms) and its wall length (ms) between the two times: only
        an estimate from outside, for a program that writes no marks."""
        best, best_wall = 0.0, 0.0
        run_cpu, run_wall, idle = 0.0, 0.0, 0
        for (w0, c0, q0), (w1, c1, q1) in zip(self.samples, self.samples[1:]):
            if w1 < since_ns or (until_ns is not None and w0 > until_ns):
                continue
            wall = w1 - w0
            cpu = c1 - c0
            # The kernel books CPU and wait time in scheduler ticks and at switches, so one sample
            # of a busy thread may read little or nothing: a stretch ends at two quiet samples.
            idle = 0 if (cpu + (q1 - q0)) >= 0.5 * wall else idle + 1
            if idle >= 2:
                run_cpu, run_wall = 0.0, 0.0
                continue
            run_cpu += cpu
            run_wall += wall
            if run_cpu > best:
                best, best_wall = run_cpu, run_wall
        return best / 1e6, best_wall / 1e6

    def cpu_ms(self, since_ns=0, until_ns=None):
        picked = [s for s in self.samples if s[0] >= since_ns and (until_ns is None or s[0] <= until_ns)]
        return (picked[-1][1] - picked[0][1]) / 1e6 if len(picked) > 1 else 0.0


def window_of(pid, display):
    try:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^Lumvarde$"],
                             env=dict(os.environ, DISPLAY=display), capture_output=True, text=True, timeout=2)
    except subprocess.TimeoutExpired:
        return None
    ids = out.stdout.split()
    return ids[0] if ids else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--display")
    parser.add_argument("--until-exit", action="store_true")
    parser.add_argument("--await-line", action="append", default=[])
    parser.add_argument("--await-path", action="append", default=[])
    parser.add_argument("--settle-ms", type=int, default=1000)
    parser.add_argument("--timeout-s", type=float, default=120)
    parser.add_argument("--actions")
    parser.add_argument("--log")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command

    if args.until_exit:
        log = open(args.log, "w") if args.log else subprocess.DEVNULL
        program = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT)
        meter = Meter(program.pid)
        status = program.wait()
        meter.stop.set()
        print(json.dumps({"status": status, "longest": meter.longest(), "gui_cpu_ms": meter.cpu_ms()}))
        return status
    marks_dir = tempfile.mkdtemp(prefix="lumvarde-marks-")
    marks = Marks(os.path.join(marks_dir, "loop"))
    env = dict(os.environ, DISPLAY=args.display, LUMVARDE_EVENT_LOOP_MARKS=marks.path)
    start = time.monotonic_ns()
    app = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    meter = Meter(app.pid)

    def stretches(since_ns, until_ns):
        return {"away": marks.longest(AWAY, since_ns, until_ns),
                "without_rest": marks.longest(WITHOUT_REST, since_ns, until_ns),
                "on_cpu": meter.longest(since_ns, until_ns)}
    lines = queue.Queue()
    log = open(args.log, "w") if args.log else None

    def read():
        for line in app.stdout:
            lines.put((time.monotonic_ns(), line))
        lines.put((time.monotonic_ns(), None))

    threading.Thread(target=read, daemon=True).start()
    result = {"awaited": {}}
    pending = list(args.await_line)
    paths = list(args.await_path)
    window_at = None
    window_id = None
    deadline = time.monotonic() + args.timeout_s
    ended = False
    while time.monotonic() < deadline and (window_at is None or pending or paths) and not ended:
        try:
            while True:
                at, line = lines.get_nowait()
                if line is None:
                    ended = True
                    break
                if log:
                    log.write(line)
                for wanted in list(pending):
                    if wanted in line:
                        result["awaited"][wanted] = (at - start) / 1e6
                        pending.remove(wanted)
        except queue.Empty:
            pass
        for wanted in list(paths):
            if glob.glob(wanted):
                result["awaited"][wanted] = (time.monotonic_ns() - start) / 1e6
                paths.remove(wanted)
        if window_at is None:
            window_id = window_of(app.pid, args.display)
            if window_id:
                window_at = time.monotonic_ns()
        time.sleep(0.005)
    if window_at is None or pending or paths:
        result["error"] = ("no window" if window_at is None else
                           "never logged: " + ", ".join(pending) if pending else "never written: " + ", ".join(paths))
    elif not marks.open(timeout_s=5):
        result["error"] = "the program wrote no marks of its event loop"
    else:
        result["window_ms"] = (window_at - start) / 1e6
        time.sleep(args.settle_ms / 1000.0)
        settled = time.monotonic_ns()
        first_frame = marks.first_frame_ns()
        result["first_frame_ms"] = (first_frame - start) / 1e6 if first_frame else None
        result["before_window"] = stretches(0, window_at)
        result["after_window"] = stretches(window_at, settled)
        result["gui_cpu_ms"] = meter.cpu_ms()
        result["resident_mb"] = resident_mb(app.pid)
        if args.actions:
            scope = {}
            with open(args.actions) as f:
                exec(f.read(), scope)
            acted_from = time.monotonic_ns()
            result.update(scope["act"](app.pid, window_id, resident_mb, stretches))
            result["while_acting"] = stretches(acted_from, time.monotonic_ns())
    meter.stop.set()
    app.terminate()
    try:
        app.wait(5)
    except subprocess.TimeoutExpired:
        app.kill()
    # Drain what the app still wrote, for the log.
    if log:
        while not lines.empty():
            _, line = lines.get()
            if line:
                log.write(line)
        log.close()
    print(json.dumps(result))
    shutil.rmtree(marks_dir, ignore_errors=True)
    return 0 if "error" not in result else 1


if __name__ == "__main__":
    sys.exit(main())
