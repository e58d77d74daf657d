#!/usr/bin/env python3
"""Queues automatic cuts of spoken clips in a running Lumvarde and watches its GUI thread.

    landing_meter.py BUILD DISPLAY OUTDIR [--cpus 0,1] [--repeats N] [--clips N] [--rounds N] [--open] [--perf]

The clips are generated (espeak-ng, ffmpeg) like the automatic-cut benchmark's. With --open they are
handed to the running instance as a file manager's "Open with" does, so each is selected as it comes
and the last one's review is drawn when its run lands; else they are dropped into a watch folder.
This happens in two rounds (--rounds) in one new home: the program is started, the clips come and
land, the program quits; then it starts again in the same home and new copies of the clips come.
The first round is a home's first import, in which the graphics driver compiles the shaders of
what the import shows and keeps them in the home's cache; the last is every later one. The
figures of each round are printed; the JSON holds the last round's, the first round's beside it.
The running instance marks its GUI thread's event loop for this meter (loop_marks.py): a stretch is
the wall time the thread stays away from its loop, whatever it does meanwhile (computes, loads a
library, waits for the render thread); its CPU time is given beside it. Screenshots of the landing
go to OUTDIR. Prints every stretch away from the loop over 30 ms and, last, one JSON object with the
longest after the clips came, away and without rest, and the GUI thread's CPU time (read from
/proc/<pid>/task/<pid>/schedstat). The goal is 100 ms at most.
"""
import argparse, datetime, glob, json, os, shutil, subprocess, sys, tempfile, threading, time

from loop_marks import AWAY, WITHOUT_REST, Marks, describe

p = argparse.ArgumentParser()
p.add_argument("build")
p.add_argument("display")
p.add_argument("out")
p.add_argument("--cpus")
p.add_argument("--perf", action="store_true")  # perf record of the last round's GUI thread into OUTDIR
p.add_argument("--repeats", type=int, default=6)
p.add_argument("--clips", type=int, default=3)
p.add_argument("--quiet-s", type=float, default=25)
p.add_argument("--rounds", type=int, default=2)
p.add_argument("--open", action="store_true")
p.add_argument("--app")
a = p.parse_args()
os.makedirs(a.out, exist_ok=True)
work = tempfile.mkdtemp(prefix="lumvarde-landing-")

def run(*cmd, **kw):
    subprocess.run(cmd, check=True, **kw)

# A spoken clip like the automatic-cut benchmark's.
def make_clip(path, n):
    lst = os.path.join(work, f"list{n}.txt")
    with open(lst, "w") as f:
        for i in range(a.repeats):
            s, r, g = (os.path.join(work, f"{x}{n}_{i}.wav") for x in "srg")
            run("espeak-ng", "-v", "en-us", "-s", "150", "-w", s,
                f"Hello and welcome to part {i} of recording {n}. Today we look at cutting a video, and um, at the pauses in it.")
            run("ffmpeg", "-nostdin", "-v", "error", "-y", "-i", s, "-ar", "16000", "-ac", "1", r)
            run("ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=16000:cl=mono", "-t", "1.5", g)
            f.write(f"file '{r}'\nfile '{g}'\n")
    sp = os.path.join(work, f"speech{n}.wav")
    run("ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", lst, "-c", "copy", sp)
    mov = os.path.join(work, f"spoken{n}.mov")
    run("ffmpeg", "-nostdin", "-v", "error", "-y", "-i", sp, "-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25",
        "-shortest", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "ultrafast", "-c:a", "aac", mov)
    run("ffmpeg", "-nostdin", "-v", "error", "-y", "-i", mov, "-c:v", "copy", "-af", "apad", "-c:a", "aac",
        "-shortest", path)

clips = []
for n in range(a.clips):
    c = os.path.join(work, f"talk{n}.mov")
    make_clip(c, n)
    clips.append(c)

home = os.path.join(work, "home")
watch = os.path.join(work, "watch")
for d in ("run", ".config/Lumvarde", ".local/share/Lumvarde"):
    os.makedirs(os.path.join(home, d), exist_ok=True)
os.chmod(os.path.join(home, "run"), 0o700)
os.makedirs(watch)
suite = "org.lumvarde.Lumvarde.uitests.bench-landing"
since = (datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(seconds=5)).strftime("%Y-%m-%dT%H:%M:%S.000Z")
with open(os.path.join(home, ".config/Lumvarde", suite + ".json"), "w") as f:
    json.dump({"settings.onboardingCompleted": True, "settings.repoPath": os.path.join(a.build, "share/lumvarde/engine"),
               "settings.schemaVersion": 5, "settings.watchFolderEnabled": True, "settings.watchFolderPath": watch,
               "settings.watchFolderEnabledSince": {"$date": since}}, f)

env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=os.path.join(home, "run"), XDG_CONFIG_HOME=os.path.join(home, ".config"),
           XDG_DATA_HOME=os.path.join(home, ".local/share"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
           XDG_STATE_HOME=os.path.join(home, ".local/state"), LUMVARDE_UI_TESTING="1", LUMVARDE_UI_TEST_SUITE=suite,
           DISPLAY=a.display)

def shot(name):
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1440x900", "-i", a.display,
                    "-frames:v", "1", os.path.join(a.out, name)], env=env)


def one_round(r, last):
    """Starts the program, brings the clips, waits for their cuts and quits; returns the round's figures."""
    prefix = f"round {r + 1}: " if a.rounds > 1 else ""
    cmd = [a.app or os.path.join(a.build, "bin/lumvarde")]
    if a.cpus:
        cmd = ["taskset", "-c", a.cpus] + cmd
    log = open(os.path.join(a.out, f"app{r + 1}.log"), "w")
    marks = Marks(os.path.join(work, f"loop-marks{r + 1}"))
    start = time.monotonic()
    app = subprocess.Popen(cmd, env=dict(env, LUMVARDE_EVENT_LOOP_MARKS=marks.path), stdout=log,
                           stderr=subprocess.STDOUT)
    pid = app.pid
    samples = []
    stop = threading.Event()

    def sample():
        nxt = time.monotonic()
        while not stop.is_set():
            try:
                with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
                    c, w, _ = f.read().split()
            except OSError:
                return
            samples.append((time.monotonic(), int(c), int(w)))
            nxt += 0.01
            time.sleep(max(0, nxt - time.monotonic()))

    threading.Thread(target=sample, daemon=True).start()
    events = []

    def ev(text):
        t = time.monotonic() - start
        events.append((t, text))
        print(f"{prefix}{t:7.2f} {text}", flush=True)

    time.sleep(6)
    if not marks.open(timeout_s=10):
        app.kill()
        sys.exit("the program wrote no marks of its event loop")
    ev("window settled")
    shot(f"{r + 1}-start.png")
    perf = None
    if a.perf and last:
        perf = subprocess.Popen(["perf", "record", "-e", "cpu-clock", "-F", "250", "--call-graph", "dwarf,16384", "-t",
                                 str(pid), "-o", os.path.join(a.out, "perf.data")],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Each round's clips in a folder of their own, so each round imports new recordings.
    folder = os.path.join(watch, "in" if r == 0 else f"in{r + 1}")
    if a.open:
        # Handed to the running instance, as a file manager's "Open with" does: each is selected as it comes.
        targets = []
        for c in clips:
            t = os.path.join(folder, os.path.basename(c))
            os.makedirs(os.path.dirname(t), exist_ok=True)
            shutil.copy(c, t)
            targets.append(t)
        subprocess.run([os.path.join(a.build, "bin/lumvarde")] + targets, env=env, timeout=30)
    else:
        os.makedirs(folder, exist_ok=True)
        for c in clips:
            shutil.copy(c, os.path.join(folder, os.path.basename(c)))
    ev("clips copied")
    seen = {}
    last_change = time.monotonic()
    shots = 0
    while True:
        for edl in glob.glob(os.path.join(folder, "**", "edit.edl.json"), recursive=True):
            m = os.stat(edl).st_mtime
            if seen.get(edl) != m:
                seen[edl] = m
                last_change = time.monotonic()
                ev(f"cut written: {os.path.relpath(edl, watch)}")
        if len(seen) >= len(clips) and time.monotonic() - last_change > a.quiet_s:
            break
        if len(seen) >= len(clips) and shots < 4 and time.monotonic() - last_change > shots * 4:
            shot(f"{r + 1}-landed-{shots}.png")
            ev(f"screenshot {r + 1}-landed-{shots}")
            shots += 1
        if time.monotonic() - start > 600:
            ev("timeout")
            break
        time.sleep(0.1)
    shot(f"{r + 1}-end.png")
    if perf:
        perf.send_signal(2)
        perf.wait()
    stop.set()
    ended = time.monotonic_ns()
    away = marks.over(AWAY, 30, 0, ended)
    copied = next(t for t, e in events if e == "clips copied")
    copied_ns = int((start + copied) * 1e9)
    after = (marks.longest(AWAY, copied_ns, ended), marks.longest(WITHOUT_REST, copied_ns, ended))
    app.terminate()
    try:
        app.wait(10)
    except subprocess.TimeoutExpired:
        app.kill()

    print(f"{prefix}stretches away from the event loop over 30 ms (start s, wall ms, cpu ms):")
    stretches = [((b / 1e9) - start, wall, cpu) for b, wall, cpu in away]
    for s0, wall, cpu in stretches:
        print(f"  {s0:7.2f} {wall:7.0f} {'?' if cpu is None else f'{cpu:7.0f}'}{'  (after the clips)' if s0 > copied else ''}")
    print(f"{prefix}longest after the clips came: away {describe(after[0])}, without rest {describe(after[1])}; "
          "goal 100 ms at most", flush=True)
    return {"events": events, "stretches": stretches, "longest_after_clips_ms": after[0][0],
            "longest_after_clips_cpu_ms": after[0][1], "longest_without_rest_after_clips_ms": after[1][0],
            "gui_cpu_ms": (samples[-1][1] - samples[0][1]) / 1e6}


rounds = [one_round(r, r == a.rounds - 1) for r in range(a.rounds)]
final = rounds[-1]
summary = {k: final[k] for k in ("longest_after_clips_ms", "longest_after_clips_cpu_ms",
                                 "longest_without_rest_after_clips_ms", "gui_cpu_ms")}
if len(rounds) > 1:
    summary["first_import_longest_after_clips_ms"] = rounds[0]["longest_after_clips_ms"]
    summary["first_import_longest_after_clips_cpu_ms"] = rounds[0]["longest_after_clips_cpu_ms"]
print(json.dumps(summary))
json.dump({"rounds": rounds}, open(os.path.join(a.out, "result.json"), "w"))
shutil.rmtree(work, ignore_errors=True)
