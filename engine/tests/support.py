"""Running the laid-out engine's steps as the application does, and media fixtures for them."""

import json
import os
import shutil
import subprocess
import tempfile
import wave

ENGINE = os.environ.get("LUMVARDE_ENGINE_DIR", "")
# Only a guard against a hang: on a loaded machine a step may take many times its usual time.
STEP_TIMEOUT = 600
STILL_PICTURE = "color=c=gray:size=160x120:rate=10"
MOVING_PICTURE = "testsrc=size=160x120:rate=10"


def engine_env(extra_path=None, **overrides):
    """The environment the application gives an engine child."""
    env = dict(os.environ)
    path = os.path.join(ENGINE, "bin") + os.pathsep + env.get("PATH", "")
    if extra_path:
        path = extra_path + os.pathsep + path
    env["PATH"] = path
    env["LUMVARDE_PROGRESS"] = "1"
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    site = os.path.join(ENGINE, "site-packages")
    env["PYTHONPATH"] = site + (os.pathsep + env["PYTHONPATH"] if env.get("PYTHONPATH") else "")
    env.update(overrides)
    return env


def engine_argv(module, args):
    return [os.path.join(ENGINE, "python", "bin", "python3"), "-m", f"helpers.{module}", *args]


class StepRun:
    def __init__(self, returncode, stdout, stderr):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr
        self.lines = [line for line in stdout.splitlines() if line.strip()]

    def events(self):
        return [json.loads(line) for line in self.lines]

    def last(self):
        return self.events()[-1]

    def notices(self, code=None):
        return [e for e in self.events() if e["event"] == "error" and e.get("fatal") is False
                and (code is None or e.get("msg_code") == code)]


def run_step(module, *args, env=None, timeout=STEP_TIMEOUT):
    proc = subprocess.run(engine_argv(module, [str(a) for a in args]), cwd=ENGINE, env=env or engine_env(),
                          capture_output=True, text=True, timeout=timeout, stdin=subprocess.DEVNULL)
    return StepRun(proc.returncode, proc.stdout, proc.stderr)


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-y", *args], check=True,
                   stdin=subprocess.DEVNULL)


def speak(text, path, voice=None):
    """Speaks the text into a WAV file: by default in the espeak voice and rate the English model
    of the engine recognises best; a voice "flite:NAME" speaks it in that voice of flite."""
    if voice and voice.startswith("flite:"):
        argv = ["flite", "-voice", voice.split(":", 1)[1], "-t", text, "-o", path]
    else:
        argv = ["espeak-ng", "-v", "en-us+f2", "-s", "170", "-w", path, text]
    subprocess.run(argv, check=True, stdin=subprocess.DEVNULL)


def voiced_extent(path, threshold=300):
    """The first and last moment a WAV file is louder than digital near-silence, in seconds."""
    with wave.open(path, "rb") as w:
        rate, width, count = w.getframerate(), w.getsampwidth(), w.getnframes()
        data = w.readframes(count)
    assert width == 2
    import array
    samples = array.array("h", data)
    loud = [i for i, s in enumerate(samples) if abs(s) > threshold]
    return loud[0] / rate, (loud[-1] + 1) / rate


def wav_duration(path):
    with wave.open(path, "rb") as w:
        return w.getnframes() / w.getframerate()


class SpokenClip:
    """Sentences spoken with given silences before each, muxed with a generated picture.

    ``spoken`` holds, for every sentence, the span in which its voice is audible.
    """

    def __init__(self, folder, sentences, silences_before, tail_s=0.5, picture=STILL_PICTURE, voice=None):
        self.folder = folder
        self.sentences = sentences
        self.spoken = []
        parts = []
        position = 0.0
        for index, (text, silence) in enumerate(zip(sentences, silences_before)):
            speech = os.path.join(folder, f"sentence{index}.wav")
            speak(text, speech, voice)
            with wave.open(speech, "rb") as w:
                rate = w.getframerate()
            gap = os.path.join(folder, f"gap{index}.wav")
            ffmpeg("-f", "lavfi", "-i", f"anullsrc=r={rate}:cl=mono", "-t", str(silence), "-c:a", "pcm_s16le", gap)
            parts += [gap, speech]
            position += wav_duration(gap)
            first, last = voiced_extent(speech)
            self.spoken.append((position + first, position + last))
            position += wav_duration(speech)
        tail = os.path.join(folder, "tail.wav")
        ffmpeg("-f", "lavfi", "-i", f"anullsrc=r={rate}:cl=mono", "-t", str(tail_s), "-c:a", "pcm_s16le", tail)
        parts.append(tail)
        listing = os.path.join(folder, "parts.txt")
        with open(listing, "w") as f:
            f.writelines(f"file '{p}'\n" for p in parts)
        self.audio = os.path.join(folder, "speech.wav")
        ffmpeg("-f", "concat", "-safe", "0", "-i", listing, "-c:a", "pcm_s16le", self.audio)
        self.duration = wav_duration(self.audio)
        self.video = self.mux(picture, "clip.mp4")

    def mux(self, picture, name):
        path = os.path.join(self.folder, name)
        ffmpeg("-f", "lavfi", "-i", picture, "-i", self.audio,
               "-t", f"{self.duration:.3f}", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
               "-c:a", "aac", "-b:a", "96k", path)
        return path


def temp_folder(test_case):
    path = tempfile.mkdtemp(prefix="lumvarde-engine-test-")
    test_case.addCleanup(shutil.rmtree, path, True)
    return path


def temp_folder_for_class(test_class):
    path = tempfile.mkdtemp(prefix="lumvarde-engine-test-")
    test_class.addClassCleanup(shutil.rmtree, path, True)
    return path


def kept_duration(document):
    return sum(s["end_s"] - s["start_s"] for s in document["segments"] if s["keep"])


def removed(document):
    return [(s["start_s"], s["end_s"]) for s in document["segments"] if not s["keep"]]


def overlap(a, b):
    return max(0.0, min(a[1], b[1]) - max(a[0], b[0]))


def word_errors(spoken_text, recognised_words):
    """How many spoken words were recognised, by the longest common subsequence."""
    import re
    spoken = re.findall(r"[a-z']+", spoken_text.lower())
    heard = [w.lower() for w in recognised_words]
    table = [[0] * (len(heard) + 1) for _ in range(len(spoken) + 1)]
    for i, a in enumerate(spoken):
        for j, b in enumerate(heard):
            table[i + 1][j + 1] = table[i][j] + 1 if a == b else max(table[i][j + 1], table[i + 1][j])
    return table[-1][-1], len(spoken)


SENTENCES = (
    "The quick brown fox jumps over the lazy dog.",
    "Today we are going to build a small video editor.",
    "Thank you for watching and see you next time.",
)
# Silence before each sentence: a short lead, a short pause, then the three-second gap.
SILENCES = (0.5, 0.6, 3.0)
_shared = {}


def proposal_clip():
    """Three spoken sentences, three seconds of silence between the second and the third.

    Made once per test run and shared by the test classes that need it.
    """
    if "clip" not in _shared:
        import atexit
        folder = tempfile.mkdtemp(prefix="lumvarde-engine-clip-")
        atexit.register(shutil.rmtree, folder, True)
        _shared["clip"] = SpokenClip(folder, SENTENCES, SILENCES)
    return _shared["clip"]


def gap(clip):
    """The silent stretch between the second and the third sentence."""
    return clip.spoken[1][1], clip.spoken[2][0]
