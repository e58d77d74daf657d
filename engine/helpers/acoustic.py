"""Whether two stretches of a recording sound alike: the same words said twice.

The recogniser's words alone do not show that a word was said twice: at its error rate it hears
"the the" where one "the" was said as readily as a real stutter. So a repeat it reports is
checked on the sound: both stretches become mel-frequency cepstra (10 ms frames, the loudness
coefficient left out, so that a softer second attempt still matches) and are aligned by dynamic
time warping; the mean distance along the best path is small only when the same sounds come in
the same order. Read from the 16 kHz mono samples of the analysis cache.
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
# Two stretches whose voiced lengths differ more than this cannot hold the same words.
MAX_LENGTH_RATIO = 2.2
# The mean cepstral distance along the warping path below which two stretches may hold the same
# words. Distances depend on the voice, so one threshold tuned on one voice cuts real words on
# another: measured on espeak's voices, a phrase said again lies near 4, a word said again (alone,
# then at the start of its sentence) near 13, two different short words side by side at 27 and
# above; on flite's voices over room noise a word said again lies between 11 and 22, and two
# different words side by side from 19.5 ("can, and" at 19.5 and 20.1); in read speech (the
# book excerpts of pocketsphinx's test data) different words lie from 16.3. So a word counts as said
# twice only when both measures agree with a margin: its distance under SAME_WORDS_DISTANCE, and
# under SAME_WORDS_RATIO of the distance of the first saying to the speaker's own different words
# around it (words said again lie at 0.24 to 0.43 of it, different words side by side from 0.43 in
# every voice and in the read speech).
# Between lies doubt, and a doubtful repeat is kept and suggested, never cut.
SAME_WORDS_DISTANCE = 15.0
SAME_WORDS_RATIO = 0.35
# Said twice means a break between the two: somewhere between them the sound drops this far
# below the louder stretch. One word the recogniser cut in two has none.
BREAK_DB = 18.0
BREAK_MARGIN_S = 0.05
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


def warped_distance(a, b):
    """The mean frame distance along the best alignment of two cepstral sequences."""
    n, m = len(a), len(b)
    cost = numpy.sqrt(((a[:, None, :] - b[None, :, :]) ** 2).sum(axis=2))
    total = numpy.full((n + 1, m + 1), numpy.inf)
    steps = numpy.zeros((n + 1, m + 1))
    total[0, 0] = 0.0
    for i in range(1, n + 1):
        row, previous = total[i], total[i - 1]
        row_steps, previous_steps = steps[i], steps[i - 1]
        for j in range(1, m + 1):
            options = (previous[j - 1], previous[j], row[j - 1])
            best = min(range(3), key=options.__getitem__)
            row[j] = options[best] + cost[i - 1, j - 1]
            row_steps[j] = (previous_steps[j - 1], previous_steps[j], row_steps[j - 1])[best] + 1
    return float(total[n, m] / steps[n, m])


def steadiness(samples):
    """The mean change of the cepstra from one frame to the next: small when one sound is held
    (a filler), large in words, which move through several sounds. None for too little sound."""
    return _steadiness(cepstra(samples))


def _steadiness(frames):
    if len(frames) < 3:
        return None
    return float(numpy.sqrt(((frames[1:] - frames[:-1]) ** 2).sum(axis=1)).mean())




def _pooled(frames, size):
    count = len(frames) // size
    return frames[:count * size].reshape(count, size, frames.shape[1]).mean(axis=1)


def _distances(a, b):
    """Euclidean distances of every frame of a to every frame of b, without the n×m×d array."""
    squared = (a ** 2).sum(axis=1)[:, None] + (b ** 2).sum(axis=1)[None, :] - 2.0 * (a @ b.T)
    return numpy.sqrt(numpy.maximum(squared, 0.0))


def _slope_limited(cost):
    """Accumulated cost and path length of the best paths from (0, 0) to every cell, each step
    one frame forward in both stretches or two in one of them (so neither is stretched more
    than twice): rows at a time, so that long stretches stay cheap."""
    n, m = cost.shape
    total = numpy.full((n, m), numpy.inf)
    steps = numpy.zeros((n, m))
    total[0, 0], steps[0, 0] = cost[0, 0], 1
    for i in range(1, n):
        options = [(total[i - 1], steps[i - 1], 1)]  # from (i-1, j-1)
        if m > 2:
            options.append((total[i - 1], steps[i - 1], 2))  # from (i-1, j-2)
        if i > 1:
            options.append((total[i - 2], steps[i - 2], 1))  # from (i-2, j-1)
        best = numpy.full(m, numpy.inf)
        length = numpy.ones(m)
        for previous, previous_steps, shift in options:
            candidate = numpy.full(m, numpy.inf)
            candidate_steps = numpy.ones(m)
            candidate[shift:] = previous[:m - shift]
            candidate_steps[shift:] = numpy.maximum(previous_steps[:m - shift], 1)
            better = candidate / candidate_steps < best / length
            best = numpy.where(better, candidate, best)
            length = numpy.where(better, candidate_steps, length)
        total[i] = best + cost[i]
        steps[i] = length + 1
    return total, steps


def opening_distance(samples_a, samples_b):
    """How unlike stretch a sounds to the opening of stretch b (the start of b fixed, its end
    free): small when a is said again at the start of b, as an abandoned phrase is in the take
    that follows it. None when either holds too little sound."""
    return _opening_distance(cepstra(samples_a), cepstra(samples_b))


def _opening_distance(a, b):
    if len(a) < MIN_FRAMES or len(b) < len(a) / 2:
        return None
    b = b[:int(len(a) * 2)]
    # A long phrase (a sentence said twice) is compared on frames pooled in pairs, threes …, so that
    # the alignment stays a few hundred frames on each side whatever the phrase's length.
    pool = -(-len(a) // MAX_ALIGNED_FRAMES)
    if pool > 1:
        a, b = _pooled(a, pool), _pooled(b, pool)
    cost = _distances(a, b)
    total, steps = _slope_limited(cost)
    ends = total[-1] / steps[-1]
    return float(ends.min()) if numpy.isfinite(ends).any() else None


def distance(samples_a, samples_b):
    """How unlike two stretches sound (see SAME_WORDS_DISTANCE), or None when either holds too
    little sound or their lengths cannot hold the same words."""
    a, b = cepstra(samples_a), cepstra(samples_b)
    if len(a) < MIN_FRAMES or len(b) < MIN_FRAMES:
        return None
    if max(len(a), len(b)) > MAX_LENGTH_RATIO * min(len(a), len(b)):
        return None
    return warped_distance(a, b)


MAX_ALIGNED_FRAMES = 300
# The settings a remembered comparison was made with: other settings compare anew.
SETTINGS = {"same": SAME_WORDS_DISTANCE, "ratio": SAME_WORDS_RATIO, "break": BREAK_DB, "change": MIN_SPEECH_CHANGE,
            "ratio_len": MAX_LENGTH_RATIO, "aligned": MAX_ALIGNED_FRAMES, "quiet": QUIET_DB}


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

    def _said_again(self, start_a, end_a, start_b, end_b):
        a = self.cepstra(start_a, end_a)
        moving = _steadiness(a)
        if moving is None or moving < MIN_SPEECH_CHANGE:
            return False
        found = _opening_distance(a, self.cepstra(start_b, end_b))
        return found is not None and found < SAME_WORDS_DISTANCE

    def same_words(self, span_a, span_b, others=()):
        """Whether the two (start, end) stretches, the second after the first, hold the same
        words said twice; and their distance (None when they could not be compared). ``others``
        are stretches of the same speaker's other words nearby, the scale of the distance in
        this voice: without one to compare with, the two are not taken for the same words."""
        key = "same " + " ".join(f"{t:.3f}" for span in (span_a, span_b, *others) for t in span)
        return tuple(self._remembered(key, lambda: list(self._same_words(span_a, span_b, others))))

    def _same_words(self, span_a, span_b, others):
        a, b = self.samples(*span_a), self.samples(*span_b)
        found = distance(a, b)
        if found is None or found >= SAME_WORDS_DISTANCE:
            return False, found
        scale = [d for d in (distance(a, self.samples(*span)) for span in others) if d is not None]
        if not scale or found >= SAME_WORDS_RATIO * float(numpy.median(scale)):
            return False, found
        between = self.samples(min(span_a[1], span_b[0]) - BREAK_MARGIN_S, max(span_a[1], span_b[0]) + BREAK_MARGIN_S)
        return _quietest_db(between) <= max(_loudest_db(a), _loudest_db(b)) - BREAK_DB, found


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


def _frame_levels(samples):
    count = len(samples) // HOP
    if count == 0:
        return numpy.zeros(1)
    frames = samples[:count * HOP].astype(numpy.float64).reshape(count, HOP)
    return 10 * numpy.log10((frames ** 2).mean(axis=1) + 1.0)


def _loudest_db(samples):
    return float(_frame_levels(samples).max())


def _quietest_db(samples):
    return float(_frame_levels(samples).min())
