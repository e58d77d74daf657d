"""Whether a phrase of a recording is said again at the opening of the phrase after it.

Both stretches become mel-frequency cepstra (10 ms frames, the loudness coefficient left out, so
that a softer second attempt still matches) and are aligned by dynamic time warping; the mean
distance along the best path is small only when the same sounds come in the same order, and the
largest over a word's length along it only when every word of the phrase is found again. Read
from the 16 kHz mono samples of the analysis cache. Distances depend on the voice, so a distance
alone decides nothing that is cut: cut_decision weighs it against the distance of the same
phrase to a different one of the same recording (see cut_decision.EVERY_WORD_RATIO).
"""

import math

import numpy

RATE = 16000
FRAME = 400  # 25 ms
HOP = 160  # 10 ms
FFT = 512
MEL_BANDS = 26
CEPSTRA = 13
# Frames this far below a stretch's loudest frame are the silence around its words, not them.
QUIET_DB = 35.0
MIN_FRAMES = 5
# The mean cepstral distance along the warping path below which a phrase sounds said again
# (measured on espeak's voices a phrase said again lies near 4, different short words side by side
# at 27 and above; other voices differ).
SAME_WORDS_DISTANCE = 15.0
# A phrase moves from sound to sound (the bench's phrases change by 9 to 18 per frame on
# average); a held sound does not, and matches itself anywhere.
MIN_SPEECH_CHANGE = 8.0


def _mel_filters():
    def mel(hz):
        return 2595.0 * math.log10(1.0 + hz / 700.0)

    def hz(m):
        return 700.0 * (10 ** (m / 2595.0) - 1.0)

    edges = [hz(m) for m in numpy.linspace(mel(60.0), mel(7600.0), MEL_BANDS + 2)]
    bins = numpy.floor((FFT + 1) * numpy.array(edges) / RATE).astype(int)
    filters = numpy.zeros((MEL_BANDS, FFT // 2 + 1))
    for band in range(MEL_BANDS):
        low, centre, high = bins[band], bins[band + 1], bins[band + 2]
        for k in range(low, centre):
            filters[band, k] = (k - low) / max(1, centre - low)
        for k in range(centre, high):
            filters[band, k] = (high - k) / max(1, high - centre)
    return filters


_FILTERS = _mel_filters()
_WINDOW = numpy.hamming(FRAME)
_DCT = numpy.cos(numpy.pi / MEL_BANDS * (numpy.arange(MEL_BANDS) + 0.5)[None, :]
                 * numpy.arange(CEPSTRA)[:, None])


def cepstra(samples):
    """The voiced frames of 16-bit samples as cepstral vectors (without the loudness term)."""
    signal = numpy.asarray(samples, dtype=numpy.float64)
    if len(signal) < FRAME:
        return numpy.zeros((0, CEPSTRA - 1))
    signal = numpy.append(signal[0], signal[1:] - 0.97 * signal[:-1])
    frames = numpy.lib.stride_tricks.sliding_window_view(signal, FRAME)[::HOP] * _WINDOW
    power = numpy.abs(numpy.fft.rfft(frames, FFT)) ** 2
    energy = 10 * numpy.log10(power.sum(axis=1) + 1e-9)
    voiced = energy >= energy.max() - QUIET_DB
    bands = numpy.log(power[voiced] @ _FILTERS.T + 1e-9)
    return (bands @ _DCT.T)[:, 1:]


def steadiness(samples):
    """The mean change of the cepstra from one frame to the next: small when one sound is held
    (a filler), large in words, which move through several sounds. None for too little sound."""
    return _steadiness(cepstra(samples))


def _steadiness(frames):
    if len(frames) < 3:
        return None
    return float(numpy.sqrt(((frames[1:] - frames[:-1]) ** 2).sum(axis=1)).mean())


# The first cepstra: the broad shape of the spectrum (where its energy lies, high or low), which
# changes as a voice moves from sound to sound. The higher ones follow the fine ripple across the
# bands that a rough voice's pitch and a reverberant room's echoes (the sound arriving again a
# tenth of a second later, over itself) shake from frame to frame, even in one sound held.
ENVELOPE_CEPSTRA = 6


def envelope_steadiness(samples):
    """The mean change of the spectrum's broad shape (the first ENVELOPE_CEPSTRA cepstra) from
    one frame to the next: small in one sound held, however rough the voice or echoing the room,
    large in a word. None for too little sound."""
    return _steadiness(cepstra(samples)[:, :ENVELOPE_CEPSTRA])




# A voiced sound (a vowel, a hum) repeats with the pitch of the voice: its 30 ms frames, the
# rumble of the room taken out, correlate with themselves one pitch period on (80 to 400 Hz) at
# least this much; breath, clicks and room noise do not.
PITCH_FRAME = 480
MIN_PITCH_HZ, MAX_PITCH_HZ = 80, 400
VOICED_CORRELATION = 0.5


def voiced_share(samples):
    """The share of a stretch's 30 ms frames (10 ms apart) that are voiced: 0 for noise or breath,
    most of them for a vowel or a hum, at any loudness."""
    signal = numpy.asarray(samples, dtype=numpy.float64)
    if len(signal) < PITCH_FRAME:
        return 0.0
    signal = numpy.append(signal[0], signal[1:] - 0.97 * signal[:-1])
    frames = numpy.lib.stride_tricks.sliding_window_view(signal, PITCH_FRAME)[::HOP]
    frames = frames - frames.mean(axis=1, keepdims=True)
    spectrum = numpy.fft.rfft(frames, 2 * PITCH_FRAME)
    correlation = numpy.fft.irfft(numpy.abs(spectrum) ** 2)[:, :PITCH_FRAME]
    energy = correlation[:, 0]
    lags = numpy.arange(RATE // MAX_PITCH_HZ, RATE // MIN_PITCH_HZ)
    # Each lag's correlation scaled to the frame's length it spans.
    normalised = correlation[:, lags] * (PITCH_FRAME / (PITCH_FRAME - lags))[None, :]
    best = numpy.where(energy > 0, normalised.max(axis=1) / numpy.maximum(energy, 1e-9), 0.0)
    return float((best >= VOICED_CORRELATION).mean())


def _pooled(frames, size):
    count = len(frames) // size
    return frames[:count * size].reshape(count, size, frames.shape[1]).mean(axis=1)


def _distances(a, b):
    """Euclidean distances of every frame of a to every frame of b, without the n×m×d array."""
    squared = (a ** 2).sum(axis=1)[:, None] + (b ** 2).sum(axis=1)[None, :] - 2.0 * (a @ b.T)
    return numpy.sqrt(numpy.maximum(squared, 0.0))


# The steps a warping path may take, as (rows back, columns back).
_MOVES = ((1, 1), (1, 2), (2, 1))


def _slope_limited(cost):
    """Accumulated cost and path length of the best paths from (0, 0) to every cell, each step
    one frame forward in both stretches or two in one of them (so neither is stretched more
    than twice), and the move (an index of _MOVES) that reached each: rows at a time, so that
    long stretches stay cheap."""
    n, m = cost.shape
    # Two columns of unreachable cells before the first, so that every move is a plain slice.
    total = numpy.full((n, m + 2), numpy.inf)
    steps = numpy.ones((n, m + 2))
    moves = numpy.zeros((n, m), dtype=numpy.int8)
    total[0, 2], steps[0, 2] = cost[0, 0], 1
    candidates, lengths, means = (numpy.empty((len(_MOVES), m)) for _ in range(3))
    picked = numpy.arange(m)
    for i in range(1, n):
        count = 0
        for back, shift in _MOVES:
            if back <= i:
                candidates[count] = total[i - back, 2 - shift:m + 2 - shift]
                lengths[count] = steps[i - back, 2 - shift:m + 2 - shift]
                count += 1
        numpy.divide(candidates[:count], lengths[:count], out=means[:count])
        # The first of equally good moves wins.
        move = means[:count].argmin(axis=0)
        total[i, 2:] = candidates[move, picked] + cost[i]
        steps[i, 2:] = lengths[move, picked] + 1
        moves[i] = move
    return total[:, 2:], steps[:, 2:], moves


def opening_distance(samples_a, samples_b):
    """How unlike stretch a sounds to the opening of stretch b (the start of b fixed, its end
    free): small when a is said again at the start of b, as an abandoned phrase is in the take
    that follows it. None when either holds too little sound."""
    found = _opening_alignment(cepstra(samples_a), cepstra(samples_b))
    return None if found is None else found[0]


def _opening_alignment(a, b, most=None):
    """The mean distance along the best warping path of a onto the opening of b, and the
    largest mean distance over any WORD_FRAMES of a along it (where a word of a is not found
    in b, however well the rest matches); None when either holds too little sound. At most
    ``most`` frames of a are aligned (MAX_ALIGNED_FRAMES by default)."""
    if len(a) < MIN_FRAMES or len(b) < len(a) / 2:
        return None
    b = b[:int(len(a) * 2)]
    # A long phrase (a sentence said twice) is compared on frames pooled in pairs, threes …, so that
    # the alignment stays a few hundred frames on each side whatever the phrase's length.
    pool = -(-len(a) // (most or MAX_ALIGNED_FRAMES))
    if pool > 1:
        a, b = _pooled(a, pool), _pooled(b, pool)
    cost = _distances(a, b)
    total, steps, moves = _slope_limited(cost)
    ends = total[-1] / steps[-1]
    if not numpy.isfinite(ends).any():
        return None
    i, j = len(a) - 1, int(numpy.argmin(ends))
    along = [cost[i, j]]
    while i > 0:
        back, shift = _MOVES[moves[i, j]]
        i, j = i - back, j - shift
        along.append(cost[i, j])
    along = numpy.array(along[::-1])
    window = min(len(along), max(1, round(WORD_FRAMES / pool)))
    sums = numpy.convolve(along, numpy.ones(window), mode="valid") / window
    return float(ends.min()), float(sums.max())


# About a short word's length, in 10 ms frames.
WORD_FRAMES = 20
# A glance: frames pooled until this many are aligned, enough to tell a sentence said again from
# a different one (a sound or two to a pooled frame), at a small share of the full alignment's time.
GLANCE_FRAMES = 50


MAX_ALIGNED_FRAMES = 300
# The settings a remembered comparison was made with: other settings compare anew.
SETTINGS = {"same": SAME_WORDS_DISTANCE, "change": MIN_SPEECH_CHANGE, "aligned": MAX_ALIGNED_FRAMES,
            "quiet": QUIET_DB, "word": WORD_FRAMES, "glance": GLANCE_FRAMES}


class Recording:
    """Stretches of the cached samples of a recording, read on demand. With ``memo``, the file
    where earlier runs left their comparisons of this recording, each comparison is made once."""

    def __init__(self, path, memo=None):
        self.path = path
        self.memo_path = memo
        self._memo = {}
        self._changed = False
        # A phrase compared with the one after it is next compared with its own successor.
        self._cepstra = {}
        if memo:
            try:
                from . import edl
                loaded = edl.read_json(memo)
                if isinstance(loaded, dict):
                    self._memo = loaded
            except (OSError, ValueError):
                pass

    def _remembered(self, key, compare):
        if key not in self._memo:
            self._memo[key] = compare()
            self._changed = True
        return self._memo[key]

    def save(self):
        """Writes the comparisons made for the next run; a folder it cannot write costs only time."""
        if not self.memo_path or not self._changed:
            return
        try:
            from . import edl
            edl.write_json_atomically(self.memo_path, self._memo)
            self._changed = False
        except OSError:
            pass

    def samples(self, start_s, end_s):
        first = max(0, int(start_s * RATE))
        count = max(0, int(end_s * RATE) - first)
        with open(self.path, "rb") as f:
            f.seek(2 * first)
            data = f.read(2 * count)
        return numpy.frombuffer(data[:len(data) // 2 * 2], dtype="<i2")

    def cepstra(self, start_s, end_s):
        key = (round(start_s, 3), round(end_s, 3))
        if key not in self._cepstra:
            self._cepstra[key] = cepstra(self.samples(start_s, end_s))
        return self._cepstra[key]

    def said_again(self, start_a, end_a, start_b, end_b):
        """Whether the stretch a, speech, is said again at the opening of the stretch b after it."""
        key = "again " + " ".join(f"{t:.3f}" for t in (start_a, end_a, start_b, end_b))
        return self._remembered(key, lambda: self._said_again(start_a, end_a, start_b, end_b))

    def alignment(self, start_a, end_a, start_b, end_b, glance=False):
        """How unlike the stretch a, speech, sounds to the opening of the stretch b: the mean
        distance along the best path and the largest over a word's length of a (see
        _opening_alignment); None when either holds too little sound or a holds no speech.
        A glance aligns at most GLANCE_FRAMES pooled frames."""
        key = ("glance " if glance else "alignment ") + " ".join(f"{t:.3f}" for t in (start_a, end_a, start_b, end_b))
        return self._remembered(key, lambda: self._alignment(start_a, end_a, start_b, end_b, glance))

    def _alignment(self, start_a, end_a, start_b, end_b, glance=False):
        a = self.cepstra(start_a, end_a)
        moving = _steadiness(a)
        if moving is None or moving < MIN_SPEECH_CHANGE:
            return None
        found = _opening_alignment(a, self.cepstra(start_b, end_b), GLANCE_FRAMES if glance else None)
        return None if found is None else list(found)

    def _said_again(self, start_a, end_a, start_b, end_b):
        found = self._alignment(start_a, end_a, start_b, end_b)
        return found is not None and found[0] < SAME_WORDS_DISTANCE

    def quieter_silences(self, silences, detector_rms):
        """Silences narrowed to where the sound has sunk to the pause's own noise floor.

        The silence detector's fixed level takes the soft end of a word in a quiet recording
        for silence; a pause cut that reaches into it clips the word. Each silence keeps only
        its stretch quieter than its noise floor (the median level of its 10 ms frames, plus
        10 dB, and never above the detector's level); one with nothing of that left is dropped."""
        out = []
        for start, end in silences:
            samples = self.samples(start, end)
            count = len(samples) // HOP
            if count == 0:
                continue
            frames = samples[:count * HOP].astype(numpy.float64).reshape(count, HOP)
            rms = numpy.sqrt((frames ** 2).mean(axis=1))
            floor = min(float(detector_rms), max(1.0, float(numpy.median(rms))) * FLOOR_RATIO)
            quiet = numpy.flatnonzero(rms < floor)
            if len(quiet) == 0:
                continue
            first, last = int(quiet[0]), int(quiet[-1]) + 1
            # The edges stay where the detector put them when they are already quiet there.
            narrowed = (start + first * HOP / RATE if first else start,
                        start + last * HOP / RATE if last < count else end)
            out.append(narrowed)
        return out


FLOOR_RATIO = 10 ** (10 / 20)


def silences(audio_path, min_silence_s, noise_db, duration_s):
    """The silences of cached samples by silencedetect's rule, each narrowed to where the sound
    has sunk to its noise floor (see Recording.quieter_silences), of at least min_silence_s."""
    from . import source_cache
    found = source_cache.silences(source_cache.chunks(audio_path), min_silence_s, noise_db, duration_s)
    narrowed = Recording(audio_path).quieter_silences(found, 32768 * 10 ** (noise_db / 20))
    return [s for s in narrowed if s[1] - s[0] >= min_silence_s]
