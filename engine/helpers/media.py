"""ffmpeg and ffprobe as the steps use them: always an argument list, never a shell.

The tools are found on the search path, which the application leads with the engine's own
``bin`` folder. Every run belongs to the step, so an interruption stops it (see step.py).
"""

import json
import math
import os
import re
import shutil
import signal
import subprocess
import threading
from collections import deque

from .step import StepError

STDERR_TAIL_LINES = 40


def tool(name):
    path = shutil.which(name)
    if path is None:
        raise StepError(f"{name} was not found on the search path")
    return path


def _last_line(lines):
    for line in reversed(lines):
        line = line.strip()
        if line:
            return line
    return "no message"


def _fraction(text):
    try:
        num, _, den = text.partition("/")
        value = float(num) / float(den or 1)
        return value if math.isfinite(value) and value > 0 else None
    except (ValueError, ZeroDivisionError):
        return None


def probe(step, path):
    """Duration, frame rate, sample rate and the audio stream of a media file."""
    if not os.path.isfile(path):
        # A pipe, a device or a link to one would hold ffprobe for ever, or feed it without end.
        if os.path.exists(path):
            raise StepError(f"The source {os.path.basename(path)} is not a regular file, so it was not read.")
        raise StepError(f"The source file does not exist: {path}")
    proc = step.popen([tool("ffprobe"), "-v", "error", "-print_format", "json",
                       "-show_format", "-show_streams", path],
                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = proc.communicate()
    step.reap(proc)
    if proc.returncode != 0:
        raise StepError(f"The source could not be read: {_last_line(err.decode('utf-8', 'replace').splitlines())}")
    try:
        info = json.loads(out.decode("utf-8", "replace"))
    except ValueError:
        raise StepError("The source could not be read: ffprobe gave no readable answer")
    streams = info.get("streams") or []
    audio = next((s for s in streams if s.get("codec_type") == "audio"), None)
    video = next((s for s in streams if s.get("codec_type") == "video"
                  and not (s.get("disposition") or {}).get("attached_pic")), None)
    duration = None
    for candidate in ((info.get("format") or {}).get("duration"),
                      (audio or {}).get("duration"), (video or {}).get("duration")):
        try:
            value = float(candidate)
        except (TypeError, ValueError):
            continue
        if math.isfinite(value) and value > 0:
            duration = value
            break
    fps = None
    if video is not None:
        fps = _fraction(video.get("avg_frame_rate") or "") or _fraction(video.get("r_frame_rate") or "")
    sample_rate = None
    if audio is not None:
        try:
            sample_rate = int(audio.get("sample_rate"))
        except (TypeError, ValueError):
            sample_rate = None
    stat = os.stat(path)
    return {
        "duration_s": duration,
        "fps": fps,
        "sample_rate": sample_rate,
        "audio_stream_idx": audio.get("index") if audio is not None else None,
        "has_video": video is not None,
        "size_bytes": stat.st_size,
        "mtime_ns": stat.st_mtime_ns,
    }


def require_audio(info, path):
    if info["audio_stream_idx"] is None:
        raise StepError(f"The source has no audio track: {os.path.basename(path)}")
    if not info["duration_s"]:
        raise StepError(f"The length of the source could not be read: {os.path.basename(path)}")


class _StderrReader(threading.Thread):
    def __init__(self, stream, on_line=None):
        super().__init__(name="ffmpeg-stderr", daemon=True)
        self.stream = stream
        self.on_line = on_line
        self.tail = deque(maxlen=STDERR_TAIL_LINES)

    def run(self):
        for raw in self.stream:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            self.tail.append(line)
            if self.on_line is not None:
                self.on_line(line)


def run_ffmpeg(step, args, duration_s=None, on_pct=None, on_stderr_line=None, what="ffmpeg"):
    """Runs ffmpeg with the given input and output arguments, reporting the share done."""
    argv = [tool("ffmpeg"), "-hide_banner", "-nostdin", "-nostats", "-v", "info",
            "-progress", "pipe:1"] + list(args)
    proc = step.popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    reader = _StderrReader(proc.stderr, on_stderr_line)
    reader.start()
    for raw in proc.stdout:
        key, _, value = raw.decode("utf-8", "replace").strip().partition("=")
        if on_pct is not None and duration_s and key in ("out_time_us", "out_time_ms"):
            try:
                seconds = int(value) / 1e6  # both keys carry microseconds
            except ValueError:
                continue
            on_pct(max(0.0, min(1.0, seconds / duration_s)))
    status = step.reap(proc)
    reader.join()
    if status != 0:
        raise StepError(f"{what} failed: {_last_line(reader.tail)}")


class BackgroundFfmpeg:
    """An ffmpeg run started now and awaited later, while the step does other work meanwhile.

    It is started from the calling (main) thread like every tool (see step.popen); only its
    progress and its messages are read on threads of their own."""

    def __init__(self, step, args, what="ffmpeg"):
        self.step = step
        self.what = what
        self.done_s = 0.0
        argv = [tool("ffmpeg"), "-hide_banner", "-nostdin", "-nostats", "-v", "info",
                "-progress", "pipe:1"] + list(args)
        self.proc = step.popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.messages = _StderrReader(self.proc.stderr)
        self.messages.start()
        self.follower = threading.Thread(target=self._follow, name="ffmpeg-progress", daemon=True)
        self.follower.start()
        self.ended = False

    def _follow(self):
        for raw in self.proc.stdout:
            key, _, value = raw.decode("utf-8", "replace").strip().partition("=")
            if key in ("out_time_us", "out_time_ms"):
                try:
                    self.done_s = int(value) / 1e6  # both keys carry microseconds
                except ValueError:
                    pass

    def finish(self, duration_s=None, on_pct=None):
        """Waits for the run's end, reporting the share done; raises when it failed."""
        while self.follower.is_alive():
            self.follower.join(0.5)
            if on_pct is not None and duration_s:
                on_pct(max(0.0, min(1.0, self.done_s / duration_s)))
        status = self.step.reap(self.proc)
        self.messages.join()
        self.ended = True
        if status != 0:
            raise StepError(f"{self.what} failed: {_last_line(self.messages.tail)}")

    def stop(self):
        """Ends the run if it has not ended (the step failed meanwhile)."""
        if self.ended:
            return
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        self.step.reap(self.proc)
        self.follower.join()
        self.messages.join()
        self.ended = True


def stream_pcm(step, path, stream_index, rate=16000, chunk_bytes=1 << 16):
    """Yields the audio stream as mono 16-bit little-endian samples at ``rate``."""
    argv = [tool("ffmpeg"), "-hide_banner", "-nostdin", "-nostats", "-v", "error", "-i", path,
            "-map", f"0:{stream_index}", "-vn", "-ac", "1", "-ar", str(rate), "-f", "s16le", "pipe:1"]
    proc = step.popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    reader = _StderrReader(proc.stderr)
    reader.start()
    try:
        while True:
            chunk = proc.stdout.read(chunk_bytes)
            if not chunk:
                break
            yield chunk
    finally:
        proc.stdout.close()
        if proc.poll() is None:
            proc.kill()
        status = step.reap(proc)
        reader.join()
    if status != 0:
        raise StepError(f"The audio track could not be decoded: {_last_line(reader.tail)}")


_SILENCE_START = re.compile(r"silence_start:\s*(-?[0-9.]+)")
_SILENCE_END = re.compile(r"silence_end:\s*(-?[0-9.]+)")


def detect_silences(step, path, stream_index, duration_s, min_silence_s, noise_db, on_pct=None):
    """Silent stretches of the audio track as (start, end) pairs in seconds."""
    silences = []
    open_start = [None]

    def on_line(line):
        match = _SILENCE_START.search(line)
        if match:
            open_start[0] = max(0.0, float(match.group(1)))
            return
        match = _SILENCE_END.search(line)
        if match and open_start[0] is not None:
            end = min(duration_s, float(match.group(1)))
            if end > open_start[0]:
                silences.append((open_start[0], end))
            open_start[0] = None

    run_ffmpeg(step, ["-i", path, "-map", f"0:{stream_index}", "-vn",
                      "-af", f"silencedetect=noise={noise_db}dB:duration={min_silence_s}",
                      "-f", "null", "-"],
               duration_s=duration_s, on_pct=on_pct, on_stderr_line=on_line, what="Silence detection")
    if open_start[0] is not None and duration_s - open_start[0] >= min_silence_s:
        silences.append((open_start[0], duration_s))
    return silences


_PTS_TIME = re.compile(r"pts_time:\s*(-?[0-9.]+)")
_YDIF = re.compile(r"lavfi\.signalstats\.YDIF=([0-9.eE+-]+)")


def video_packets(step, path):
    """The picture's frame size (width, height) and its coded frames as (time, bytes, key), read
    from the container alone: nothing is decoded."""
    proc = step.popen([tool("ffprobe"), "-v", "error", "-select_streams", "v:0", "-show_entries",
                       "stream=width,height:packet=pts_time,size,flags", "-of", "csv=p=0", path],
                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = proc.communicate()
    if step.reap(proc) != 0:
        raise StepError(f"Picture analysis failed: {_last_line(err.decode('utf-8', 'replace').splitlines())}")
    size = None
    packets = []
    for line in out.decode("utf-8", "replace").splitlines():
        fields = line.split(",")
        if len(fields) == 2 and size is None:
            try:
                size = (int(fields[0]), int(fields[1]))
            except ValueError:
                pass
        elif len(fields) >= 3:
            try:
                packets.append((float(fields[0]), int(fields[1]), "K" in fields[2]))
            except ValueError:
                continue  # a packet without a time
    packets.sort()
    return size, packets


def _luma_change_reader(samples):
    """A reader of ffmpeg's printed frame metadata that appends (time, mean luma change) to
    ``samples`` for every frame that reports both."""
    pending = [None]

    def on_line(line):
        match = _PTS_TIME.search(line)
        if match:
            pending[0] = float(match.group(1))
            return
        match = _YDIF.search(line)
        if match and pending[0] is not None:
            samples.append((pending[0], float(match.group(1))))
            pending[0] = None

    return on_line


def key_frame_differences(step, path, duration_s, on_pct=None):
    """How much the picture changes from each key frame to the next: (time, mean luma change),
    decoding the key frames alone."""
    samples = []
    on_line = _luma_change_reader(samples)

    # The demuxer drops the other frames unread; the decoder's own skip stays for containers whose
    # demuxer cannot.
    run_ffmpeg(step, ["-discard", "nokey", "-skip_frame", "nokey", "-i", path, "-map", "0:v:0", "-an", "-sn", "-dn",
                      "-fps_mode", "passthrough",
                      "-vf", "scale=64:-2:flags=fast_bilinear,signalstats,"
                             "metadata=mode=print:key=lavfi.signalstats.YDIF",
                      "-f", "null", "-"],
               duration_s=duration_s, on_pct=on_pct, on_stderr_line=on_line, what="Picture analysis")
    # The first key frame has nothing to differ from.
    return samples[1:]


def frame_differences(step, path, duration_s, fps=4, on_pct=None, decode_options=()):
    """How much the picture changes, sampled ``fps`` times a second: (time, mean luma change).

    ``decode_options`` go before the input, for instance to skip frames no sample needs.
    """
    samples = []
    on_line = _luma_change_reader(samples)

    run_ffmpeg(step, list(decode_options) + ["-i", path, "-map", "0:v:0", "-an", "-sn",
                      "-vf", f"fps={fps},scale=64:-2:flags=fast_bilinear,signalstats,"
                             "metadata=mode=print:key=lavfi.signalstats.YDIF",
                      "-f", "null", "-"],
               duration_s=duration_s, on_pct=on_pct, on_stderr_line=on_line, what="Picture analysis")
    # The first frame has nothing to differ from.
    return samples[1:]
