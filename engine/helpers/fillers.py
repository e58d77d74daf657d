"""Finds the filler sounds ("um", "uh", "hmm" …) the recogniser's words leave out or mistake.

The recogniser's language model knows fillers as rare words, so it mostly hears a filler as
nothing, or as a short word it is unsure of ("the", "them"). So after the words are decoded,
every wordless stretch of sound between them and every short unsure word is listened to again:

- decoded again with a small grammar of filler words against a loop of single phones (the
  garbage model: a real word is spelled out in phones, a filler is one filler word), and
- measured for steadiness: a filler is one sound held, so its cepstra hardly change from one
  10 ms frame to the next, while a word moves through several sounds.

A filler stands apart: a short sound alone between pauses, heard as nothing or as a few short
words ("hmm" heard as "a tram am"), is where a filler stands in any voice, and is taken for one.
A wordless stretch that sounds steady is a filler; when the recogniser took the rest of the filler
for a short word beside it, that word becomes the filler if the two together are still one held
sound. A short unsure word is taken for a filler when the grammar hears a filler in it and the
sound is steady too, or the sound is held stiller than any word; a short sure word at the edge of
a phrase only to stronger evidence ("um" heard as "and"). A filler is taken whole: with the hum
that ends it, even when heard as a word of its own ("i'm"), and over the voiced sound up to its
neighbours.

The measures of the sound differ from voice to voice (a low voice's hum lies below the band of
vowels, a quick voice's filler moves), so no filler found here is cut: each is given the
confidence 0.3, kept and offered in the review (the original word kept as "heard_as"). Only the
recogniser's own filler word is cut, when it was sure of it (at least 0.5), or unsure but the
grammar or the steadiness agrees, which makes it sure.
"""

import os

import numpy

from . import acoustic, speech

FILLER_WORDS = ("um", "uh", "ah", "er", "hmm", "mm", "eh")
PHONES = ("AA AE AH AO AW AY B CH D DH EH ER EY F G HH IH IY JH K L M N NG OW OY P R S SH T TH UH UW "
          "V W Y Z ZH").split()
MIN_FRAMES = 15  # 0.15 s
MAX_FRAMES = 150  # 1.5 s
# A short word the recogniser gave less than this posterior, and at most this many letters.
UNSURE_CONFIDENCE = 0.5
UNSURE_LETTERS = 5
MARGIN_S = 0.05
# A filler is a vowel or a hum of the voice: most of its energy lies in the voice's band (the
# bench's fillers 0.75 to 0.97), unlike the rumble or breath before a speaker begins.
MIN_VOICE_BAND = 0.3
MAX_NEIGHBOUR_S = 0.35
# Mean cepstral change per frame: measured on the bench's recordings, fillers lie between 1.6
# and 6.1, the spoken words beside them from 9 upwards, short unsure words from 4.4.
STEADY_SURE = 6.0
STEADY_MAX = 7.5
# Held stiller than any unsure word measured (the stillest, "I", at 4.4).
STEADY_HELD = 4.0
SURE = 0.9
UNSURE = 0.3
# A pause this long beside a short word puts it at the edge of a phrase, where fillers stand.
EDGE_PAUSE_S = 0.15
# A word closer than this to the word before it continues that word's phrase.
ATTACHED_S = 0.03
# A sound standing alone with pauses of at least this long on both sides, at most this long and
# heard as at most this many short words (or none), is where a filler stands in any voice.
ALONE_PAUSE_S = 0.2
ALONE_MAX_S = 0.8
ALONE_MAX_WORDS = 3
# How far a filler is widened over the voiced sound beside it.
MAX_TAIL_S = 0.4

_GRAMMAR = ("#JSGF V1.0;\ngrammar fillers;\npublic <utterance> = <filler> | <phone>+;\n"
            "<filler> = " + " | ".join(FILLER_WORDS) + ";\n"
            "<phone> = " + " | ".join("ph_" + p.lower() for p in PHONES) + ";\n")
_ONLY_FILLERS = ("#JSGF V1.0;\ngrammar which;\npublic <utterance> = <filler>;\n"
                 "<filler> = " + " | ".join(FILLER_WORDS) + ";\n")


def load_decoder():
    """A decoder with the two grammars: "fillers" (fillers or phones) and "which" (fillers only)."""
    from pocketsphinx.pocketsphinx import Decoder
    folder = speech.model_dir()
    config = Decoder.default_config()
    config.set_string("-hmm", os.path.join(folder, "en-us"))
    # The grammars use the filler words and the phones alone: a dictionary of those loads in a
    # moment where the whole one takes a fifth of a second.
    spelling = _FillerDictionary(os.path.join(folder, "cmudict-en-us.dict"))
    config.set_string("-dict", spelling.path)
    config.set_string("-logfn", os.devnull)
    config.set_boolean("-remove_silence", False)
    config.set_boolean("-fwdflat", False)
    config.set_boolean("-bestpath", False)
    # Each phone of the loop costs this much, so that one filler word beats a string of phones
    # where the sound allows it.
    config.set_float("-wip", 1e-3)
    try:
        decoder = Decoder(config)
    finally:
        spelling.close()
    for index, phone in enumerate(PHONES):
        decoder.add_word("ph_" + phone.lower(), phone, index == len(PHONES) - 1)
    decoder.set_jsgf_string("fillers", _GRAMMAR)
    decoder.set_jsgf_string("which", _ONLY_FILLERS)
    return decoder


class _FillerDictionary:
    """A dictionary the decoder reads by path: the filler words' lines of the whole one, in memory
    (nothing is left behind), or the whole one where that cannot be made."""

    def __init__(self, whole):
        self.path, self._fd = whole, None
        starts = tuple(word + end for word in FILLER_WORDS for end in (" ", "\t", "("))
        try:
            with open(whole, encoding="utf-8", errors="replace") as f:
                lines = [line for line in f if line.startswith(starts)]
            fd = os.memfd_create("fillers.dict")
        except (OSError, AttributeError):
            return
        os.write(fd, "".join(lines).encode("utf-8"))
        self.path, self._fd = f"/proc/self/fd/{fd}", fd

    def close(self):
        if self._fd is not None:
            os.close(self._fd)
            self._fd = None


def _hypothesis(decoder, search, raw):
    decoder.set_search(search)
    decoder.start_utt()
    decoder.process_raw(raw, False, True)
    decoder.end_utt()
    found = decoder.hyp()
    return found.hypstr.split() if found is not None and found.hypstr else []


def voice_band_share(samples):
    """The share of a stretch's energy between 300 Hz and 3 kHz, where a voice's vowels lie."""
    if len(samples) < 2:
        return 0.0
    power = numpy.abs(numpy.fft.rfft(samples.astype(numpy.float64))) ** 2
    frequencies = numpy.fft.rfftfreq(len(samples), 1.0 / acoustic.RATE)
    total = power.sum()
    return float(power[(frequencies >= 300) & (frequencies <= 3000)].sum() / total) if total > 0 else 0.0


def _wordless_stretches(energies, threshold, pieces, words):
    """Runs of voiced 10 ms frames within the pieces that no word covers, as frame ranges."""
    covered = set()
    for word in words:
        covered.update(range(int(word["start"] * 100), int(word["end"] * 100) + 1))
    found = []
    for first, last in pieces:
        run = None
        for frame in range(first, last + 1):
            voiced = frame < last and frame < len(energies) and energies[frame] >= threshold \
                and frame not in covered
            if voiced and run is None:
                run = frame
            elif not voiced and run is not None:
                if MIN_FRAMES <= frame - run <= MAX_FRAMES:
                    found.append((run, frame))
                run = None
    return found


class Listener:
    """Listens again to the stretches of a recording's 16 kHz samples where a filler may hide."""

    def __init__(self, audio_path, energies):
        self.recording = acoustic.Recording(audio_path)
        self.energies = energies
        self.threshold = speech.speech_threshold(energies)
        self.decoder = None

    def _heard(self, start_s, end_s, always=False):
        """(filler word or None, how the grammar heard it, steadiness) of a stretch; the grammar
        heard the filler "alone", "among phones", or not at all (None). A stretch that is not
        steady enough for any rule is not decoded unless ``always``."""
        held = self.recording.samples(start_s, end_s)
        if voice_band_share(held) < MIN_VOICE_BAND:
            return None, None, None
        steady = acoustic.steadiness(held)
        if not always and (steady is None or steady > STEADY_MAX):
            return None, None, steady
        if self.decoder is None:
            self.decoder = load_decoder()
        raw = self.recording.samples(max(0.0, start_s - MARGIN_S), end_s + MARGIN_S).tobytes()
        words = [w for w in _hypothesis(self.decoder, "fillers", raw) if not w.startswith("<")]
        which = next((w for w in words if w in FILLER_WORDS), None)
        heard = None if which is None else ("alone" if len(words) == 1 else "among phones")
        if which is None and steady is not None and steady <= STEADY_MAX:
            which = next((w for w in _hypothesis(self.decoder, "which", raw) if w in FILLER_WORDS), "uh")
        return which, heard, steady

    def listen(self, words, pieces):
        """The words of one utterance with the fillers found in it: new filler words in its
        wordless stretches, and short words heard as fillers turned into them (the word first
        heard is kept as "heard_as"). Every filler found here is only offered (see the module's
        description); the recogniser's own unsure filler becomes sure when the sound agrees."""
        out = self._standing_alone([dict(w) for w in words])
        for position, word in enumerate(out):
            if not self._short(word) or word.get("heard_as"):
                continue
            confidence = word.get("confidence")
            unsure = confidence is not None and confidence < UNSURE_CONFIDENCE
            before, after = _gap(out, position, -1), _gap(out, position, 1)
            # A filler stands apart: between pauses, or at the edge of a phrase. Those short
            # words are listened to again however sure the recogniser was ("um" heard as "and").
            edge = before >= EDGE_PAUSE_S or after >= EDGE_PAUSE_S
            if not unsure and not edge:
                continue
            own = word["word"].lower() in FILLER_WORDS
            which, heard, steady = self._heard(word["start"], word["end"], always=own)
            if own:
                # The recogniser's own unsure filler: the sound settles it.
                if unsure and (heard or (steady is not None and steady <= STEADY_SURE)):
                    word["confidence"] = SURE
            elif steady is None:
                continue
            elif unsure and ((heard and steady <= STEADY_MAX) or steady <= STEADY_HELD):
                # Heard as a filler by the grammar and held steady, two measures agreeing; or
                # held stiller than any word.
                self._turn_into(word, which)
            elif not unsure:
                # A word the recogniser was sure of: only a sound held stiller than any word and
                # heard as a filler by the grammar, or the grammar hearing the filler alone in a
                # steady sound.
                if (steady <= STEADY_HELD and heard) or (heard == "alone" and steady <= STEADY_MAX):
                    self._turn_into(word, which)
        for first, last in _wordless_stretches(self.energies, self.threshold, pieces, words):
            start, end = first / 100, last / 100
            if _apart_from_words(out, start, end):
                # A short sound standing alone between pauses is where a filler stands, whatever
                # it sounds like in this voice.
                out.append({"word": "uh", "start": round(start, 3), "end": round(end, 3), "confidence": UNSURE})
                continue
            which, heard, steady = self._heard(start, end)
            if steady is None or steady > STEADY_MAX:
                continue
            # A filler the recogniser heard in part: the short word it took for the rest of the
            # sound goes with it when the whole is still one held sound (a word beside a filler
            # brings its own changes of sound), or the grammar hears the filler alone in it.
            for neighbour in (n for n in out if self._short(n) and n["word"].lower() not in FILLER_WORDS
                              and n["end"] - n["start"] <= MAX_NEIGHBOUR_S
                              and (abs(n["start"] - end) <= 0.02 or abs(n["end"] - start) <= 0.02)):
                whole = (min(start, neighbour["start"]), max(end, neighbour["end"]))
                joined, joined_heard, joined_steady = self._heard(*whole)
                if joined_steady is not None and (joined_steady <= STEADY_SURE
                                                  or (joined_heard == "alone" and joined_steady <= STEADY_MAX)):
                    neighbour["start"], neighbour["end"] = round(whole[0], 3), round(whole[1], 3)
                    self._turn_into(neighbour, joined)
                    break
            else:
                # Found by the sound alone: offered, never cut.
                out.append({"word": which, "start": round(start, 3), "end": round(end, 3), "confidence": UNSURE})
        out.sort(key=lambda w: (w["start"], w["end"]))
        for position, word in enumerate(out):
            if word["word"].lower() in FILLER_WORDS:
                self._tail(out, position)
                self._whole(out, position)
        return out

    def _standing_alone(self, out):
        """Runs of at most a few short words standing alone between pauses, as short as a filler:
        a filler whatever the voice, heard as words ("hmm" as "a tram am"). Each run becomes one
        filler, offered."""
        merged = []
        position = 0
        while position < len(out):
            end = position
            while end + 1 < len(out) and _gap(out, end, 1) < ALONE_PAUSE_S:
                end += 1
            run = out[position:end + 1]
            if _gap(out, position, -1) >= ALONE_PAUSE_S and _gap(out, end, 1) >= ALONE_PAUSE_S \
                    and len(run) <= ALONE_MAX_WORDS and run[-1]["end"] - run[0]["start"] <= ALONE_MAX_S \
                    and all(len(w["word"]) <= UNSURE_LETTERS for w in run) \
                    and not (len(run) == 1 and run[0]["word"].lower() in FILLER_WORDS):
                filler = dict(run[0], end=run[-1]["end"])
                filler.setdefault("heard_as", " ".join(w["word"] for w in run))
                filler["word"] = "uh"
                filler["confidence"] = UNSURE
                merged.append(filler)
            else:
                merged.extend(run)
            position = end + 1
        return merged

    def _tail(self, out, position):
        """The hum that ends a filler, heard as a short word of its own right after it and before
        a pause ("um" heard as "uh i'm"), goes with the filler when the two are one held sound."""
        if position + 1 >= len(out):
            return
        filler, tail = out[position], out[position + 1]
        if tail["word"].lower() in FILLER_WORDS or tail["end"] - tail["start"] > MAX_NEIGHBOUR_S \
                or _gap(out, position, 1) >= ATTACHED_S or _gap(out, position + 1, 1) < EDGE_PAUSE_S:
            return
        held = self.recording.samples(filler["start"], tail["end"])
        steady = acoustic.steadiness(held)
        if steady is not None and steady <= STEADY_MAX:
            self._turn_into(tail, "mm")

    def _whole(self, out, position):
        """Widens a filler over the voiced sound around it up to its neighbours, so that its
        tail (the "m" of an "um") goes with it."""
        word = out[position]
        low = out[position - 1]["end"] if position > 0 else 0.0
        high = out[position + 1]["start"] if position + 1 < len(out) else len(self.energies) / 100
        first, last = int(round(word["start"] * 100)), int(round(word["end"] * 100))
        limit = int(MAX_TAIL_S * 100)
        end = last
        while end < min(len(self.energies), last + limit) and end / 100 < high \
                and self.energies[end] >= self.threshold:
            end += 1
        start = first
        while start > max(0, first - limit) and (start - 1) / 100 > low and self.energies[start - 1] >= self.threshold:
            start -= 1
        word["start"], word["end"] = round(max(low, start / 100), 3), round(min(high, end / 100), 3)

    @staticmethod
    def _short(word):
        frames = round((word["end"] - word["start"]) * 100)
        return len(word["word"]) <= UNSURE_LETTERS and MIN_FRAMES <= frames <= MAX_FRAMES

    @staticmethod
    def _turn_into(word, filler):
        """A word the recogniser heard as a real word becomes the filler the sound suggests: only
        offered, as the sound's measures do not tell a filler from a word in every voice."""
        word.setdefault("heard_as", word["word"])
        word["word"] = filler
        word["confidence"] = UNSURE


def _apart_from_words(words, start, end):
    """Whether a stretch lies at least a pause away from every word, and is as short as a filler."""
    return end - start <= ALONE_MAX_S and all(
        w["end"] + ALONE_PAUSE_S <= start or end + ALONE_PAUSE_S <= w["start"] for w in words)


def _gap(words, position, direction):
    """The silence between a word and its neighbour before (-1) or after (1); a long one at the
    utterance's edges."""
    other = position + direction
    if not 0 <= other < len(words):
        return float("inf")
    if direction < 0:
        return words[position]["start"] - words[other]["end"]
    return words[other]["start"] - words[position]["end"]
