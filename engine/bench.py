#!/usr/bin/env python3
"""Measures the proposal road of the laid-out engine on recordings it makes with espeak-ng.

    python3 engine/bench.py [--engine build/share/lumvarde/engine] [--minutes 10] [--clips a,b,book] [--keep]
    taskset -c 0,1 python3 engine/bench.py      # as on a two-core machine

Two recordings (720p picture, AAC speech), each in its own voice, speed and text, hold at known
times pauses of many lengths, filler sounds of several spellings, a phrase broken off and begun
again, a sentence said twice and a word said twice. A third ("book") is the read book excerpts
of Debian's pocketsphinx-testdata with 2 s of silence between them. For each, the bench runs the
four steps as the application does (on the first also the cut decision once more at another cut
level, as a re-run), and prints per step the seconds per minute of source and the multiple of
realtime, the same run's floor (ffmpeg decoding the audio alone), the peak memory of the step's
processes, the transcription's word error rate, how many of the inserted pauses of at least
the minimum silence the cut shortened, which fillers, retakes and stutters it cut, and how many
milliseconds of correctly spoken words it removed. Not a test: nothing is asserted.
"""

import argparse
import json
import os
import random
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 22050
MIN_SILENCE_S = 1.2
BREATHING_ROOM_S = 0.4
STANDARD = ["--policy", "standard", "--min-silence", str(MIN_SILENCE_S), "--breathing-room", str(BREATHING_ROOM_S)]
GENTLE = ["--policy", "standard", "--min-silence", "1.3", "--breathing-room", "0.45"]
LIBRIVOX = "/usr/share/pocketsphinx/test/data/librivox"

# One block of a recording: (silence before, text, what it is). "keep" is speech the cut must
# keep whole; "filler", "retake" (a phrase broken off, or a sentence said twice, before the take
# that stays) and "stutter" (a word said twice) are what it should remove when it hears them.
BLOCK_A = [
    (0.5, "Today we are going to build a small video editor.", "keep"),
    (0.4, "Um", "filler"),
    (0.2, "The quick brown fox jumps over the lazy dog.", "keep"),
    (1.8, "First we open the project and look at the timeline.", "keep"),
    (0.7, "Then we cut the long", "retake"),
    (0.6, "Then we cut the long pauses out of the recording.", "keep"),
    (3.5, "This part of the program reads the transcript.", "keep"),
    (1.2, "Uh", "filler"),
    (0.25, "We can keep the good takes and remove the bad ones.", "keep"),
    (2.5, "Let me show you how the preview works.", "retake"),
    (0.5, "Let me show you how the preview works.", "keep"),
    (0.9, "Every change is saved to the disk right away.", "keep"),
    (0.6, "Hmm", "filler"),
    (0.3, "Then", "stutter"),
    (0.12, "Then the settings are simple and the routine is fine.", "keep"),
    (0.6, "Now we export the video and upload it.", "keep"),
    (0.5, "Ah", "filler"),
    (1.5, "Thank you for watching and see you next time.", "keep"),
]
BLOCK_B = [
    (0.6, "Welcome back to the workshop on sound and light.", "keep"),
    (0.5, "So the goal is to keep the rhythm of the talk steady.", "keep"),
    (0.45, "Er", "filler"),
    (0.3, "Good lighting matters more than an expensive camera.", "keep"),
    (2.0, "Place the lamp", "retake"),
    (0.7, "Place the lamp behind the screen and a little to the side.", "keep"),
    (0.8, "Umm", "filler"),
    (0.3, "Microphones", "stutter"),
    (0.15, "Microphones pick up every echo in a bare room.", "keep"),
    (1.6, "A blanket on the wall softens the reflections.", "retake"),
    (0.6, "A blanket on the wall softens the reflections.", "keep"),
    (0.9, "Record a few seconds of silence before you begin.", "keep"),
    (0.4, "Uh", "filler"),
    (0.3, "If this video helped you please share it with a friend.", "keep"),
    (2.6, "Okay, that is all for today.", "keep"),
]
# Spoken in flite's voices, which the engine was never tuned on, over room noise: a sentence whose
# "can, and" a recogniser hears as "can can", and sentences of 13 and 30 words said twice.
THIRTEEN = "We planted the seeds in rows and covered them with a thin layer."
THIRTY = ("When the summer came the whole family gathered in the garden to pick the ripe tomatoes "
          "and to share the harvest with the neighbours who had helped us all year.")
BLOCK_C = [
    (0.6, "Grandmother kept a watering can, and a basket of tools by the door.", "keep"),
    (0.5, "Um", "filler"),
    (0.3, "The soil was dark and soft after the rain.", "keep"),
    (1.6, THIRTEEN, "retake"),
    (0.6, THIRTEEN, "keep"),
    (0.9, "Uh", "filler"),
    (0.3, "Later that week the first green shoots came up.", "keep"),
    (2.0, "Water the plants", "retake"),
    (0.7, "Water the plants early in the morning before the sun is high.", "keep"),
    (1.4, THIRTY, "retake"),
    (0.7, THIRTY, "keep"),
    (0.6, "Hmm", "filler"),
    (0.3, "Birds", "stutter"),
    (0.15, "Birds came to eat the seeds we had left on the table.", "keep"),
    (1.2, "Can you hand me that can, and the rake as well?", "keep"),
    (0.5, "Er", "filler"),
    (0.3, "That is how a small garden feeds a family.", "keep"),
]
# (name, voice, words per minute, block, seed of its pause rotation); a voice "flite:NAME" is
# spoken by flite (its own pace) and laid over room noise.
CLIPS = [
    ("a", "en-us+f2", 170, BLOCK_A, 1),
    ("b", "en-us+klatt", 155, BLOCK_B, 7),
    ("slt", "flite:slt", 0, BLOCK_C, 3),
    ("rms", "flite:rms", 0, BLOCK_A + BLOCK_C, 5),
]
# Later blocks take the pauses before their kept sentences from a rotation the seed shuffles,
# so that no two blocks are alike.
PAUSE_ROTATION = [0.5, 1.4, 0.7, 2.2, 0.45, 3.0, 0.9, 1.25, 0.35, 4.0, 0.6, 1.9, 0.8]


def tool_run(*argv):
    subprocess.run(list(argv), check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)


def voiced_extent(samples, threshold=300):
    import array
    values = array.array("h", samples)
    loud = [i for i, s in enumerate(values) if abs(s) > threshold]
    return (loud[0], loud[-1] + 1) if loud else (0, 0)


def read_wav(path, rate=RATE):
    with wave.open(path, "rb") as w:
        assert (w.getframerate(), w.getsampwidth(), w.getnchannels()) == (rate, 2, 1), path
        return w.readframes(w.getnframes())


class Clip:
    """A recording and, for every piece of it, where its voice is heard."""

    def __init__(self, folder, name, rate=RATE):
        self.name = name
        self.rate = rate
        self.folder = os.path.join(folder, name)
        os.makedirs(self.folder)
        self.pieces = []  # (start_s, end_s, text, kind, silence inserted before it)
        self.frames = []
        self.position = 0

    def add(self, pause, text, kind, data):
        first, last = voiced_extent(data)
        silence = int(pause * self.rate)
        self.frames.append(b"\0\0" * silence)
        self.position += silence
        self.pieces.append(((self.position + first) / self.rate, (self.position + last) / self.rate, text, kind,
                            pause))
        self.frames.append(data)
        self.position += len(data) // 2

    def finish(self, noise=False):
        with open(os.path.join(self.folder, "pieces.json"), "w") as f:
            json.dump(self.pieces, f)
        self.frames.append(b"\0\0" * (self.rate // 2))
        self.position += self.rate // 2
        self.duration = self.position / self.rate
        audio = os.path.join(self.folder, "speech.wav")
        with wave.open(audio, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(self.rate)
            w.writeframes(b"".join(self.frames))
        self.frames = []
        self.video = os.path.join(self.folder, "clip.mp4")
        # Room noise: pink noise about 50 dB below full scale under the voice.
        sound = (["-f", "lavfi", "-i", f"anoisesrc=colour=pink:amplitude=0.004:sample_rate={self.rate}",
                  "-filter_complex", "[1:a][2:a]amix=inputs=2:duration=first:normalize=0[a]", "-map", "0:v",
                  "-map", "[a]"] if noise else [])
        tool_run("ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                 "testsrc2=size=1280x720:rate=30", "-i", audio, *sound, "-t", f"{self.duration:.3f}",
                 "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k",
                 self.video)
        return self

    def script(self):
        return " ".join(piece[2] for piece in self.pieces)

    def pauses(self, at_least):
        """The silent gaps before the pieces with at least that much silence inserted."""
        out = []
        previous = 0.0
        for start, end, _, _, inserted in self.pieces:
            if inserted >= at_least:
                out.append((previous, start))
            previous = end
        return out


def spoken_clip(folder, name, voice, speed, block, seed, minutes):
    clip = Clip(folder, name)
    order = random.Random(seed)
    rotation = PAUSE_ROTATION[:]
    spoken = {}
    target = minutes * 60 * RATE
    number = 0
    while clip.position < target:
        order.shuffle(rotation)
        for index, (pause, text, kind) in enumerate(block):
            if number and kind == "keep":
                pause = rotation[index % len(rotation)]
            if text not in spoken:
                path = os.path.join(clip.folder, f"piece{len(spoken)}.wav")
                if voice.startswith("flite:"):
                    tool_run("flite", "-voice", voice.split(":", 1)[1], "-t", text, "-o", path + ".raw.wav")
                    tool_run("ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-y", "-i", path + ".raw.wav",
                             "-ac", "1", "-ar", str(RATE), "-c:a", "pcm_s16le", path)
                else:
                    tool_run("espeak-ng", "-v", voice, "-s", str(speed), "-w", path, text)
                spoken[text] = read_wav(path)
            clip.add(pause, text, kind, spoken[text])
        number += 1
    return clip.finish(noise=voice.startswith("flite:"))


def read_book_clip(folder):
    """The read book excerpts of pocketsphinx's test data, 2 s of silence between them."""
    with open(os.path.join(LIBRIVOX, "transcription")) as f:
        lines = [re.match(r"<s> (.*) </s> \((.*)\)", line.strip()).groups() for line in f if line.strip()]
    clip = Clip(folder, "book", rate=16000)
    for text, name in lines:
        clip.add(2.0, text, "keep", read_wav(os.path.join(LIBRIVOX, name + ".wav"), rate=16000))
    return clip.finish()


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                continue
            children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run_step(engine, module, args, log):
    """Runs a step as the application does.

    Returns (seconds, peak MiB of its processes, ok, ffmpeg runs, processor seconds).
    """
    env = dict(os.environ)
    env["PATH"] = os.path.join(log["folder"], "bin") + os.pathsep + os.path.join(engine, "bin") + os.pathsep \
        + env.get("PATH", "")
    env["LUMVARDE_PROGRESS"] = "1"
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    env["PYTHONPATH"] = os.path.join(engine, "site-packages")
    env["BENCH_FFMPEG_LOG"] = os.path.join(log["folder"], f"ffmpeg-{log['runs']}.log")
    log["runs"] += 1
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    started = time.monotonic()
    proc = subprocess.Popen([os.path.join(engine, "python", "bin", "python3"), "-m", f"helpers.{module}", *args],
                            cwd=engine, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    peak = [0]
    stop = threading.Event()

    def sample():
        while not stop.wait(0.05):
            peak[0] = max(peak[0], sum(rss_kib(p) for p in descendants(proc.pid)))

    sampler = threading.Thread(target=sample, daemon=True)
    sampler.start()
    out, err = proc.communicate()
    took = time.monotonic() - started
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    stop.set()
    sampler.join()
    decodes = 0
    if os.path.exists(env["BENCH_FFMPEG_LOG"]):
        with open(env["BENCH_FFMPEG_LOG"]) as f:
            decodes = sum(1 for _ in f)
    if proc.returncode != 0:
        print(f"{module} FAILED ({proc.returncode}): {err[-400:]} {out[-400:]}")
    return took, peak[0] / 1024, proc.returncode == 0, decodes, cpu


def words_of(text):
    return re.findall(r"[a-z']+", text.lower())


def word_error_rate(reference, hypothesis):
    previous = list(range(len(hypothesis) + 1))
    for i, ref in enumerate(reference, start=1):
        current = [i] + [0] * len(hypothesis)
        for j, hyp in enumerate(hypothesis, start=1):
            current[j] = min(previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (ref != hyp))
        previous = current
    return previous[-1] / max(1, len(reference))


def overlap(a, b):
    return max(0.0, min(a[1], b[1]) - max(a[0], b[0]))


def audio_floor(video, duration):
    started = time.monotonic()
    tool_run("ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-i", video, "-map", "0:a:0", "-vn",
             "-ac", "1", "-ar", "16000", "-f", "s16le", "-y", os.devnull)
    return duration / (time.monotonic() - started)


def integrated_loudness(path):
    err = subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-i", path, "-map", "0:a:0", "-af",
                          "ebur128=framelog=verbose", "-f", "null", "-"], capture_output=True, text=True,
                         stdin=subprocess.DEVNULL).stderr
    found = re.findall(r"I:\s*(-?[0-9.]+) LUFS", err[err.rfind("Summary:"):])
    return float(found[0]) if found else float("nan")


def true_peak(path):
    err = subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-i", path, "-map", "0:a:0", "-af",
                          "ebur128=peak=true", "-f", "null", "-"], capture_output=True, text=True,
                         stdin=subprocess.DEVNULL).stderr
    found = re.findall(r"Peak:\s*(-?[0-9.]+) dBFS", err[err.rfind("Summary:"):])
    return float(found[0]) if found else float("nan")


def single_pass_floor(clip, cut):
    """Seconds ffmpeg itself takes to encode the same cut in one pass at the render's settings."""
    with open(cut) as f:
        kept = [(s["start_s"], s["end_s"]) for s in json.load(f)["segments"] if s["keep"]]
    select = "+".join(f"between(t,{a:.3f},{b:.3f})" for a, b in kept)
    started = time.monotonic()
    tool_run("ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-i", clip.video,
             "-vf", f"select='{select}',setpts=N/FRAME_RATE/TB", "-af", f"aselect='{select}',asetpts=N/SR/TB",
             "-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p", "-c:a", "aac",
             "-b:a", "192k", "-f", "mp4", "-y", os.devnull)
    return time.monotonic() - started


def render_loudness(engine, clip, cut, log):
    """Renders the approved cut, and a music bed under it, and measures their loudness."""
    folder = os.path.dirname(cut)
    run_step(engine, "approve", ["--edl", cut, "--approver", "bench"], log)
    render = os.path.join(folder, "render.mp4")
    took, _, ok, _, _ = run_step(engine, "render", [cut, "-o", render, "--require-approval"], log)
    floor = single_pass_floor(clip, cut)
    print(f"{'render':18s} {took:7.2f} s  {clip.duration / took:7.1f}x realtime{'' if ok else '  FAILED'}  "
          f"{took / floor:.2f} times ffmpeg's own single-pass encode of the cut ({floor:.2f} s)  "
          f"integrated loudness {integrated_loudness(render):.1f} LUFS (stated -14), "
          f"true peak {true_peak(render):.1f} dBFS (ceiling -1)")
    bedded = os.path.join(folder, "render.music.mp4")
    took, _, ok, _, _ = run_step(engine, "music_bed", ["--in", render, "--out", bedded], log)
    print(f"{'music bed':18s} {took:7.2f} s  {clip.duration / took:7.1f}x realtime{'' if ok else '  FAILED'}  "
          f"integrated loudness {integrated_loudness(bedded):.1f} LUFS (stated -14)")


def measure(engine, clip, log, rerun):
    """Runs the road on one clip and prints its speed and the quality of its cut."""
    minutes = clip.duration / 60
    edit = os.path.join(clip.folder, "edit")
    os.makedirs(edit)
    transcript = os.path.join(edit, "transcript.json")
    clean = os.path.join(edit, "transcript.clean.json")
    cut = os.path.join(edit, "edit.edl.json")
    decision = [clean, "-o", cut, *STANDARD, "--cut-grade", "standard", "--video", clip.video,
                "--content-profile", "auto", "--pause-vision"]
    steps = [
        ("transcribe", [clip.video, "-o", transcript]),
        ("clean_transcript", [transcript, "-o", clean]),
        ("pack_transcripts", ["--edit-dir", edit]),
        ("cut_decision", decision),
    ]
    cores = len(os.sched_getaffinity(0))
    print(f"\n== clip {clip.name}: {clip.duration:.1f} s, 1280x720 30 fps H.264 + AAC; {cores} cores granted")
    floor_before = audio_floor(clip.video, clip.duration)
    total = 0.0
    total_cpu = 0.0
    peak = 0.0
    for module, step_args in steps:
        took, mib, ok, decodes, cpu = run_step(engine, module, step_args, log)
        total += took
        total_cpu += cpu
        peak = max(peak, mib)
        print(f"{module:18s} {took:7.2f} s  {took / minutes:6.2f} s/min  {clip.duration / took:7.1f}x realtime  "
              f"cpu {cpu / minutes:6.2f} s/min  peak {mib:5.0f} MiB  ffmpeg runs {decodes}"
              f"{'' if ok else '  FAILED'}")
    floor_after = audio_floor(clip.video, clip.duration)
    floor = (floor_before + floor_after) / 2
    print(f"{'the road':18s} {total:7.2f} s  {total / minutes:6.2f} s/min  {clip.duration / total:7.1f}x realtime  "
          f"cpu {total_cpu / minutes:6.2f} s/min  peak {peak:5.0f} MiB")
    print(f"floor: ffmpeg decodes the audio alone at {floor_before:.0f}x realtime before the road, "
          f"{floor_after:.0f}x after; the road takes {floor / (clip.duration / total):.0f} times the audio decode")
    print(f"processor time: {total_cpu:.1f} s, {clip.duration / total_cpu * cores:.1f}x realtime at best if the "
          f"{cores} cores were the road's alone")
    if rerun:
        took, mib, ok, decodes, _ = run_step(engine, "cut_decision", [clean, "-o", cut, *GENTLE, "--cut-grade",
                                                                   "gentle", "--video", clip.video,
                                                                   "--content-profile", "auto", "--pause-vision"], log)
        print(f"{'re-run at gentle':18s} {took:7.2f} s  {took / minutes * 10:6.2f} s per 10 min of source  "
              f"ffmpeg runs {decodes}{'' if ok else '  FAILED'}")
        # The standard cut again, for the quality figures below.
        run_step(engine, "cut_decision", decision, log)
        render_loudness(engine, clip, cut, log)
    quality(clip, transcript, cut)


def quality(clip, transcript, cut):
    """Prints how well the transcript and the cut of a clip match what was spoken."""
    with open(transcript) as f:
        heard = [w["word"] for w in json.load(f)["words"]]
    wer = word_error_rate(words_of(clip.script()), [w.lower() for w in heard])
    print(f"transcription: word error rate {100 * wer:.1f} % ({len(heard)} words heard, "
          f"{len(words_of(clip.script()))} spoken)")
    with open(cut) as f:
        document = json.load(f)
    removed = [(s["start_s"], s["end_s"]) for s in document["segments"] if not s["keep"]]
    long_pauses = clip.pauses(MIN_SILENCE_S)
    # Shortened: no more than the breathing room and the fading voice beside it is left.
    shortened = sum(1 for p in long_pauses
                    if sum(overlap(c, p) for c in removed) >= (p[1] - p[0]) - BREATHING_ROOM_S - 0.25)
    print(f"pauses: {shortened} of the {len(long_pauses)} inserted pauses of at least {MIN_SILENCE_S} s shortened")
    for p in long_pauses:
        gone = sum(overlap(c, p) for c in removed)
        if gone < (p[1] - p[0]) - BREATHING_ROOM_S - 0.25:
            print(f"    {p[0]:8.2f}-{p[1]:.2f} s: {gone:.2f} s of {p[1] - p[0]:.2f} s removed")
    lost = []
    for start, end, text, kind, _ in clip.pieces:
        if kind == "keep":
            gone = sum(overlap(c, (start, end)) for c in removed)
            if gone > 0:
                lost.append((start, gone, text))
    print(f"correctly spoken words cut: {1000 * sum(g for _, g, _ in lost):.0f} ms in {len(lost)} places")
    for start, gone, text in lost[:10]:
        print(f"    {start:8.2f} s  {1000 * gone:5.0f} ms of \"{text}\"")
    for kind in ("filler", "retake", "stutter"):
        pieces = [(p[0], p[1]) for p in clip.pieces if p[3] == kind]
        if pieces:
            cut_pieces = sum(1 for p in pieces if sum(overlap(c, p) for c in removed) >= 0.8 * (p[1] - p[0]))
            left = sum(max(0.0, (p[1] - p[0]) - sum(overlap(c, p) for c in removed)) for p in pieces)
            print(f"{kind}s: {cut_pieces} of {len(pieces)} cut, {1000 * left:.0f} ms of them left audible")
            missed = {}
            for start, end, text, what, _ in clip.pieces:
                if what == kind and sum(overlap(c, (start, end)) for c in removed) < 0.8 * (end - start):
                    missed[text] = missed.get(text, 0) + 1
            for text, count in sorted(missed.items()):
                print(f"    missed {count}x: {len(words_of(text))} words \"{text[:48]}\"")
    suggested = document["audit"]["removed_words_guard"]["auto_kept_spans"]
    print(f"kept as suggestions (recogniser unsure): {len(suggested)}: "
          + ", ".join(f"{s['preview']}@{s['start_s']:.1f}" for s in suggested[:12]))
    print(f"cut: {sum(e - s for s, e in removed):.1f} s removed of {clip.duration:.1f} s in {len(removed)} cuts, "
          f"profile {document['audit']['content_profile']}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--engine", default=os.path.join(HERE, "..", "build", "share", "lumvarde", "engine"))
    parser.add_argument("--minutes", type=float, default=10.0)
    parser.add_argument("--clips", default="a,b,slt,rms,book", help="which clips to measure (a, b, slt, rms, book)")
    parser.add_argument("--keep", action="store_true", help="keep the generated files")
    args = parser.parse_args()
    engine = os.path.abspath(args.engine)
    folder = tempfile.mkdtemp(prefix="lumvarde-bench-")
    wanted = args.clips.split(",")
    try:
        os.makedirs(os.path.join(folder, "bin"))
        # Every ffmpeg run of a step is noted, so that a re-run that decodes nothing shows it.
        with open(os.path.join(folder, "bin", "ffmpeg"), "w") as f:
            f.write(f"#!/bin/sh\necho run >> \"$BENCH_FFMPEG_LOG\"\nexec {shutil.which('ffmpeg')} \"$@\"\n")
        os.chmod(os.path.join(folder, "bin", "ffmpeg"), 0o755)
        log = {"folder": folder, "runs": 0}
        for name, voice, speed, block, seed in CLIPS:
            if name in wanted:
                print(f"making a {args.minutes:g}-minute recording ({voice}"
                      f"{f', {speed} words/min' if speed else ''}) …", flush=True)
                measure(engine, spoken_clip(folder, name, voice, speed, block, seed, args.minutes), log,
                        rerun=name == "a")
        if "book" in wanted:
            if os.path.isdir(LIBRIVOX):
                measure(engine, read_book_clip(folder), log, rerun=False)
            else:
                print(f"\n== clip book: {LIBRIVOX} is missing (Debian's pocketsphinx-testdata)")
    finally:
        if args.keep:
            print(f"files kept in {folder}")
        else:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
