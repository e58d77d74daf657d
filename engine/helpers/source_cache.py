"""What the proposal steps measure of a recording, kept in its edit folder for the next step.

The audio track is decoded once per recording, to 16 kHz mono 16-bit samples, and the steps
that need it (recognition, silences, loudness) read that file; the loudness of its 50 ms
windows, the picture's motion samples and the recording's probe are kept the same way. Every entry is named by a key made of the recording's identity (path,
size, modification time, stream) and the settings it was made with, so an entry of another
recording, or of a recording changed since, is never read: a stale entry is simply replaced.
Entries appear complete or not at all.
"""

import bisect
import hashlib
import json
import os
import re
import subprocess
import threading
import warnings
from collections import deque

from . import analysis, edl, folder_file, media
from . import step as step_module
from .step import StepError

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    try:
        import audioop
    except ImportError:  # gone from newer Pythons
        audioop = None

FOLDER_NAME = ".analysis-cache"
FORMAT = 1
RATE = 16000
BYTES_PER_SECOND = RATE * 2
# Silences are found on windows of this many samples (2 ms): fine enough that a boundary
# lands where ffmpeg's silencedetect puts it, coarse enough to scan an hour in a second.
SILENCE_WINDOW = 32
# The motion pass samples the picture this often; decoding skips what no sample needs.
MOTION_FPS = 4
MOTION_DECODE_OPTIONS = ["-skip_frame", "noref", "-skip_loop_filter", "all"]


def folder(edit_dir):
    return os.path.join(os.path.abspath(edit_dir), FOLDER_NAME)


def _key(kind, path, info, **settings):
    identity = {"kind": kind, "format": FORMAT, "path": os.path.abspath(path), "size": info.get("size_bytes"),
                "mtime_ns": info.get("mtime_ns"), "stream": info.get("audio_stream_idx"), **settings}
    text = json.dumps(identity, sort_keys=True)
    return hashlib.sha256(text.encode("utf-8")).hexdigest()[:24]


def _entry(edit_dir, kind, key, suffix):
    return os.path.join(folder(edit_dir), f"{kind}-{key}{suffix}")


def _drop_stale(edit_dir, kind, keep):
    """Removes the entries of a kind that belong to another recording or other settings."""
    try:
        names = os.listdir(folder(edit_dir))
    except OSError:
        return
    for name in names:
        if name.startswith(kind + "-") and not name.startswith(".") and os.path.join(folder(edit_dir), name) != keep:
            try:
                os.unlink(os.path.join(folder(edit_dir), name))
            except OSError:
                pass


def _track(temp):
    # An interrupted step removes the temporary files it knows of.
    step_module.track_temporary(temp)


def _untrack(temp):
    step_module.untrack_temporary(temp)


def _probe_entry(edit_dir, path, size, mtime_ns):
    key = _key("probe", path, {"size_bytes": size, "mtime_ns": mtime_ns})
    return _entry(edit_dir, "probe", key, ".json")


def probe(step, edit_dir, path):
    """media.probe(), answered from the cache while the recording is unchanged."""
    try:
        stat = os.stat(path)
    except OSError:
        return media.probe(step, path)  # which reports the missing file in its own words
    try:
        info = edl.read_json(_probe_entry(edit_dir, path, stat.st_size, stat.st_mtime_ns), folder_file.SMALL_CAP)
        if isinstance(info, dict) and info.get("size_bytes") == stat.st_size \
                and info.get("mtime_ns") == stat.st_mtime_ns:
            return info
    except (OSError, ValueError):
        pass
    info = media.probe(step, path)
    remember_probe(edit_dir, path, info)
    return info


def remember_probe(edit_dir, path, info):
    """Keeps what media.probe() said of a recording for the steps after this one."""
    entry = _probe_entry(edit_dir, path, info["size_bytes"], info["mtime_ns"])
    try:
        os.makedirs(folder(edit_dir), exist_ok=True)
        edl.write_json_atomically(entry, info)
    except OSError:
        return  # a folder we may not write to only costs the next step a new probe
    _drop_stale(edit_dir, "probe", entry)


def cached_audio(edit_dir, path, info):
    """The path of the decoded audio when it is already there, else None."""
    entry = _entry(edit_dir, "audio", _key("audio", path, info, rate=RATE), ".s16")
    return entry if _is_entry(entry) else None


def _is_entry(path):
    """Whether a cache entry is there as one we write it: a regular file, not a link (a link or a
    pipe planted under an entry's name would be followed or waited on by every reader)."""
    try:
        folder_file.check_regular(path)
    except OSError:
        return False
    return True


def comparisons(edit_dir, path, info, settings):
    """The file where the sound comparisons of a recording's cached samples are remembered, so
    that a re-run of the cut decision compares again only what it has not compared yet; the
    entries of other recordings or other settings are dropped."""
    entry = _entry(edit_dir, "comparisons", _key("comparisons", path, info, **settings), ".json")
    _drop_stale(edit_dir, "comparisons", entry)
    return entry


def audio(step, edit_dir, path, info, on_pct=None):
    """The recording's audio track as 16 kHz mono 16-bit samples: the path of the cached file.

    Decodes it only when no entry of this very recording is there yet.
    """
    entry, keep = decode_audio(step, edit_dir, path, info, on_pct)
    return keep()


def decode_audio(step, edit_dir, path, info, on_pct=None):
    """Like audio(), but a new decode is kept only once the caller calls the returned function.

    Until then it is a temporary file, removed when the step is interrupted, so a step that
    is stopped halfway leaves its edit folder as it found it. Returns (path, keep); keep()
    returns the path of the kept entry.
    """
    entry = _entry(edit_dir, "audio", _key("audio", path, info, rate=RATE), ".s16")
    if _is_entry(entry):
        if on_pct is not None:
            on_pct(1.0)
        return entry, lambda: entry
    # Named as every temporary of an atomic write (".<name>.<8 characters>.tmp") and locked until it
    # is renamed into place or removed: the application's sweep removes such a file only once nobody
    # holds its lock, which is what a decode killed outright leaves.
    try:
        fd, temp = step_module.locked_temporary(os.path.abspath(edit_dir), ".audio.")
    except OSError:
        # A folder we may not write to: decode for this run alone.
        entry = os.path.join(step.temp_dir("lumvarde-audio-"), "audio.s16")
        fd, temp = step_module.locked_temporary(os.path.dirname(entry), ".audio.")
    _track(temp)
    try:
        # ffmpeg writes the same file (truncating it, not replacing it), so the lock holds.
        media.run_ffmpeg(step, ["-i", path, "-map", f"0:{info['audio_stream_idx']}", "-vn", "-sn", "-dn",
                                "-ac", "1", "-ar", str(RATE), "-f", "s16le", "-y", temp],
                         duration_s=info.get("duration_s"), on_pct=on_pct, what="Extracting the audio track")
    except BaseException:
        _discard(temp, fd)
        raise

    def keep():
        try:
            if os.path.dirname(entry) == folder(edit_dir):
                os.makedirs(folder(edit_dir), exist_ok=True)
            os.replace(temp, entry)
        except OSError:
            return temp  # stays a temporary, held and removed when the step ends
        os.close(fd)
        _untrack(temp)
        _drop_stale(edit_dir, "audio", entry)
        return entry

    return temp, keep


def _discard(temp, fd):
    try:
        os.unlink(temp)
    except FileNotFoundError:
        pass
    os.close(fd)
    _untrack(temp)


# Read in pieces of this many bytes: whole 10 ms frames, silence windows and 50 ms windows
# alike, so that an hour of audio never sits in memory at once.
CHUNK_BYTES = 1_024_000


def chunks(entry):
    """The cached samples in pieces of CHUNK_BYTES (the last one may be shorter)."""
    with open(entry, "rb") as f:
        while True:
            chunk = f.read(CHUNK_BYTES)
            if not chunk:
                return
            yield chunk


def silences(pieces, min_silence_s, noise_db, duration_s=None):
    """Stretches of at least min_silence_s where no sample reaches noise_db, as (start, end).

    The same rule as ffmpeg's silencedetect, on the decoded samples instead of a new decode.
    ``pieces`` is the samples, whole or as an iterable of CHUNK_BYTES pieces.
    """
    if isinstance(pieces, (bytes, bytearray)):
        pieces = [pieces]
    limit = int(round((10 ** (noise_db / 20.0)) * 32768))
    window_bytes = SILENCE_WINDOW * 2
    window_s = SILENCE_WINDOW / RATE
    found = []
    start = None
    index = 0
    for raw in pieces:
        for offset in range(0, len(raw) - window_bytes + 1, window_bytes):
            chunk = raw[offset:offset + window_bytes]
            quiet = (audioop.max(chunk, 2) if audioop is not None else _peak(chunk)) < limit
            if quiet:
                if start is None:
                    start = index
            elif start is not None:
                if (index - start) * window_s >= min_silence_s:
                    found.append((start * window_s, index * window_s))
                start = None
            index += 1
    if start is not None:
        end = duration_s if duration_s else index * window_s
        if end - start * window_s >= min_silence_s:
            found.append((start * window_s, end))
    return [(round(s, 4), round(min(e, duration_s) if duration_s else e, 4)) for s, e in found]


def _peak(chunk):
    import array
    samples = array.array("h", chunk)
    return max((abs(s) for s in samples), default=0)


def levels(step, edit_dir, path, info, on_pct=None):
    """analysis.levels_of() over the whole audio track, measured once per recording."""
    key = _key("levels", path, info, rate=RATE, window=analysis.WINDOW_BYTES)
    entry = _entry(edit_dir, "levels", key, ".json")
    try:
        stored = edl.read_json(entry)
        found = [(float(db), int(peak)) for db, peak in stored["levels"]]
        if on_pct is not None:
            on_pct(1.0)
        return found
    except (OSError, ValueError, KeyError, TypeError):
        pass
    audio_path = audio(step, edit_dir, path, info, on_pct=on_pct)
    found = [level for chunk in chunks(audio_path) for level in analysis.levels_of(chunk)]
    try:
        os.makedirs(folder(edit_dir), exist_ok=True)
        edl.write_json_atomically(entry, {"levels": found})
        _drop_stale(edit_dir, "levels", entry)
    except OSError:
        pass  # a folder we may not write to only costs the next run a new scan
    return found


def motion(step, edit_dir, path, info, duration_s, on_pct=None):
    """The picture's motion samples (see media.frame_differences), measured once per recording."""
    key = _key("motion", path, info, fps=MOTION_FPS, decode=MOTION_DECODE_OPTIONS)
    entry = _entry(edit_dir, "motion", key, ".json")
    try:
        stored = edl.read_json(entry)
        samples = [(float(t), float(d)) for t, d in stored["samples"]]
        if on_pct is not None:
            on_pct(1.0)
        return samples
    except (OSError, ValueError, KeyError, TypeError):
        pass
    parts = _motion_parts(duration_s)
    if len(parts) < 2:
        samples = media.frame_differences(step, path, duration_s, fps=MOTION_FPS, on_pct=on_pct,
                                          decode_options=MOTION_DECODE_OPTIONS)
    else:
        samples = _parallel_frame_differences(step, path, parts, on_pct)
    try:
        os.makedirs(folder(edit_dir), exist_ok=True)
        edl.write_json_atomically(entry, {"samples": samples})
        _drop_stale(edit_dir, "motion", entry)
    except OSError:
        pass  # a folder we may not write to only costs the next run a new pass
    return samples


# A coded frame no larger than this (plus a byte for every so many pixels) repeats the frame
# before it: the encoder coded every block "as before" (37 bytes for a 1280x720 H.264 frame).
COPY_BYTES = 64
COPY_PIXELS_PER_BYTE = 8192
# The glance needs a key frame at least this often on average; a recording with fewer is
# measured frame by frame.
MAX_GLANCE_GOP_S = 12.0


def glance(step, edit_dir, path, info, duration_s, on_pct=None):
    """The picture's motion samples on the grid of motion(), told from far less decoding: None
    when the recording cannot be glanced at (a picture of key frames only, or too few of them).

    The container says, without decoding, which frames only repeat the one before; the key
    frames alone are decoded, and how much the picture changes between two of them stands for
    every sample between them that does not only repeat. That tells a still picture from a moving
    one, which is what the content profile and the pause records of a talking head need; the
    pause classes that decide which pauses a screencast or a mixed recording keeps are measured
    frame by frame (motion())."""
    key = _key("glance", path, info, fps=MOTION_FPS, copy=[COPY_BYTES, COPY_PIXELS_PER_BYTE],
               gop=MAX_GLANCE_GOP_S)
    entry = _entry(edit_dir, "glance", key, ".json")
    try:
        stored = edl.read_json(entry)
        if on_pct is not None:
            on_pct(1.0)
        if stored["samples"] is None:
            return None
        return [(float(t), float(d)) for t, d in stored["samples"]]
    except (OSError, ValueError, KeyError, TypeError):
        pass
    size, packets = media.video_packets(step, path)
    keys = sum(1 for _, _, is_key in packets if is_key)
    samples = None
    if duration_s and size and 2 <= keys < len(packets) and duration_s / keys <= MAX_GLANCE_GOP_S:
        changes = media.key_frame_differences(step, path, duration_s, on_pct=on_pct)
        if changes:
            samples = glance_samples(packets, changes, size, duration_s)
    try:
        os.makedirs(folder(edit_dir), exist_ok=True)
        edl.write_json_atomically(entry, {"samples": samples})
        _drop_stale(edit_dir, "glance", entry)
    except OSError:
        pass
    return samples


def glance_samples(packets, changes, size, duration_s):
    """Motion samples from the coded frames (time, bytes, key) and the change between key frames
    (time of the later key frame, mean luma change): a sample whose frames all repeat the one
    before is still (0); any other takes the change of the key frames around it."""
    limit = COPY_BYTES + size[0] * size[1] / COPY_PIXELS_PER_BYTE
    change_times = [t for t, _ in changes]
    times = [t for t, _, _ in packets]
    step_s = 1.0 / MOTION_FPS
    samples = []
    for k in range(1, int(duration_s * MOTION_FPS) + 1):
        t = k * step_s
        first, last = bisect.bisect_right(times, t - step_s), bisect.bisect_right(times, t)
        window = packets[first:last]
        if window and all(not is_key and coded <= limit for _, coded, is_key in window):
            samples.append((round(t, 3), 0.0))
            continue
        later = min(bisect.bisect_left(change_times, t), len(changes) - 1)
        samples.append((round(t, 3), changes[later][1]))
    return samples


# A picture decode runs on about one core, so a long recording is measured in parts, one per
# core, each from the whole second where it starts (the samples stay on one grid).
MIN_MOTION_PART_S = 60


def _cores():
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def _motion_parts(duration_s):
    if not duration_s:
        return []
    count = max(1, min(_cores(), int(duration_s // MIN_MOTION_PART_S)))
    bounds = [int(duration_s * k / count) for k in range(count)] + [duration_s]
    return [(bounds[k], bounds[k + 1]) for k in range(count)]


_PTS_TIME = re.compile(r"pts_time:\s*(-?[0-9.]+)")
_YDIF = re.compile(r"lavfi\.signalstats\.YDIF=([0-9.eE+-]+)")


def _parallel_frame_differences(step, path, parts, on_pct):
    """media.frame_differences() of each part at once, joined on the recording's time line."""
    lock = threading.Lock()
    reached = [0.0] * len(parts)
    results = [[] for _ in parts]
    procs = []
    threads = str(max(1, _cores() // len(parts)))
    for start, end in parts:
        # The parts share the cores out: frame threads beyond that only add their hand-over
        # (about a quarter more processor time for the same pictures).
        argv = [media.tool("ffmpeg"), "-hide_banner", "-nostdin", "-nostats", "-v", "info", "-threads", threads,
                *MOTION_DECODE_OPTIONS, "-ss", str(start), "-t", f"{end - start:.3f}", "-i", path,
                "-map", "0:v:0", "-an", "-sn", "-dn",
                "-vf", f"fps={MOTION_FPS},scale=64:-2:flags=fast_bilinear,signalstats,"
                       "metadata=mode=print:key=lavfi.signalstats.YDIF",
                "-f", "null", "-"]
        procs.append(step.popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE))

    def read(index):
        start, end = parts[index]
        pending = None
        tail = deque(maxlen=5)
        for raw in procs[index].stderr:
            line = raw.decode("utf-8", "replace")
            tail.append(line.strip())
            match = _PTS_TIME.search(line)
            if match:
                pending = start + float(match.group(1))
                continue
            match = _YDIF.search(line)
            if match and pending is not None:
                results[index].append((round(pending, 3), float(match.group(1))))
                with lock:
                    reached[index] = pending - start
                    if on_pct is not None:
                        on_pct(min(1.0, sum(reached) / sum(e - s for s, e in parts)))
                pending = None
        procs[index].stderr.close()
        results[index] = (results[index], tail)

    readers = [threading.Thread(target=read, args=(k,), name="motion", daemon=True) for k in range(len(parts))]
    for reader in readers:
        reader.start()
    for reader in readers:
        step.wait_for(reader)
    samples = []
    for proc, (part, tail) in zip(procs, results):
        if step.reap(proc) != 0:
            last = next((l for l in reversed(tail) if l), "no message")
            raise StepError(f"Picture analysis failed: {last}")
        # The first frame of a part has nothing to differ from.
        samples += part[1:]
    return samples
