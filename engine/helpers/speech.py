"""Speech recognition with pocketsphinx and its US English model.

The audio is cut into utterances of 15 to 40 seconds at pauses and each utterance is decoded
whole: the acoustic model normalises over a whole utterance, which recognises far better than
feeding the decoder a stream. The decoder releases the interpreter lock while it works, so the
step's main thread stays free to answer a signal at once.
"""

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


def _word_text(token):
    if token.startswith(("<", "[", "+")):
        return None
    base, paren, _ = token.partition("(")
    return base if base else None


def decode(decoder, raw, offset_s):
    """The words of one utterance, with times in seconds from the start of the recording."""
    decoder.start_utt()
    decoder.process_raw(raw, False, True)
    decoder.end_utt()
    logmath = decoder.get_logmath()
    words = []
    for segment in decoder.seg():
        text = _word_text(segment.word)
        if text is None:
            continue
        start = offset_s + segment.start_frame / FRAMES_PER_SECOND
        end = offset_s + (segment.end_frame + 1) / FRAMES_PER_SECOND
        try:
            confidence = max(0.0, min(1.0, logmath.exp(segment.prob)))
        except Exception:
            confidence = None
        word = {"word": text, "start": round(start, 3), "end": round(end, 3)}
        if confidence is not None:
            word["confidence"] = round(confidence, 3)
        words.append(word)
    return words
