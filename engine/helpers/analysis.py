"""Measures the cut decision takes of a recording: loud audio events and picture movement."""

import bisect
import math
import warnings

from . import media

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    try:
        import audioop
    except ImportError:
        audioop = None

SCAN_RATE = 16000
WINDOW_S = 0.05
WINDOW_BYTES = int(SCAN_RATE * WINDOW_S) * 2
CLIP_LEVEL = 32700
# A sudden event is this much louder than the loud parts of speech (their 90th percentile)
# and than the second before it.
OVER_SPEECH_DB = 6.0
OVER_BACKGROUND_DB = 18.0
MAX_EVENT_S = 1.5
FROZEN_YDIF = 0.2


def _window_levels(chunk):
    if audioop is not None:
        return audioop.rms(chunk, 2), audioop.max(chunk, 2)
    import array
    samples = array.array("h", chunk)
    if not samples:
        return 0, 0
    return int((sum(s * s for s in samples) / len(samples)) ** 0.5), max(abs(s) for s in samples)


def _db(rms):
    return 20.0 * math.log10(max(rms, 1) / 32768.0)


def levels_of(raw):
    """Loudness (dBFS) and peak of every 50 ms window of 16 kHz mono 16-bit samples."""
    levels = []
    for offset in range(0, len(raw) - len(raw) % WINDOW_BYTES, WINDOW_BYTES):
        rms, peak = _window_levels(raw[offset:offset + WINDOW_BYTES])
        levels.append((_db(rms), peak))
    return levels


def audio_levels(step, path, stream_index, duration_s, on_pct=None):
    """Loudness (dBFS) and peak of every 50 ms window of the audio track."""
    levels = []
    pending = b""
    received = 0
    for chunk in media.stream_pcm(step, path, stream_index, SCAN_RATE):
        received += len(chunk)
        data = pending + chunk
        usable = len(data) - len(data) % WINDOW_BYTES
        for offset in range(0, usable, WINDOW_BYTES):
            rms, peak = _window_levels(data[offset:offset + WINDOW_BYTES])
            levels.append((_db(rms), peak))
        pending = data[usable:]
        if on_pct is not None and duration_s:
            on_pct(min(1.0, received / (SCAN_RATE * 2 * duration_s)))
    return levels


def _runs(flags, max_gap=1):
    """Index runs [first, last] of true flags, bridging gaps of up to max_gap windows."""
    runs = []
    start = None
    last_true = None
    for index, flag in enumerate(flags):
        if flag:
            if start is None:
                start = index
            elif index - last_true > max_gap + 1:
                runs.append((start, last_true))
                start = index
            last_true = index
    if start is not None:
        runs.append((start, last_true))
    return runs


def loud_events(levels, silence_floor_db=-50.0):
    """Clipping and sudden loud events as dicts with start, end, kind, confidence and detail."""
    if not levels:
        return []
    voiced = sorted(db for db, _ in levels if db > silence_floor_db)
    speech_db = voiced[int(len(voiced) * 0.9)] if voiced else silence_floor_db
    events = []
    for first, last in _runs([peak >= CLIP_LEVEL for _, peak in levels]):
        windows = last - first + 1
        events.append({"start": first * WINDOW_S, "end": (last + 1) * WINDOW_S, "kind": "clipping",
                       "confidence": min(1.0, 0.5 + 0.1 * windows),
                       "detail": f"clipped audio over {windows * WINDOW_S:.2f} s"})
    background_windows = int(1.0 / WINDOW_S)
    sudden = []
    for index, (db, _) in enumerate(levels):
        before = [d for d, _ in levels[max(0, index - background_windows):index]]
        background = sum(before) / len(before) if before else silence_floor_db
        sudden.append(db >= speech_db + OVER_SPEECH_DB and db >= background + OVER_BACKGROUND_DB)
    for first, last in _runs(sudden, max_gap=2):
        # A loud event that goes on is loud speech or music, not a slam.
        end = last + 1
        while end < len(levels) and levels[end][0] >= speech_db + OVER_SPEECH_DB / 2:
            end += 1
        if (end - first) * WINDOW_S > MAX_EVENT_S:
            continue
        peak_db = max(db for db, _ in levels[first:end])
        excess = peak_db - speech_db
        events.append({"start": first * WINDOW_S, "end": end * WINDOW_S, "kind": "transient",
                       "confidence": max(0.0, min(1.0, 0.5 + (excess - OVER_SPEECH_DB) / 20.0)),
                       "detail": f"sudden loud event, {excess:.0f} dB above loud speech"})
    events.sort(key=lambda e: e["start"])
    return events


class PictureMotion:
    """Frame-to-frame change of the picture, to tell frozen pauses from pauses with activity."""

    def __init__(self, samples):
        self.samples = sorted(samples)
        self.times = [t for t, _ in self.samples]

    @property
    def measured(self):
        return bool(self.samples)

    def frozen_share(self):
        if not self.samples:
            return None
        return sum(1 for _, d in self.samples if d < FROZEN_YDIF) / len(self.samples)

    def measure(self, start, end):
        """(freeze_ratio, motion_score) over [start, end], both in [0, 1]; None unmeasured."""
        if not self.samples:
            return None
        first = bisect.bisect_left(self.times, start)
        last = bisect.bisect_right(self.times, end)
        inside = [d for _, d in self.samples[first:last]]
        if not inside:
            middle = bisect.bisect_left(self.times, (start + end) / 2)
            near = [i for i in (middle - 1, middle) if 0 <= i < len(self.samples)]
            nearest = min(near, key=lambda i: abs(self.times[i] - (start + end) / 2))
            inside = [self.samples[nearest][1]]
        freeze = sum(1 for d in inside if d < FROZEN_YDIF) / len(inside)
        mean = sum(inside) / len(inside)
        motion = 1.0 - math.exp(-mean / 2.0)
        return round(freeze, 3), round(max(0.0, min(1.0, motion)), 3)


def pause_class(measures):
    if measures is None:
        return "ambiguous"
    freeze, motion = measures
    if freeze >= 0.8:
        return "dead-air"
    if motion >= 0.3 and freeze <= 0.5:
        return "visual-activity"
    return "ambiguous"
