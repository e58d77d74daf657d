"""Speech recognition with pocketsphinx and its US English model.

The audio is cut at pauses into utterances of at most 40 seconds and each utterance is decoded
whole: the acoustic model normalises over a whole utterance, which recognises far better than
feeding the decoder a stream. Pauses of 0.6 s or more are left out (but for a margin on
each side), and the utterances are independent, so several decoders can share them out.
"""

import bisect
import importlib
import os
import warnings

MODEL_NAME = "pocketsphinx-en-us"
DEFAULT_MODEL_DIR = "/usr/share/pocketsphinx/model/en-us"
MODEL_FILES = ("en-us/mdef", "en-us/means", "en-us/variances", "en-us/sendump",
               "en-us/transition_matrices", "en-us/noisedict", "en-us/feat.params",
               "en-us.lm.bin", "cmudict-en-us.dict")

RATE = 16000
BYTES_PER_SECOND = RATE * 2
FRAME_BYTES = 320  # 10 ms of 16-bit mono at 16 kHz
FRAMES_PER_SECOND = 100

MIN_UTTERANCE_FRAMES = 15 * FRAMES_PER_SECOND
MAX_UTTERANCE_FRAMES = 40 * FRAMES_PER_SECOND
MIN_PAUSE_FRAMES = 30
# Silence this long is not decoded; this much of it stays on each side of the speech. Measured
# on spoken clips: leaving out pauses from 0.6 s with 0.2 s kept beside the speech decodes about
# a tenth less audio than from 1 s with 0.25 s, for about one word in a hundred.
SKIP_PAUSE_FRAMES = 60
PAUSE_MARGIN_FRAMES = 20

# The decoder's search settings, chosen by measurement on spoken clips against the model's
# defaults: without the second (flat) pass, with a narrower word beam and at most 5000 active
# models and 5 word exits per frame the search runs about 2.5 times faster and recognises one
# or two words in a hundred fewer (narrowing the main beam instead costs ten in a hundred).
# At most 3000 active models with a narrower phone-exit beam take about a fifth off again for
# another two words in a hundred; below that (2500), or scoring fewer Gaussians per frame
# ("-topn" 2), each takes off about a sixth more but loses three or four more. The lattice pass
# ("-bestpath") stays: it gives every word its posterior probability, which the cut relies on.
DECODER_SETTINGS = {
    "-fwdflat": False,
    "-bestpath": True,
    "-wbeam": 1e-25,
    "-pbeam": 1e-40,
    "-maxhmmpf": 3000,
    "-maxwpf": 5,
}

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    try:
        import audioop
    except ImportError:  # gone from newer Pythons
        audioop = None


def model_dir():
    try:
        import pocketsphinx
        return pocketsphinx.get_model_path()
    except Exception:
        return DEFAULT_MODEL_DIR


def library_available():
    try:
        importlib.import_module("pocketsphinx.pocketsphinx")
        return True
    except Exception:
        return False


def missing_model_files():
    folder = model_dir()
    return [name for name in MODEL_FILES if not os.path.isfile(os.path.join(folder, name))]


def model_size_bytes():
    folder = model_dir()
    return sum(os.path.getsize(os.path.join(folder, name)) for name in MODEL_FILES
               if os.path.isfile(os.path.join(folder, name)))


def load_decoder():
    from pocketsphinx.pocketsphinx import Decoder
    folder = model_dir()
    config = Decoder.default_config()
    config.set_string("-hmm", os.path.join(folder, "en-us"))
    config.set_string("-lm", os.path.join(folder, "en-us.lm.bin"))
    config.set_string("-dict", os.path.join(folder, "cmudict-en-us.dict"))
    config.set_string("-logfn", os.devnull)
    # Keep silent frames: the word times must stay on the recording's own time line.
    config.set_boolean("-remove_silence", False)
    for name, value in DECODER_SETTINGS.items():
        if isinstance(value, bool):
            config.set_boolean(name, value)
        elif isinstance(value, int):
            config.set_int(name, value)
        else:
            config.set_float(name, value)
    return Decoder(config)


def _rms(frame):
    if audioop is not None:
        return audioop.rms(frame, 2)
    import array
    samples = array.array("h", frame)
    if not samples:
        return 0
    return int((sum(s * s for s in samples) / len(samples)) ** 0.5)


def frame_energies(raw):
    """The loudness of every 10 ms frame of a buffer of 16-bit mono samples."""
    return [_rms(raw[i:i + FRAME_BYTES]) for i in range(0, len(raw) - FRAME_BYTES + 1, FRAME_BYTES)]


def speech_threshold(energies):
    if not energies:
        return 60
    ordered = sorted(energies)
    floor = ordered[len(ordered) // 10]
    return max(60, floor * 3)


def plan_utterances(energies):
    """Frame ranges [start, end) to decode one by one, split in the middle of pauses."""
    total = len(energies)
    if total == 0:
        return []
    threshold = speech_threshold(energies)
    pauses = []
    run_start = None
    for index, energy in enumerate(energies + [threshold + 1]):
        if energy < threshold:
            if run_start is None:
                run_start = index
        elif run_start is not None:
            if index - run_start >= MIN_PAUSE_FRAMES:
                pauses.append((run_start, index))
            run_start = None
    units = []
    start = 0
    while start < total:
        if total - start <= MAX_UTTERANCE_FRAMES:
            units.append((start, total))
            break
        lo, hi = start + MIN_UTTERANCE_FRAMES, start + MAX_UTTERANCE_FRAMES
        candidates = [p for p in pauses if lo <= (p[0] + p[1]) // 2 <= hi]
        if candidates:
            best = max(candidates, key=lambda p: p[1] - p[0])
            cut = (best[0] + best[1]) // 2
        else:
            window = range(hi - 300, hi)
            cut = min(window, key=lambda i: energies[i])
        units.append((start, cut))
        start = cut
    return [(a, b, max(energies[a:b]) >= threshold) for a, b in units]


def _quiet_runs(energies, threshold, first, last, min_frames):
    runs = []
    run_start = None
    for index in range(first, last + 1):
        if index < last and energies[index] < threshold:
            if run_start is None:
                run_start = index
        elif run_start is not None:
            if index - run_start >= min_frames:
                runs.append((run_start, index))
            run_start = None
    return runs


def voiced_units(energies):
    """The utterances to decode: each a list of frame ranges [start, end) to join together.

    Pauses of SKIP_PAUSE_FRAMES or more are left out but for PAUSE_MARGIN_FRAMES on each side,
    and the voiced stretches between them are joined until an utterance holds at least
    MIN_UTTERANCE_FRAMES; a stretch longer than MAX_UTTERANCE_FRAMES is split in the middle of
    its longest pause near the limit, else at its quietest frame.
    """
    total = len(energies)
    if total == 0:
        return []
    threshold = speech_threshold(energies)
    stretches = []
    position = 0
    for start, end in _quiet_runs(energies, threshold, 0, total, SKIP_PAUSE_FRAMES):
        if start > position:
            stretches.append((max(0, position - PAUSE_MARGIN_FRAMES) if position else 0,
                              min(total, start + PAUSE_MARGIN_FRAMES)))
        position = end
    if position < total:
        stretches.append((max(0, position - PAUSE_MARGIN_FRAMES) if position else 0, total))
    pieces = []
    for start, end in stretches:
        while end - start > MAX_UTTERANCE_FRAMES:
            lo, hi = start + MIN_UTTERANCE_FRAMES, start + MAX_UTTERANCE_FRAMES
            pauses = _quiet_runs(energies, threshold, lo, hi, MIN_PAUSE_FRAMES)
            if pauses:
                best = max(pauses, key=lambda p: p[1] - p[0])
                cut = (best[0] + best[1]) // 2
            else:
                cut = min(range(hi - 300, hi), key=lambda i: energies[i])
            pieces.append((start, cut))
            start = cut
        if max(energies[start:end], default=0) >= threshold:
            pieces.append((start, end))
    units = []
    length = 0
    for piece in pieces:
        size = piece[1] - piece[0]
        if units and length < MIN_UTTERANCE_FRAMES and length + size <= MAX_UTTERANCE_FRAMES:
            units[-1].append(piece)
            length += size
        else:
            units.append([piece])
            length = size
    return units


def _frame_map(pieces):
    """Maps a frame of the joined pieces to the frame of the recording it came from."""
    starts = []
    joined = 0
    for first, last in pieces:
        starts.append(joined)
        joined += last - first

    def to_source(frame):
        index = max(0, bisect.bisect_right(starts, frame) - 1)
        return pieces[index][0] + frame - starts[index]

    return to_source


def _word_text(token):
    if token.startswith(("<", "[", "+")):
        return None
    base, paren, _ = token.partition("(")
    return base if base else None


def decode(decoder, raw, offset_s, pieces=None):
    """The words of one utterance, with times in seconds from the start of the recording.

    With ``pieces`` the utterance is those frame ranges of the recording joined together, and
    every word time is mapped back onto the recording.
    """
    to_source = _frame_map(pieces) if pieces else (lambda frame: frame)
    decoder.start_utt()
    decoder.process_raw(raw, False, True)
    decoder.end_utt()
    logmath = decoder.get_logmath()
    words = []
    for segment in decoder.seg():
        text = _word_text(segment.word)
        if text is None:
            continue
        start = offset_s + to_source(segment.start_frame) / FRAMES_PER_SECOND
        end = offset_s + (to_source(segment.end_frame) + 1) / FRAMES_PER_SECOND
        try:
            confidence = max(0.0, min(1.0, logmath.exp(segment.prob)))
        except Exception:
            confidence = None
        word = {"word": text, "start": round(start, 3), "end": round(end, 3)}
        if confidence is not None:
            word["confidence"] = round(confidence, 3)
        words.append(word)
    return words
