#!/usr/bin/env python3
"""Measures the proposal road of the laid-out engine on recordings it speaks in many voices.

    python3 engine/bench.py [--engine build/share/lumvarde/engine] [--voices all|LIST] [--timed LIST]
        [--minutes 10] [--turns 1] [--keep]
    taskset -c 0,1 python3 engine/bench.py      # as on a two-core machine

Every voice of the bench speaks a tutorial the engine was not tuned on: espeak-ng's English
voices, espeak-ng's voice variants (over its US English), every voice of flite (over room
noise), and the read book excerpts of Debian's pocketsphinx-testdata with 2 s of silence between
them. Each tutorial holds, at times known to the sample, pauses of many lengths, 12 filler
sounds, 3 phrases broken off and begun again, 3 sentences said twice, repeats of one or two
words, and a sentence a recogniser hears as "it's it's" ("once it sits evenly"). For each clip
the four steps run as the application runs them, the cut at each cut level (gentle, standard,
aggressive), and the bench prints how many milliseconds of correctly spoken words lie inside a
cut, how many sentences said twice lost one saying, how many fillers were cut or offered (and
which real words were offered or cut as fillers, and how many offers stand on correct speech per
ten minutes), and the restarts and short repeats. Two voices (EXTRA_VOICES) also speak a hesitant
speaker's tutorial, whose "er" is said in 0.14 s and whose "hmm" at -50.7 dBFS, three short
clips whose sentence said twice stands between a phrase broken off and an "uh", and a reading
without a slip, where every offer stands on correct speech.

The timed clips (--timed, by default the first espeak voice and the first flite voice, each
spoken --minutes long) are also measured for speed: each step's seconds, the proposal beside
the recogniser's own time on the same audio (the same decoders decoding the same utterances,
nothing else), and the render beside ffmpeg's own single pass of the same kept spans at the
same x264 settings, the two run by turns (wall clock and processor time), with the delivered
loudness and true peak. With --turns N the proposal runs N times, each between two runs of
the recogniser alone, and the median ratio is the figure.
Not a test: nothing is asserted; the acceptance line of each figure is printed beside it.
"""

import argparse
import json
import os
import random
import re
import resource
import shutil
import statistics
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
# keep whole; "filler" a hesitation sound it should cut or offer; "restart" a phrase broken off
# and "twice" the first saying of a sentence said twice, which the take after it repeats and the
# cut should remove; "repeat" a word or two said twice, which it may only offer.
# Tutorials the engine was not tuned on, each of 40 sentences with 12 fillers, 3 restarts and 3
# sentences said twice.
TYRE = [
    (0.6, "Hello and welcome to this short guide on fixing a flat tyre.", "keep"),
    (0.5, "Um", "filler"),
    (0.3, "You will need two tyre levers, a pump and a patch kit.", "keep"),
    (0.9, "First take the wheel off the frame.", "keep"),
    (0.7, "Open the brake", "restart"),
    (0.6, "Open the brake and loosen the quick release lever.", "keep"),
    (1.4, "Let the air out of the tube completely.", "keep"),
    (0.45, "Uh", "filler"),
    (0.3, "Push the first lever under the edge of the tyre.", "keep"),
    (1.6, "Hook it onto a spoke so it stays in place.", "twice"),
    (0.6, "Hook it onto a spoke so it stays in place.", "keep"),
    (0.8, "Slide the second lever along the rim.", "keep"),
    (0.5, "Hmm", "filler"),
    (0.3, "Now the tube comes out easily.", "keep"),
    (2.2, "Pump a little air into it and listen for the hiss.", "keep"),
    (0.6, "Er", "filler"),
    (0.3, "Mark the hole with a piece of chalk.", "keep"),
    (0.9, "Roughen the rubber", "restart"),
    (0.7, "Roughen the rubber around the hole with the sandpaper.", "keep"),
    (0.5, "Spread a thin layer of glue and wait a minute.", "keep"),
    (0.6, "Ah", "filler"),
    (0.3, "Press the patch down firmly for a while.", "keep"),
    (1.3, "Check the inside of the tyre for thorns or glass.", "keep"),
    (0.5, "Umm", "filler"),
    (0.3, "Put the tube back with a little air in it.", "keep"),
    (0.8, "Once it sits evenly, pump it up to the mark on the side.", "keep"),
    (0.6, "Uh", "filler"),
    (0.3, "Make sure the valve points straight at the hub.", "keep"),
    (1.8, "Work the bead back over the rim with your thumbs.", "twice"),
    (0.6, "Work the bead back over the rim with your thumbs.", "keep"),
    (0.5, "Hmm", "filler"),
    (0.3, "Avoid the levers here because they pinch the tube.", "keep"),
    (0.7, "Really", "repeat"),
    (0.15, "Really tight tyres need a little soap.", "keep"),
    (1.1, "Fit the wheel and close the brake again.", "keep"),
    (0.5, "Er", "filler"),
    (0.3, "Spin the wheel to see that it runs true.", "keep"),
    (0.8, "Carry a spare", "restart"),
    (0.6, "Carry a spare tube on longer rides to save time.", "keep"),
    (1.5, "A puncture at the roadside then takes five minutes.", "twice"),
    (0.6, "A puncture at the roadside then takes five minutes.", "keep"),
    (0.5, "Ah", "filler"),
    (0.3, "The whole job needs no special skill.", "keep"),
    (0.9, "The old tube", "repeat"),
    (0.2, "The old tube makes a fine strap for the garage.", "keep"),
    (0.6, "Um", "filler"),
    (0.3, "Thank you for watching and ride safely.", "keep"),
    (0.5, "Uh", "filler"),
    (0.3, "See you next time.", "keep"),
]
BREAD = [
    (0.6, "Today I will show you how to bake a simple loaf of bread.", "keep"),
    (0.5, "Uh", "filler"),
    (0.3, "All you need is flour, water, salt and yeast.", "keep"),
    (1.2, "Warm the water until it feels like a bath.", "keep"),
    (0.6, "Stir the yeast", "restart"),
    (0.6, "Stir the yeast into the water and wait ten minutes.", "keep"),
    (0.5, "Um", "filler"),
    (0.3, "Small bubbles show that the yeast is alive.", "keep"),
    (1.7, "Mix the flour and the salt in a large bowl.", "twice"),
    (0.6, "Mix the flour and the salt in a large bowl.", "keep"),
    (0.9, "Pour in the water slowly while you stir.", "keep"),
    (0.5, "Er", "filler"),
    (0.3, "The dough should feel soft but not sticky.", "keep"),
    (2.0, "Knead it on a floured table for ten minutes.", "keep"),
    (0.5, "Hmm", "filler"),
    (0.3, "Press with the heel of your hand and fold it over.", "keep"),
    (0.8, "Cover the bowl", "restart"),
    (0.7, "Cover the bowl with a damp towel and let it rise.", "keep"),
    (1.1, "It should double in size within an hour.", "keep"),
    (0.6, "Ah", "filler"),
    (0.3, "Punch the dough down to let the air escape.", "keep"),
    (0.7, "Shape it into a round loaf on a baking tray.", "keep"),
    (0.5, "Uh", "filler"),
    (0.3, "Heat the oven while the loaf rises again.", "keep"),
    (1.6, "Cut a shallow cross into the top with a sharp knife.", "twice"),
    (0.6, "Cut a shallow cross into the top with a sharp knife.", "keep"),
    (0.5, "Umm", "filler"),
    (0.3, "Bake it for about forty minutes.", "keep"),
    (0.7, "Very", "repeat"),
    (0.15, "Very dark crusts taste bitter, so watch the colour.", "keep"),
    (1.3, "Tap the bottom of the loaf when you think it is done.", "keep"),
    (0.5, "Er", "filler"),
    (0.3, "A hollow sound means the bread is ready.", "keep"),
    (0.9, "Let it cool", "restart"),
    (0.6, "Let it cool on a rack before you slice it.", "keep"),
    (1.4, "Warm bread is hard to cut without squashing it.", "twice"),
    (0.6, "Warm bread is hard to cut without squashing it.", "keep"),
    (0.5, "Hmm", "filler"),
    (0.3, "Keep the loaf in a paper bag for two days.", "keep"),
    (0.8, "The crumbs", "repeat"),
    (0.2, "The crumbs make good food for the birds.", "keep"),
    (0.6, "Ah", "filler"),
    (0.3, "Once it sits evenly on the board, the loaf cuts cleanly.", "keep"),
    (0.5, "Um", "filler"),
    (0.3, "That is all for today, happy baking.", "keep"),
    (0.6, "Er", "filler"),
    (0.3, "Goodbye.", "keep"),
]
TUTORIALS = {"tyre": TYRE, "bread": BREAD}
# The bread tutorial as a hesitant speaker says it: three of its fillers an "er" of 0.14 s, three
# a "hmm" at -50.7 dBFS (SHAPED), each where the recording around it is silent.
HESITANT = [(pause, "Hmm" if (kind, text) == ("filler", "Ah") and index < 25 else text, kind)
            for index, (pause, text, kind) in enumerate(BREAD)]
# How a filler of the hesitant speaker sounds: said in this many seconds, or at this RMS level.
SHAPED = {"Er": ("short", 0.14), "Hmm": ("soft", -50.7)}
# Short read clips of 30 to 45 s with a sentence said twice whose neighbours are short: a phrase
# broken off and an "uh"; the sentences that tell how unlike different sentences sound lie further off.
SHORT_WATER = [
    (0.6, "This is a quick tip about watering plants in the summer.", "keep"),
    (0.8, "Water them early in the morning before the day gets hot.", "keep"),
    (0.9, "Fill the", "restart"),
    (0.6, "Fill the can at the tap and let the water settle.", "twice"),
    (0.7, "Fill the can at the tap and let the water settle.", "keep"),
    (0.5, "Uh", "filler"),
    (0.3, "Pour slowly around the roots and never over the leaves.", "keep"),
    (1.0, "Wet leaves in strong sunshine can burn.", "keep"),
    (0.8, "Check the soil with a finger on the next day.", "keep"),
    (0.6, "That is all for now, see you soon.", "keep"),
]
SHORT_DESK = [
    (0.6, "Let us tidy a messy desk in five minutes.", "keep"),
    (0.8, "Clear everything off the top of it first.", "keep"),
    (0.5, "Um", "filler"),
    (0.4, "Sort the papers into three small piles on the floor.", "twice"),
    (0.7, "Sort the papers into three small piles on the floor.", "keep"),
    (0.8, "Throw the", "restart"),
    (0.6, "Throw the old ones straight into the recycling box.", "keep"),
    (1.1, "Wipe the top with a damp cloth and let it dry.", "keep"),
    (0.7, "Put back only what you use every day.", "keep"),
    (0.6, "The rest goes into a drawer.", "keep"),
]
SHORT_LAMP = [
    (0.6, "Here is how to change the bulb of a desk lamp.", "keep"),
    (0.9, "Unplug the lamp and let the old bulb cool down completely.", "keep"),
    (0.5, "Uh", "filler"),
    (0.3, "Turn it", "restart"),
    (0.5, "Turn the bulb to the left until it comes out.", "twice"),
    (0.7, "Turn the bulb to the left until it comes out.", "keep"),
    (0.5, "Hmm", "filler"),
    (0.4, "Screw the new one in", "restart"),
    (0.6, "Screw the new one in gently and plug the lamp back in.", "keep"),
    (1.0, "Switch it on to see that it works.", "keep"),
]
# A reading without a slip: the correctly spoken sentences of both tutorials, where every
# offer stands on correct speech.
CLEAN = [(pause, text, kind) for pause, text, kind in TYRE + BREAD if kind == "keep"]
TEXTS = dict(TUTORIALS, hesitant=HESITANT, short_water=SHORT_WATER, short_desk=SHORT_DESK, short_lamp=SHORT_LAMP,
             clean=CLEAN)
# The voices that also speak the texts beyond the tutorials, each text in each.
EXTRA_VOICES = ["espeak:en-us", "flite:slt"]
FLITE_NOISE = True
# Later rounds of a timed clip take the pauses before their kept sentences from a rotation the
# seed shuffles, so that no two rounds are alike.
PAUSE_ROTATION = [0.5, 1.4, 0.7, 2.2, 0.45, 3.0, 0.9, 1.25, 0.35, 4.0, 0.6, 1.9, 0.8]
LEVELS = [
    ("gentle", ["--policy", "standard", "--min-silence", "1.3", "--breathing-room", "0.45"], 1.3, 0.45),
    ("standard", ["--policy", "standard", "--min-silence", "1.2", "--breathing-room", "0.4"], 1.2, 0.4),
    ("aggressive", ["--policy", "aggressive"], 0.6, 0.2),
]
# espeak-ng's English voices (its mbrola voices need mbrola, not installed here).
ESPEAK_VOICES = ["en-us", "en-gb", "en-gb-scotland", "en-gb-x-gbclan", "en-gb-x-rp", "en-gb-x-gbcwmd", "en-029",
                 "en-us-nyc"]


def all_voices():
    """Every voice of the bench: espeak-ng's English voices, its variants over US English, every
    flite voice that speaks text, and "book"."""
    voices = [f"espeak:{v}" for v in ESPEAK_VOICES]
    listed = subprocess.run(["espeak-ng", "--voices=variant"], capture_output=True, text=True).stdout.splitlines()
    voices += [f"espeak:en-us+{line.split()[4].split('/')[-1]}" for line in listed[1:] if len(line.split()) > 4]
    flite = subprocess.run(["flite", "-lv"], capture_output=True, text=True).stdout.split(":", 1)[-1].split()
    # awb_time speaks the time of day only.
    voices += [f"flite:{v}" for v in flite if v != "awb_time"]
    voices += [f"{voice}@{text}" for text in TEXTS if text not in TUTORIALS for voice in EXTRA_VOICES]
    return voices + ["book"]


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

    def add(self, pause, text, kind, data, extent=None):
        first, last = extent or voiced_extent(data)
        silence = int(pause * self.rate)
        self.frames.append(b"\0\0" * silence)
        self.position += silence
        self.pieces.append(((self.position + first) / self.rate, (self.position + last) / self.rate, text, kind,
                            pause))
        self.frames.append(data)
        self.position += len(data) // 2

    def finish(self, noise=False, picture="testsrc2=size=1280x720:rate=30"):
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
                 picture, "-i", audio, *sound, "-t", f"{self.duration:.3f}",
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


def speak(voice, text, path, other_take=False):
    """Speaks text in a voice ("espeak:NAME" or "flite:NAME") into a WAV file at RATE. The other
    take of a sentence said twice is spoken a little faster, as a speaker says it again."""
    engine, name = voice.split(":", 1)
    if engine == "flite":
        stretch = ["--setf", "duration_stretch=0.93"] if other_take else []
        tool_run("flite", "-voice", name, *stretch, "-t", text, "-o", path + ".raw.wav")
    else:
        tool_run("espeak-ng", "-v", name, "-s", "180" if other_take else "165", "-w", path + ".raw.wav", text)
    tool_run("ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-y", "-i", path + ".raw.wav",
             "-ac", "1", "-ar", str(RATE), "-c:a", "pcm_s16le", path)
    os.remove(path + ".raw.wav")
    return read_wav(path)


def shaped(data, path, how):
    """A filler said shorter (("short", seconds): its voiced part sped up to that length) or softer
    (("soft", dBFS): its voiced part at that RMS level); with where its voice is heard, measured
    before it was made soft."""
    import array
    import math
    first, last = voiced_extent(data)
    kind, value = how
    if kind == "short":
        tempo = (last - first) / RATE / value
        filters = []
        while tempo > 2.0:
            filters.append("atempo=2.0")
            tempo /= 2.0
        filters.append(f"atempo={tempo:.4f}")
        tool_run("ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-y", "-i", path, "-af",
                 f"atrim=start_sample={first}:end_sample={last},{','.join(filters)}", "-ar", str(RATE),
                 "-c:a", "pcm_s16le", path + ".short.wav")
        data = read_wav(path + ".short.wav")
        return data, voiced_extent(data)
    values = array.array("h", data)
    voiced = values[first:last]
    rms = math.sqrt(sum(v * v for v in voiced) / max(1, len(voiced)))
    gain = 32768 * 10 ** (value / 20) / rms if rms else 0.0
    return array.array("h", (int(round(v * gain)) for v in values)).tobytes(), (first, last)


def spoken_clip(folder, name, voice, block, seed, minutes=0.0, picture="testsrc2=size=320x180:rate=10"):
    """The block spoken once, or again and again with shuffled pauses until ``minutes`` are full."""
    clip = Clip(folder, name)
    order = random.Random(seed)
    rotation = PAUSE_ROTATION[:]
    spoken = {}
    target = minutes * 60 * RATE
    number = 0
    while number == 0 or clip.position < target:
        if number:
            order.shuffle(rotation)
        for index, (pause, text, kind) in enumerate(block):
            if number and kind == "keep":
                pause = rotation[index % len(rotation)]
            key = (text, kind == "twice")
            if key not in spoken:
                path = os.path.join(clip.folder, f"piece{len(spoken)}.wav")
                data = speak(voice, text, path, other_take=kind == "twice")
                spoken[key] = shaped(data, path, SHAPED[text]) if block is HESITANT and text in SHAPED \
                    else (data, None)
            clip.add(pause, text, kind, *spoken[key])
        number += 1
    return clip.finish(noise=voice.startswith("flite:"), picture=picture)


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


def single_pass(clip, cut, output):
    """ffmpeg's own single pass over the kept spans of the cut at the render's x264 settings."""
    with open(cut) as f:
        kept = [(s["start_s"], s["end_s"]) for s in json.load(f)["segments"] if s["keep"]]
    # The render's own expression of the kept spans (a flat sum of a hundred spans and more is
    # beyond what ffmpeg parses).
    from helpers import render
    select = render._select_expression(kept, 0.0, 0.0)
    script = os.path.join(os.path.dirname(output), "select.filter")
    with open(script + ".v", "w") as f:
        f.write(f"select='{select}',setpts=N/FRAME_RATE/TB")
    with open(script + ".a", "w") as f:
        f.write(f"aselect='{select}',asetpts=N/SR/TB")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    started = time.monotonic()
    tool_run("ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-i", clip.video, "-map", "0:v:0", "-map", "0:a:0",
             "-filter_script:v", script + ".v", "-filter_script:a", script + ".a",
             "-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p", "-c:a", "aac",
             "-b:a", "192k", "-ar", "48000", "-movflags", "+faststart", "-f", "mp4", "-y", output)
    took = time.monotonic() - started
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return took, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def render_speed(engine, clip, cut, log, rounds=2):
    """Renders the approved cut and ffmpeg's single pass of it by turns; prints the medians, the
    render's loudness and true peak, and the music bed's loudness."""
    folder = os.path.dirname(cut)
    run_step(engine, "approve", ["--edl", cut, "--approver", "bench"], log)
    render = os.path.join(folder, "render.mp4")
    renders, passes, render_cpu, pass_cpu, ok = [], [], [], [], True
    for _ in range(rounds):
        took, cpu = single_pass(clip, cut, os.path.join(folder, "single.mp4"))
        passes.append(took)
        pass_cpu.append(cpu)
        took, _, done, _, cpu = run_step(engine, "render", [cut, "-o", render, "--require-approval"], log)
        renders.append(took)
        render_cpu.append(cpu)
        ok = ok and done
    took, floor = sorted(renders)[len(renders) // 2], sorted(passes)[len(passes) // 2]
    ratio = took / floor
    cpu, floor_cpu = sorted(render_cpu)[len(render_cpu) // 2], sorted(pass_cpu)[len(pass_cpu) // 2]
    loudness, peak = integrated_loudness(render), true_peak(render)
    print(f"{'render':18s} {took:7.2f} s  {clip.duration / took:7.1f}x realtime{'' if ok else '  FAILED'}  "
          f"{took / floor:.2f} times ffmpeg's single pass of the kept spans ({floor:.2f} s; by turns, "
          f"medians of {rounds}; goal <= 1.10)")
    print(f"{'':18s} processor time {cpu:.2f} s, the single pass's {floor_cpu:.2f} s: {cpu / floor_cpu:.2f} times "
          f"(what the wall-clock ratio is on a machine whose other work leaves these cores alone)")
    print(f"{'':18s} integrated loudness {loudness:.1f} LUFS (goal -14 +- 0.5), true peak {peak:.1f} dBFS "
          f"(goal <= -1)")
    bedded = os.path.join(folder, "render.music.mp4")
    took, _, ok, _, _ = run_step(engine, "music_bed", ["--in", render, "--out", bedded], log)
    print(f"{'music bed':18s} {took:7.2f} s  {clip.duration / took:7.1f}x realtime{'' if ok else '  FAILED'}  "
          f"integrated loudness {integrated_loudness(bedded):.1f} LUFS (stated -14)")
    return {"render_ratio": ratio, "render_cpu_ratio": cpu / floor_cpu, "lufs": loudness, "peak": peak}


RECOGNISER_FLOOR = r"""
import resource, sys, time
from helpers import speech, step, transcribe, source_cache
audio = sys.argv[1]
energies = [e for chunk in source_cache.chunks(audio) for e in speech.frame_energies(chunk)]
units = speech.voiced_units(energies)
runner = step.Step("recogniser")
started = time.monotonic()
transcribe.recognise(runner, audio, units, on_progress=lambda fraction, message: None, listen=False)
took = time.monotonic() - started
usage = [resource.getrusage(who) for who in (resource.RUSAGE_SELF, resource.RUSAGE_CHILDREN)]
print(took, sum(u.ru_utime + u.ru_stime for u in usage))
"""


def recogniser_time(engine, clip):
    """Seconds the recogniser alone takes on the clip's audio, and its processor seconds: the same
    decoders on the same utterances, as the transcription starts them, and nothing else."""
    raw = os.path.join(clip.folder, "floor.s16")
    tool_run("ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-i", clip.video, "-map", "0:a:0", "-vn",
             "-ac", "1", "-ar", "16000", "-f", "s16le", "-y", raw)
    env = dict(os.environ, PYTHONPATH=os.path.join(engine, "site-packages"), PYTHONDONTWRITEBYTECODE="1",
               LUMVARDE_PROGRESS="0")
    out = subprocess.run([os.path.join(engine, "python", "bin", "python3"), "-c", RECOGNISER_FLOOR, raw],
                         cwd=engine, env=env, capture_output=True, text=True, stdin=subprocess.DEVNULL)
    os.remove(raw)
    took, cpu = out.stdout.strip().splitlines()[-1].split()
    return float(took), float(cpu)


def propose(engine, clip, log, timed, edit_name="edit", levels=True):
    """Runs the four steps on a clip in a new edit folder, then (with ``levels``) the cut at every
    level; returns the transcript, the cut of each level, and (timed) the proposal's seconds."""
    edit = os.path.join(clip.folder, edit_name)
    os.makedirs(edit)
    transcript = os.path.join(edit, "transcript.json")
    clean = os.path.join(edit, "transcript.clean.json")
    cut = os.path.join(edit, "edit.edl.json")
    first_level = LEVELS[1]

    def decision(level):
        return [clean, "-o", cut, *level[1], "--cut-grade", level[0], "--video", clip.video,
                "--content-profile", "auto", "--pause-vision"]

    steps = [
        ("transcribe", [clip.video, "-o", transcript]),
        ("clean_transcript", [transcript, "-o", clean]),
        ("pack_transcripts", ["--edit-dir", edit]),
        ("cut_decision", decision(first_level)),
    ]
    minutes = clip.duration / 60
    total = total_cpu = 0.0
    for module, step_args in steps:
        took, mib, ok, decodes, cpu = run_step(engine, module, step_args, log)
        total += took
        total_cpu += cpu
        if timed:
            print(f"{module:18s} {took:7.2f} s  {took / minutes:6.2f} s/min  {clip.duration / took:7.1f}x realtime  "
                  f"cpu {cpu / minutes:6.2f} s/min  peak {mib:5.0f} MiB  ffmpeg runs {decodes}"
                  f"{'' if ok else '  FAILED'}")
        elif not ok:
            print(f"{clip.name}: {module} FAILED")
    if not levels:
        return transcript, None, cut, (total, total_cpu)
    # The cut of the first level is read before the other levels' re-runs replace it.
    with open(cut) as f:
        cuts = {first_level[0]: json.load(f)}
    shutil.copy(cut, os.path.join(edit, f"edit.{first_level[0]}.edl.json"))
    for level in LEVELS:
        if level is first_level:
            continue
        took, _, ok, decodes, _ = run_step(engine, "cut_decision", decision(level), log)
        if timed:
            print(f"{'re-run ' + level[0]:18s} {took:7.2f} s  {took / minutes * 10:6.2f} s per 10 min of source  "
                  f"ffmpeg runs {decodes}{'' if ok else '  FAILED'}")
        with open(cut) as f:
            cuts[level[0]] = json.load(f)
        shutil.copy(cut, os.path.join(edit, f"edit.{level[0]}.edl.json"))
    # The standard cut stays as the folder's cut, for the render.
    run_step(engine, "cut_decision", decision(first_level), log)
    return transcript, cuts, cut, (total, total_cpu)


def judged(clip, document, min_silence, breathing_room):
    """How a cut of the clip fares against what was spoken."""
    removed = [(s["start_s"], s["end_s"]) for s in document["segments"] if not s["keep"]]
    filler_cuts = [(s["start_s"], s["end_s"]) for s in document["segments"] if not s["keep"] and s["reason"] == "filler"]
    offered = [(s["start_s"], s["end_s"]) for s in document["audit"]["removed_words_guard"]["auto_kept_spans"]]

    def gone(span, cuts=removed):
        return sum(overlap(c, span) for c in cuts)

    result = {"lost_ms": 0.0, "lost": [], "fillers": 0, "fillers_offered": 0, "filler_total": 0, "twice": 0,
              "twice_offered": 0, "twice_total": 0, "restarts": 0, "restart_total": 0, "repeats_cut": 0, "repeats_offered": 0,
              "repeat_total": 0, "real_cut_as_filler": 0, "real_offered": 0}
    for index, (start, end, text, kind, _) in enumerate(clip.pieces):
        span = (start, end)
        whole = gone(span) >= 0.8 * (end - start)
        touched = any(overlap(o, span) > 0 for o in offered)
        if kind == "keep":
            lost = gone(span)
            if lost > 0:
                result["lost_ms"] += 1000 * lost
                result["lost"].append((start, round(1000 * lost), text))
            if gone(span, filler_cuts) > 0:
                result["real_cut_as_filler"] += 1
            result["real_offered"] += sum(1 for o in offered if overlap(o, span) > 0.5 * (o[1] - o[0]))
        elif kind == "filler":
            result["filler_total"] += 1
            result["fillers"] += whole
            result["fillers_offered"] += (not whole) and touched
        elif kind == "twice":
            result["twice_total"] += 1
            result["twice"] += whole
            result["twice_offered"] += (not whole) and touched
        elif kind == "restart":
            result["restart_total"] += 1
            result["restarts"] += whole
        elif kind == "repeat":
            result["repeat_total"] += 1
            result["repeats_cut"] += whole
            result["repeats_offered"] += (not whole) and touched
    result["offers_per_10_min"] = result["real_offered"] * 600 / clip.duration
    long_pauses = clip.pauses(min_silence)
    result["pauses"] = sum(1 for p in long_pauses if gone(p) >= (p[1] - p[0]) - breathing_room - 0.25)
    result["pause_total"] = len(long_pauses)
    return result


def report(clip, transcript, cuts):
    """Prints one line per cut level of a clip; returns the judgements."""
    with open(transcript) as f:
        heard = [w["word"] for w in json.load(f)["words"]]
    wer = word_error_rate(words_of(clip.script()), [w.lower() for w in heard])
    out = {}
    for name, _, min_silence, breathing_room in LEVELS:
        r = judged(clip, cuts[name], min_silence, breathing_room)
        out[name] = r
        line = (f"{clip.name:24s} {name:10s} WER {100 * wer:4.0f} %  lost {r['lost_ms']:5.0f} ms  "
                f"twice {r['twice']}+{r['twice_offered']}/{r['twice_total']}  restarts {r['restarts']}/{r['restart_total']}  "
                f"fillers {r['fillers']}+{r['fillers_offered']}/{r['filler_total']}  "
                f"short repeats cut {r['repeats_cut']} offered {r['repeats_offered']}/{r['repeat_total']}  "
                f"real words offered {r['real_offered']} ({r['offers_per_10_min']:.1f} per 10 min, goal <= 3) "
                f"cut as filler {r['real_cut_as_filler']}  "
                f"pauses {r['pauses']}/{r['pause_total']}")
        print(line, flush=True)
        for start, ms, text in r["lost"][:4]:
            print(f"    {start:8.2f} s  {ms:5d} ms of \"{text}\"")
    return out


def clip_for(folder, voice, index, minutes=0.0, picture="testsrc2=size=320x180:rate=10"):
    if voice == "book":
        return read_book_clip(folder)
    voice, _, text = voice.partition("@")
    name = voice.replace(":", "-").replace("+", "-")
    text = text or list(TUTORIALS)[index % len(TUTORIALS)]
    return spoken_clip(folder, f"{name}-{text}", voice, TEXTS[text], seed=index, minutes=minutes, picture=picture)


def measure_voice(engine, folder, voice, index, log):
    """The quality of the cut of one voice's clip, at every cut level."""
    clip = clip_for(folder, voice, index)
    transcript, cuts, _, _ = propose(engine, clip, log, timed=False)
    return report(clip, transcript, cuts)


def measure_timed(engine, folder, voice, index, minutes, log, render=True, turns=1):
    """The speed of the road and of the render on a long clip of a voice, with its quality. With
    several turns the proposal runs that often, each in a new edit folder between two runs of the
    recogniser alone, and the median of the turns' ratios is the figure (a machine whose other work
    comes and goes moves single turns by a tenth and more)."""
    clip = clip_for(folder, voice, index, minutes=minutes, picture="testsrc2=size=1280x720:rate=30")
    cores = len(os.sched_getaffinity(0))
    print(f"\n== timed clip {clip.name}: {clip.duration:.1f} s, 1280x720 30 fps H.264 + AAC; {cores} cores granted")
    (recogniser, recogniser_cpu) = recogniser_time(engine, clip)
    ratios = []
    for turn in range(turns):
        if turns > 1:
            print(f"-- turn {turn + 1} of {turns}")
        found = propose(engine, clip, log, timed=True, edit_name="edit" if turn == 0 else f"edit-{turn + 1}",
                        levels=turn == 0)
        if turn == 0:
            transcript, cuts, cut, _ = found
        total, total_cpu = found[3]
        (recogniser_after, recogniser_cpu_after) = recogniser_time(engine, clip)
        floor = (recogniser + recogniser_after) / 2
        floor_cpu = (recogniser_cpu + recogniser_cpu_after) / 2
        print(f"{'the proposal':18s} {total:7.2f} s  {clip.duration / total:7.1f}x realtime; the recogniser alone "
              f"{recogniser:.2f} s before, {recogniser_after:.2f} s after: {total / floor:.2f} times its time "
              f"(goal <= 1.15)")
        print(f"{'':18s} processor time {total_cpu:.2f} s, the recogniser's {recogniser_cpu:.2f} s before, "
              f"{recogniser_cpu_after:.2f} s after: {total_cpu / floor_cpu:.2f} times (what the wall-clock ratio "
              f"is on a machine whose other work leaves these cores alone)")
        ratios.append(total / floor)
        recogniser, recogniser_cpu = recogniser_after, recogniser_cpu_after
    if turns > 1:
        print(f"{'the proposal':18s} by turn: {', '.join(f'{r:.2f}' for r in ratios)} times the recogniser; "
              f"median {statistics.median(ratios):.2f} (goal <= 1.15)")
    rendered = render_speed(engine, clip, cut, log) if render else {}
    judgement = report(clip, transcript, cuts)
    rendered["proposal_ratio"] = statistics.median(ratios)
    return rendered, judgement


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--engine", default=os.path.join(HERE, "..", "build", "share", "lumvarde", "engine"))
    parser.add_argument("--voices", default="all", help="all, or voices such as espeak:en-us+klatt,flite:slt@bread,book (@ names the text)")
    parser.add_argument("--timed", default="espeak:en-us,flite:slt",
                        help="voices whose long clip is timed (none for no timing)")
    parser.add_argument("--minutes", type=float, default=10.0, help="length of a timed clip")
    parser.add_argument("--part", default="1/1", metavar="K/N",
                        help="measure only the K-th of N equal parts of the voices (to run parts side by side, "
                             "each on its own two cores)")
    parser.add_argument("--no-render", action="store_true", help="time the proposal of the timed clips only")
    parser.add_argument("--turns", type=int, default=1,
                        help="times the proposal of a timed clip runs, each between two runs of the recogniser "
                             "alone; the median ratio counts")
    parser.add_argument("--keep", action="store_true", help="keep the generated files")
    args = parser.parse_args()
    engine = os.path.abspath(args.engine)
    folder = tempfile.mkdtemp(prefix="lumvarde-bench-")
    voices = all_voices() if args.voices == "all" else [] if args.voices == "none" else args.voices.split(",")
    timed = [] if args.timed == "none" else args.timed.split(",")
    part, parts = (int(n) for n in args.part.split("/"))
    voices = voices[part - 1::parts]
    try:
        os.makedirs(os.path.join(folder, "bin"))
        # Every ffmpeg run of a step is noted, so that a re-run that decodes nothing shows it.
        with open(os.path.join(folder, "bin", "ffmpeg"), "w") as f:
            f.write(f"#!/bin/sh\necho run >> \"$BENCH_FFMPEG_LOG\"\nexec {shutil.which('ffmpeg')} \"$@\"\n")
        os.chmod(os.path.join(folder, "bin", "ffmpeg"), 0o755)
        log = {"folder": folder, "runs": 0}
        speeds = []
        for index, voice in enumerate(timed):
            speeds.append(measure_timed(engine, folder, voice, index + 1, args.minutes, log, not args.no_render,
                                        max(1, args.turns)))
        print(f"\n== {len(voices)} voices, one tutorial each ({', '.join(TUTORIALS)} by turns, or the text named "
              f"after @), every cut level")
        results = {}
        for index, voice in enumerate(voices):
            if voice == "book" and not os.path.isdir(LIBRIVOX):
                print(f"book: {LIBRIVOX} is missing (Debian's pocketsphinx-testdata)")
                continue
            try:
                results[voice] = measure_voice(engine, folder, voice, index, log)
            except (subprocess.CalledProcessError, OSError, ValueError) as error:
                print(f"{voice}: could not be measured: {error}")
        summary(results, speeds)
    finally:
        if args.keep:
            print(f"files kept in {folder}")
        else:
            shutil.rmtree(folder, ignore_errors=True)


def summary(results, speeds):
    """The acceptance figures over every voice and level."""
    judgements = [(voice, level, r) for voice, levels in results.items() for level, r in levels.items()]
    if judgements:
        lost = [(v, l, r["lost_ms"]) for v, l, r in judgements if r["lost_ms"] > 0]
        twice = [(v, l) for v, l, r in judgements if l != "gentle" and r["twice"] < r["twice_total"]]
        fillers = [(v, l, f"{r['fillers'] + r['fillers_offered']} of {r['filler_total']}") for v, l, r in judgements
                   if r["filler_total"] and 12 * (r["fillers"] + r["fillers_offered"]) < 10 * r["filler_total"]]
        offers = [(v, l, r["offers_per_10_min"]) for v, l, r in judgements if r["offers_per_10_min"] > 3]
        rates = sorted(r["offers_per_10_min"] for _, _, r in judgements)
        as_filler = [(v, l) for v, l, r in judgements if r["real_cut_as_filler"]]
        print(f"\n== summary over {len(results)} voices x {len(LEVELS)} cut levels")
        print(f"correctly spoken words inside a cut: {sum(x[2] for x in lost):.0f} ms in {len(lost)} clip-levels "
              f"(goal 0)" + "".join(f"\n    {v} {l}: {ms:.0f} ms" for v, l, ms in lost))
        print(f"sentences said twice not losing one saying (standard, aggressive): {len(twice)} clip-levels (goal 0)"
              + "".join(f"\n    {v} {l}" for v, l in twice))
        print(f"voices with fewer than 10 of 12 fillers (or that share) cut or offered: {len(fillers)} clip-levels "
              f"(goal 0)"
              + "".join(f"\n    {v} {l}: {n}" for v, l, n in fillers))
        print(f"real words cut as fillers: {len(as_filler)} clip-levels (goal 0)")
        print(f"offers on correct speech per 10 minutes: median {rates[len(rates) // 2]:.1f}, most {rates[-1]:.1f}; "
              f"more than 3 in {len(offers)} clip-levels (goal 0)"
              + "".join(f"\n    {v} {l}: {n:.1f}" for v, l, n in offers))
    for rendered, _ in speeds:
        print(f"timed: proposal {rendered['proposal_ratio']:.2f}x the recogniser (goal <= 1.15)"
              + (f", render {rendered['render_ratio']:.2f}x ffmpeg's single pass (goal <= 1.10; processor time "
                 f"{rendered['render_cpu_ratio']:.2f}x), "
                 f"{rendered['lufs']:.1f} LUFS, true peak {rendered['peak']:.1f} dBFS" if "lufs" in rendered else ""))


if __name__ == "__main__":
    sys.exit(main())
