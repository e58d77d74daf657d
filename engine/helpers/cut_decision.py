"""Decides the cut of a recording from its transcript and its silences.

    python3 -m helpers.cut_decision TRANSCRIPT -o EDL [--policy P] [--min-silence S]
        [--breathing-room S] [--cut-grade NAME] [--video SOURCE] [--content-profile P|auto]
        [--pause-vision] [--pause-map FILE] [--keep-demo-trim-marathons N]
        [--anomaly-judge] [--anomaly-guard] [--zero-cloud] [--interview-intensity I]

Pauses of at least the minimum silence are shortened to the breathing room (half of it kept on
each side). Inside speech the cut removes only what holds in any voice: a filler the recogniser
itself heard with confidence that sounds as one sound held, and, unless the policy is gentle, an
abandoned attempt of several words that the transcript shows said again after a pause, the
second saying complete (where a word of it is not shown again, only when the sound finds every
word again), and a sentence said twice whole between measured silences, however the recogniser
heard it, when every word's length of the first saying sounds like the second far closer than
the first sounds like other sentences of the same recording. Everything else that only may be
a slip (a repeat of one or two words, a filler heard as a real word or found by the sound alone,
a short sound alone between silences that speech follows, a brief or soft voiced one too, each
where the recording bears it out; a phrase the sound alone says was said again, words heard
without confidence) is kept and offered in the review (the audit's auto_kept_spans). Loud audio
events outside speech are removed. Every kept stretch holds transcript words, no spoken
word is removed by a pause, and the force-cut and redacted spans of the cut already at EDL stay
removed. A re-run also keeps that cut's content profile and Keep-More trim when it names none, and the pause and
anomaly decisions that the user or a judge made on it: words they cut (an offered passage, a kept
filler cut again) stay cut, and offered, at every level. The result is the cut document EDL, with the pauses and anomalies it judged, and for a
screencast demo the table of its long waiting pauses, marathon_pool.json, beside it.

The picture of the recording (--video, or with --pause-vision the transcript's own recording)
is measured in every pause: how long it stands still and how much it moves. The content profile
("auto" tells it from the picture) decides which pauses stay for what they show: in a screencast
demo those with activity on screen and the unclear ones, in a mixed recording those with
activity, in a talking head none. "--keep-demo-trim-marathons N" keeps the whole demo except
its N longest waiting pauses.
"""

import bisect
import datetime
import math
import os
import threading

from . import acoustic, analysis, clean_transcript, edl, fillers, folder_file, media, pack_transcripts, source_cache, \
    transcript
from .step import ArgumentParser, StepError, main_entry

STEP = "cut_decision"
PROPOSED_BY = "lumvarde-engine/cut_decision"

# Minimum silence and breathing room of each policy when the caller gives none.
POLICY_DEFAULTS = {
    "conservative": (1.6, 0.6),
    "gentle": (1.3, 0.45),
    "standard": (1.2, 0.4),
    "auto": (1.2, 0.4),
    "aggressive": (0.6, 0.2),
}
# The most words one automatic cut may remove before the guard keeps it back.
GUARD_K = {"conservative": 6, "gentle": 8, "standard": 12, "auto": 12, "aggressive": 20}
MAX_DROP_PCT = {"conservative": 5.0, "gentle": 8.0, "standard": 15.0, "auto": 15.0, "aggressive": 25.0}
RETAKE_POLICIES = ("standard", "auto", "aggressive")
ANOMALY_THRESHOLD = {"low": 0.8, "balanced": 0.65, "high": 0.5}
DETECT_SILENCE_S = 0.3
NOISE_DB = -35
MIN_MARATHON_S = 3.0
# Pauses of these picture classes stay: in a demo what the screen shows is not dead air.
KEPT_PAUSE_CLASSES = {
    "screencast-demo": ("visual-activity", "ambiguous"),
    "mixed": ("visual-activity",),
    "talking-head": (),
}
MIN_SEGMENT_S = 0.02
UNTRANSCRIBED_MIN_S = 1.0
MAX_NOTICES = 20
PRECEDENCE = ("silence", "filler", "retake", "anomaly", "content")
# A filler is cut only when the recogniser was at least this sure of it (the posterior
# probability it gives the word), a retake only when its words and the words said again were
# heard with at least this mean posterior; below it the mark may rest on misheard real words,
# so the cut keeps them and the review lists them as a suggestion. Words without a posterior
# (a transcript from elsewhere) count as sure.
FILLER_MIN_CONFIDENCE = 0.5
RETAKE_MIN_CONFIDENCE = 0.5
# A filler is cut only with a gap of at least this long to the words on both sides of it.
FILLER_APART_S = 0.03
# An abandoned attempt is cut only with evidence that holds for any voice: the transcript shows
# at least this many of its words said again, at least two of them content words, ...
MIN_CUT_REPEAT_WORDS = 3
MIN_CUT_CONTENT_WORDS = 2
# ... most of the attempt is found again in the opening of the second saying (whose first few
# words may be misheard otherwise) ...
MIN_REPEAT_SHARE = 0.7
MAX_MISHEARD_OPENING = 3
# ... a pause of at least this long lies between the two sayings (measured in the sound where it
# was measured, else between the words) ...
MIN_SAYINGS_PAUSE_S = 0.25
# ... and the second saying, up to its next pause, is complete: at least as many words as the
# first shares with it, and at least this share of the first's length in time.
MIN_TAKE_LENGTH_SHARE = 0.8
# Two copies of this many words rarely match by a mishearing, of function words or not: their
# posteriors need not agree.
SURE_REPEAT_WORDS = 5
# A sentence said twice whole is cut even where the recogniser heard the two sayings as different
# words (it mishears some voices nearly everywhere), on evidence that holds for any voice: the two
# sayings are stretches of speech the measured silence bounds, each at least this long (several
# words at any speaking rate; the recogniser may have heard none of them, or other words in each), ...
MIN_WHOLE_SAYING_S = 1.0
# ... of like length, each at least this share of the other (the second saying complete, not a
# phrase begun again and carried on, which only the words may prove) ...
WHOLE_SAYING_LENGTH_SHARE = 0.8
# ... and the first sounds like the second at most this share of how unlike the recording's
# usual neighbouring sayings sound (a glance, on average over the saying; different sentences
# glance near 1, a sentence said again at a third to a half, and the word by word comparison
# below decides) ...
SAID_AGAIN_RATIO = 0.6
# ... and every word's length of the first sounds like the second at most this share of how unlike
# the first sounds, on average, to a different saying of the same recording beside them: a word
# that differs ("press the left button", "press the right button") sounds about as unlike as
# different sentences do (a share near 1), the same words said again well under it. The cepstral
# distance of the same words depends on the voice, the microphone and the room, but so does that
# of different words: their ratio does not.
EVERY_WORD_RATIO = 0.6
# How unlike a saying sounds to a different sentence is measured on up to this many other sayings
# of the recording, each at least this share of its length (a shorter one is laid over part of
# it only), and their median counts.
UNLIKE_SAMPLES = 3
UNLIKE_LENGTH_SHARE = 0.6
# With this many pairs of like sayings compared, the median pair stands for different sentences.
MIN_USUAL_PAIRS = 5
# A filler the sound alone suggests is offered only where the recording bears it out: it stands
# alone (between measured silences, no longer than fillers.ALONE_MAX_S, or inside a silence,
# softer than the silence measure hears), or it opens or closes a stretch of speech, within this
# of its edge, as one sound held at least this still (mean cepstral change per frame; the
# bench's fillers beside speech lie at 4.4 to 7.9, the real words a voice the recogniser
# mishears was taken for fillers in at 9 and above, most from 13), set off from the speech it
# opens or closes by a stop of the voice (see VOICE_STOP_S): the first vowel of a sentence
# ("Open") is held as still, but runs on into the rest of its word. Inside a sentence the measures
# take a held vowel for a filler: nothing is offered there.
FILLER_EDGE_S = 0.1
FILLER_HELD = 8.5
# A rough voice, or a reverberant room whose echo lays the sound over itself a tenth of a second
# later, shakes even a held filler from frame to frame as much as a clear voice's word (the
# bench's echoing voices' fillers at 9 to 15): there a filler opening or closing speech is held
# when the broad shape of its spectrum (acoustic.envelope_steadiness) changes at most this share
# of what it does in this recording's own words, which the voice and the room shake alike (those
# fillers at 0.4 to 0.9 of it, most below 0.75; the words of the bench's voices above 0.75 in seven
# of eight). The stop of the voice after it is asked all the same, and the word that closes the
# recording is never taken for one.
HELD_SHARE = 0.75
# The recording's usual change is the median over at most this many of its words, spread over
# it, each of a word's length (a longer one reaches over a silence in a voice the recogniser
# mishears), and over no fewer than the least.
USUAL_WORDS = 200
USUAL_MIN_WORDS = 10
USUAL_WORD_S = (0.1, 0.8)
# A stop of the voice: at least this long below the silence measure's level (NOISE_DB), in 10 ms
# frames; shorter than a pause the silence measure takes (DETECT_SILENCE_S), longer than the
# closure of a consonant or the breath of a comma in a fluent voice (0.2 s).
VOICE_STOP_S = 0.25
# The stop that sets a filler off from the speech it opens or closes lies within this of the
# filler: listening again may have taken only a piece of the hesitation (an "uh" heard in two
# pieces). The bench's fillers beside speech stop within it for 0.28 s and more, the first vowels
# of sentences for at most 0.08 s.
FILLER_STOP_REACH_S = 0.6
# A filler holds the floor before speech goes on: a sound alone that nothing is said after (the
# "Goodbye." that ends a recording) is a last word, not a hesitation, and is not offered.
# A word or two the words alone show said twice in a row is offered only where the sound bears the
# repeat out: the voice stops between the two sayings and not right after the second, which goes
# on into the rest of the phrase, and every word's length of the first saying is found again in
# the second (see EVERY_WORD_RATIO); or the two are one sound held (a hum heard as "m m"). Without
# the stop the recogniser splits one word or two into a double ("it sits" heard as "it's it's"),
# which sounds alike too; a stop after the second is the end of a sentence and a filler that
# sounds like it ("stir. Er" heard as "they're they're").
# A sound alone between silences briefer than a filler the recogniser hears (a quick "er"), down
# to this long, is offered when it is voiced; so is a voiced sound inside a silence, too soft for
# the silence measure (a "hmm" under its level), at least SOFT_RISE_DB over the silence's own
# floor and at least fillers.ALONE_PAUSE_S from its edges. Voiced: at least this share of its
# frames repeat with a voice's pitch (see acoustic.voiced_share), which breath and noise never do.
BRIEF_MIN_S = 0.08
SOFT_RISE_DB = 8.0
SOFT_MIN_DBFS = -66.0
MIN_VOICED_SHARE = 0.5
# How far a removed word run's cut reaches beyond its words into the gaps beside it.
RUN_MARGIN_S = 0.1
# A loud event is cut only with silence reaching to within this of it on both sides.
ISOLATION_S = 0.5
# The least of a shortened pause kept beside the speech on either side.
MIN_SPEECH_EDGE_S = 0.2


def _phrase_from(first, rest):
    """`first` and the words of `rest` that follow it up to the next pause between phrases."""
    take = [first]
    for word in rest:
        if word.start - take[-1].end >= clean_transcript.PHRASE_PAUSE_S:
            break
        take.append(word)
    return take


def _middle(word):
    return (word.start + word.end) / 2


def _utc_now():
    return datetime.datetime.now(datetime.timezone.utc)


# --- the plan ---------------------------------------------------------------------------------

class Word:
    __slots__ = ("index", "text", "start", "end", "mid", "filler", "retake", "confidence", "by_sound")

    def __init__(self, index, record, previous_mid, duration):
        self.index = index
        self.text = record["word"]
        self.start = max(0.0, min(float(record["start"]), duration))
        self.end = max(self.start, min(float(record["end"]), duration))
        # Times that run backwards would tear word ranges apart; the midpoint never does.
        self.mid = max(previous_mid, (self.start + self.end) / 2)
        self.filler = bool(record.get("filler"))
        self.retake = bool(record.get("retake"))
        confidence = record.get("confidence")
        self.confidence = float(confidence) if isinstance(confidence, (int, float)) \
            and not isinstance(confidence, bool) and math.isfinite(confidence) else None
        # A filler that listening again found in the sound, not one the recogniser heard itself.
        self.by_sound = self.filler and ("heard_as" in record or self.confidence == fillers.UNSURE)

    def sure(self, threshold):
        return self.confidence is None or self.confidence >= threshold


class Cut:
    """A stretch to remove, with why, and whether the user required it."""

    def __init__(self, start, end, reason, mandatory=False, pause=None):
        self.start = start
        self.end = end
        self.reasons = {reason}
        self.mandatory = mandatory
        self.pauses = [pause] if pause is not None else []

    @property
    def reason(self):
        return max(self.reasons, key=PRECEDENCE.index)

    def absorb(self, other):
        self.end = max(self.end, other.end)
        self.reasons |= other.reasons
        self.mandatory = self.mandatory or other.mandatory
        self.pauses += other.pauses


class Pause:
    __slots__ = ("start", "end", "cut_start", "cut_end", "length", "decision", "decided_by", "marathon")

    def __init__(self, start, end, cut_start, cut_end):
        self.start, self.end = start, end
        self.cut_start, self.cut_end = cut_start, cut_end
        self.length = end - start
        self.decision = "keep"
        self.decided_by = "mechanical"
        self.marathon = False


class Settings:
    def __init__(self, min_silence, breathing_room, cut_retakes, guard_k, keep_classes, keep_demo_n):
        self.min_silence = min_silence
        self.breathing_room = breathing_room
        self.cut_retakes = cut_retakes
        self.guard_k = guard_k
        self.keep_classes = keep_classes
        self.keep_demo_n = keep_demo_n


class Planner:
    def __init__(self, duration, words, silences, protected, anomaly_cuts, motion, pause_map,
                 silences_measured, recording=None, filler_map=None, cut_by_hand=()):
        self.duration = duration
        # The sound of the recording (acoustic.Recording, or a function that opens it), where
        # phrases said again are looked for that the words do not show; None looks for none.
        self._recording = recording
        self.words = words
        self.silences = silences
        self.silence_ends = [end for _, end in silences]
        self.protected = protected
        self.anomaly_cuts = anomaly_cuts
        self.motion = motion
        self.pause_map = pause_map
        # The keep the user or a judge gave a filler on the earlier cut: (start, end) of the
        # filler's cut to (decision, decided_by), or None.
        self.filler_map = filler_map
        # The stretches the user or a judge cut on the earlier cut: (start, end, decided_by). Those
        # that hold words (an offered passage cut by hand, a kept filler cut again) stay cut.
        self.cut_by_hand = list(cut_by_hand)
        self.silences_measured = silences_measured
        self.mids = [w.mid for w in words]
        # Sentences said twice whole, the first saying to cut: (silence before it, the saying,
        # silence after it), each a (start, end) in seconds.
        self.sayings_said_again = []
        # The stretches of speech between measured silences, each with the silences around it:
        # (silence before, saying, silence after).
        self.sayings = []
        # The steadiness of stretches measured for fillers: (start, end) to the measure.
        self._steady = {}
        # How much the broad shape of the spectrum changes in this recording's words (see
        # HELD_SHARE), measured once when first needed; None where it cannot be told.
        self._usual_change = ()

    # Word runs -------------------------------------------------------------------------------

    def _runs(self, flag):
        runs = []
        for word in self.words:
            if flag(word):
                if runs and runs[-1][-1].index == word.index - 1:
                    runs[-1].append(word)
                else:
                    runs.append([word])
        return runs

    def _retake_runs(self, settings):
        """Retake runs to cut, the ones the guard keeps back, and the ones kept and offered."""
        if not settings.cut_retakes:
            return [], [], []
        # Fillers inside an abandoned attempt belong to it.
        runs = self._runs(lambda w: w.retake or (w.filler and self._between_retakes(w)))
        cut, kept, unsure = [], [], []
        for run in runs:
            spoken = [w for w in run if not w.filler]
            if not spoken:
                continue
            shared = self._said_again_complete(run, spoken)
            if len(spoken) > settings.guard_k and not shared:
                kept.append(run)
            elif not shared and not self._repeat_borne_out(spoken):
                continue
            elif not shared or not (len(shared) >= SURE_REPEAT_WORDS or self._heard_with_confidence(run, spoken)):
                unsure.append(run)
            else:
                cut.append(run)
        return cut, kept, unsure

    def _repeat_borne_out(self, spoken):
        """Whether the sound bears out a word or two that the words alone show said again right
        after an attempt (see VOICE_STOP_S and what follows it); True for any other attempt, and
        where nothing was measured."""
        following = [w for w in self.words[spoken[-1].index + 1:] if not w.filler]
        texts = [clean_transcript.normalise(w.text) for w in spoken]
        # The word or two the run ends with, said again right after it (a "the" heard four times
        # before a fifth).
        count = next((n for n in range(min(len(spoken), MIN_CUT_REPEAT_WORDS - 1), 0, -1)
                      if [clean_transcript.normalise(w.text) for w in following[:n]] == texts[-n:]), 0)
        if count == 0:
            return True
        recording = self.recording() if self.silences_measured else None
        if recording is None:
            return True
        said, again = spoken[-count:], following[:count]
        if self._voice_stop(_middle(said[-1]), _middle(again[0])) < VOICE_STOP_S:
            # No stop between them: one sound held (a hum heard as "m m"), else one word or two
            # split into a double.
            held = self._steadiness(spoken[0].start, again[-1].end)
            return held is not None and held <= FILLER_HELD
        # The speaker stops, and begins again with the same words, going on after them.
        after = following[count] if len(following) > count else None
        if after is None or self._voice_stop(_middle(again[-1]), _middle(after)) >= VOICE_STOP_S:
            return False
        take = _phrase_from(again[0], following[1:])
        first, second = (said[0].start, said[-1].end), (again[0].start, max(again[-1].end, take[-1].end))
        found = recording.alignment(*first, *second)
        return found is not None and any(found[1] <= EVERY_WORD_RATIO * apart
                                         for apart in self._unlike_beside(recording, first, second))

    def _voice_stop(self, start, end):
        """The longest stretch of 10 ms frames in [start, end) quieter than the silence measure's
        level: how long the voice stopped there."""
        samples = self.recording().samples(start, end)
        count = len(samples) // acoustic.HOP
        if count == 0:
            return 0.0
        frames = samples[:count * acoustic.HOP].astype(float).reshape(count, acoustic.HOP)
        quiet = (frames ** 2).mean(axis=1) < (32768 * 10 ** (NOISE_DB / 20)) ** 2
        longest = run = 0
        for frame in quiet:
            run = run + 1 if frame else 0
            longest = max(longest, run)
        return longest * acoustic.HOP / acoustic.RATE

    def mark_repeated_phrases(self):
        """Marks as retakes the phrases said again at the start of the next one.

        At the recogniser's error rate the two sayings of a phrase are seldom heard as the same
        words. A phrase is a run of words between pauses; one of several words most of which the
        transcript shows again, in order, at the opening of the phrase after it is marked (and cut
        when the timing confirms it, see _said_again_complete). One whose sound alone is said again
        there is marked too, and only offered: the sound's measures do not hold in every voice."""
        phrases = []
        for word in (w for w in self.words if not w.filler):
            if phrases and word.start - phrases[-1][-1].end < clean_transcript.PHRASE_PAUSE_S:
                phrases[-1].append(word)
            else:
                phrases.append([word])
        recording = None
        for attempt, take in zip(phrases, phrases[1:]):
            if len(attempt) < 2 or any(w.retake for w in attempt):
                continue
            shared = self._shared_opening(attempt, take)
            if shared is not None:
                for word in attempt[self._first_said_again(shared):]:
                    word.retake = True
                continue
            # The sound is asked only where the second saying could be complete.
            if take[-1].end - take[0].start < MIN_TAKE_LENGTH_SHARE * (attempt[-1].end - attempt[0].start):
                continue
            recording = recording or self.recording()
            if recording is not None and \
                    recording.said_again(attempt[0].start, attempt[-1].end, take[0].start, take[-1].end):
                for word in attempt:
                    word.retake = True

    def mark_sayings_said_again(self):
        """Finds the sentences said twice whole, however the recogniser heard them (see
        MIN_WHOLE_SAYING_S and what follows it); their first sayings are cut. Only where the
        silences were measured in the sound and its samples are at hand."""
        self._find_sayings()
        sayings = [saying for _, saying, _ in self.sayings]
        silences = [(before, after) for before, _, after in self.sayings]
        candidates = [i for i, (a, b) in enumerate(zip(sayings, sayings[1:]))
                      if self._like_sayings(a, b) and b[0] - a[1] >= MIN_SAYINGS_PAUSE_S]
        if not candidates:
            return
        recording = self.recording()
        if recording is None:
            return
        glances = {i: recording.alignment(*sayings[i], *sayings[i + 1], glance=True) for i in candidates}
        known = sorted(found[0] for found in glances.values() if found is not None)
        # Most neighbouring sayings are different sentences: those a glance does not find far
        # closer than the recording's usual pair are not compared further.
        usual = known[len(known) // 2] if len(known) >= MIN_USUAL_PAIRS else math.inf
        for i, glance in glances.items():
            if glance is None or glance[0] > SAID_AGAIN_RATIO * usual:
                continue
            a = sayings[i]
            again = recording.alignment(*a, *sayings[i + 1])
            if again is None:
                continue
            # Every word of the first saying is found again: a sentence that differs from the one
            # before it in a word ("press the left button", "press the right button") stays.
            if any(again[1] <= EVERY_WORD_RATIO * apart
                   for apart in self._unlike_beside(recording, a, sayings[i + 1])):
                before, after = silences[i]
                self.sayings_said_again.append((before, a, after))

    def _find_sayings(self):
        if not self.silences_measured or self.sayings:
            return
        previous = (0.0, 0.0)
        for silence in self.silences + [(self.duration, self.duration)]:
            if silence[0] > previous[1]:
                self.sayings.append((previous, (previous[1], silence[0]), silence))
            previous = silence if silence[1] > previous[1] else previous

    def _sounds_alone(self, cuts, offered):
        """Short sounds standing alone between measured silences that no cut or offer holds yet,
        as (start, end, words heard in them): where a filler stands in any voice, however the
        recogniser heard it (as a long word reaching over the silences in a voice it mishears, or
        as a real word it was sure of). Only offered: a short word said alone stands there too."""
        self._find_sayings()
        out = []
        for before, (start, end), after in self.sayings:
            if not (BRIEF_MIN_S <= end - start <= fillers.ALONE_MAX_S
                    and min(before[1] - before[0], after[1] - after[0]) >= fillers.ALONE_PAUSE_S):
                continue
            if any(c0 < end and c1 > start for c0, c1 in cuts + offered) or self._last_said(end):
                continue
            # Briefer than a filler the recogniser hears: only a voiced sound (a quick "er").
            if end - start < fillers.MIN_FRAMES / 100 and not self._voiced(start, end):
                continue
            out.append((start, end, self.words_in(start, end)))
        soft = self._soft_sounds(cuts + offered + [(s, e) for s, e, _ in out])
        return sorted(out + soft, key=lambda found: found[:2])

    def _voiced(self, start, end):
        recording = self.recording()
        return recording is not None and acoustic.voiced_share(recording.samples(start, end)) >= MIN_VOICED_SHARE

    def _soft_sounds(self, taken):
        """Voiced sounds inside measured silences, too soft for the silence measure and no cut or
        offer holds yet (see SOFT_RISE_DB), as (start, end, words heard in them)."""
        if not self.silences_measured:
            return []
        recording = self.recording()
        if recording is None:
            return []
        edge = fillers.ALONE_PAUSE_S
        least = 32768 * 10 ** (SOFT_MIN_DBFS / 20)
        out = []
        for s0, s1 in self.silences:
            if s1 - s0 < 2 * edge + BRIEF_MIN_S:
                continue
            samples = recording.samples(s0, s1)
            count = len(samples) // acoustic.HOP
            if count < 3:
                continue
            frames = samples[:count * acoustic.HOP].astype(float).reshape(count, acoustic.HOP)
            rms = (frames ** 2).mean(axis=1) ** 0.5
            floor = sorted(rms)[count // 5]
            loud = [r >= max(least, floor * 10 ** (SOFT_RISE_DB / 20)) for r in rms] + [False]
            first = None
            for frame, on in enumerate(loud):
                if on and first is None:
                    first = frame
                elif not on and first is not None:
                    start, end = (s0 + f * acoustic.HOP / acoustic.RATE for f in (first, frame))
                    first = None
                    if not (BRIEF_MIN_S <= end - start <= fillers.ALONE_MAX_S
                            and start - s0 >= edge and s1 - end >= edge):
                        continue
                    if any(t0 < end and t1 > start for t0, t1 in taken) or self._last_said(end) \
                            or not self._voiced(start, end):
                        continue
                    out.append((round(start, 3), round(end, 3), self.words_in(start, end)))
        return out

    def _last_said(self, end):
        """Whether nothing is said after a sound that ends at ``end``: no speech follows it before
        the recording ends (a last word, not a hesitation)."""
        self._find_sayings()
        return bool(self.sayings) and all(saying[0] < end for _, saying, _ in self.sayings)

    def _held(self, run):
        """Whether a filler's sound is one sound held (see FILLER_HELD), as a filler the cut removes
        must be: the recogniser hears the end of a word ("box") as a sure "ah" too. True where
        nothing was measured."""
        held = self._steadiness(run[0].start, run[-1].end)
        return held is None or held <= FILLER_HELD

    def _steadiness(self, start, end):
        """The steadiness of a stretch's sound (acoustic.steadiness), measured once for all the
        plans of a run; None where nothing was measured."""
        recording = self.recording() if self.silences_measured else None
        if recording is None:
            return None
        key = (start, end)
        if key not in self._steady:
            self._steady[key] = acoustic.steadiness(recording.samples(start, end))
        return self._steady[key]

    def _filler_borne_out(self, word):
        """Whether the recording bears out a filler the sound alone suggested (see FILLER_HELD);
        True where nothing was measured."""
        place = self._filler_place(word.start, word.end)
        if place in (None, "alone"):
            return place is None or not self._last_said(word.end)
        if place == "inside":
            return False
        return self._edge_filler_borne_out(word.start, word.end)

    def _edge_filler_borne_out(self, start, end):
        """Whether a filler's stretch at the edge of a stretch of speech is one sound held (see
        FILLER_HELD and HELD_SHARE), set off from the speech by a stop of the voice, and not the
        last word said: the end of a sentence ("time") is heard as an unsure "ah" there too."""
        held = self._steadiness(start, end)
        if held is None or (held > FILLER_HELD and not self._held_in_this_voice(start, end)):
            return False
        if self._closes_the_last_saying(start, end):
            return False
        # Set off from the speech it opens or closes by a stop of the voice (see FILLER_STOP_REACH_S).
        for s0, s1 in self._sayings_over(start, end):
            if start - s0 <= FILLER_EDGE_S and self._voice_stop(end, min(s1, end + FILLER_STOP_REACH_S)) \
                    < VOICE_STOP_S:
                return False
            if s1 - end <= FILLER_EDGE_S and self._voice_stop(max(s0, start - FILLER_STOP_REACH_S), start) \
                    < VOICE_STOP_S:
                return False
        return True

    def _held_in_this_voice(self, start, end):
        """Whether a stretch is one sound held for this recording's voice and room: the broad shape
        of its spectrum changes at most HELD_SHARE of what it does in the recording's own words."""
        usual = self._usual_envelope_change()
        if usual is None:
            return False
        held = acoustic.envelope_steadiness(self.recording().samples(start, end))
        return held is not None and held <= HELD_SHARE * usual

    def _usual_envelope_change(self):
        """The median change of the broad shape of the spectrum in the recording's words (see
        USUAL_WORDS); None where too few words of a word's length were heard."""
        if self._usual_change == ():
            low, high = USUAL_WORD_S
            spoken = [w for w in self.words if not w.filler and low <= w.end - w.start <= high]
            spoken = spoken[::max(1, -(-len(spoken) // USUAL_WORDS))]
            recording = self.recording()
            changes = sorted(change for change in (acoustic.envelope_steadiness(recording.samples(w.start, w.end))
                                                   for w in spoken) if change is not None)
            self._usual_change = changes[len(changes) // 2] if len(changes) >= USUAL_MIN_WORDS else None
        return self._usual_change

    def _heard_filler_borne_out(self, run):
        """Whether the recording bears out a filler the recogniser heard itself that is not cut: it
        stands alone with speech after it (see _closes_the_last_saying), at the edge of a stretch
        of speech it is borne out as one the sound alone suggested is (the last word of a sentence
        heard as an unsure "ah" moves, and runs on from the words before it without a stop), or
        inside one it is one sound held and as long as a filler (fillers.MIN_FRAMES). Inside a
        sentence a sound that moves is a piece of a word taken for a filler (the end of "box" heard
        as a sure "ah"), and so is a briefer one (the vowel of "the" heard as "ah"): not offered.
        True where nothing was measured."""
        start, end = run[0].start, run[-1].end
        place = self._filler_place(start, end)
        if place == "edge":
            return self._edge_filler_borne_out(start, end)
        if self._closes_the_last_saying(start, end):
            return False
        if place != "inside":
            return True
        return self._held(run) and end - start >= fillers.MIN_FRAMES / 100

    def _closes_the_last_saying(self, start, end):
        """Whether a filler's stretch closes the last stretch of speech between measured silences
        (see FILLER_EDGE_S): nothing is said after it, so it is a last word (the end of a
        "Goodbye" heard as "ah"), not a hesitation, as a sound alone between silences is."""
        return self._filler_place(start, end) is not None and self._last_said(end) \
            and any(s1 - end <= FILLER_EDGE_S for _, s1 in self._sayings_over(start, end))

    def _filler_place(self, start, end):
        """Where a filler's stretch lies among the stretches of speech between measured silences:
        "alone" (in a short one, or in a silence), at the "edge" of a longer one (see
        FILLER_EDGE_S), or "inside" it; None where nothing was measured."""
        recording = self.recording() if self.silences_measured else None
        if recording is None:
            return None
        around = self._sayings_over(start, end)
        if all(s1 - s0 <= fillers.ALONE_MAX_S for s0, s1 in around):
            return "alone"
        at_edge = any(start - s0 <= FILLER_EDGE_S or s1 - end <= FILLER_EDGE_S for s0, s1 in around)
        return "edge" if at_edge else "inside"

    def _sayings_over(self, start, end):
        """The stretches of speech between measured silences that overlap [start, end)."""
        self._find_sayings()
        return [saying for _, saying, _ in self.sayings if saying[0] < end and saying[1] > start]

    def _like_sayings(self, a, b):
        """Whether two stretches of speech could be one sentence said twice whole: both long
        enough and of like length."""
        la, lb = a[1] - a[0], b[1] - b[0]
        return min(la, lb) >= MIN_WHOLE_SAYING_S and min(la, lb) >= WHOLE_SAYING_LENGTH_SHARE * max(la, lb)

    def _saying_cuts(self, settings):
        """The cuts of the first sayings of sentences said twice whole: the saying and the silence
        after it, up to the breathing room the pauses keep before the second saying (and from it
        after the speech before, where the silence there leaves room)."""
        half = max(settings.breathing_room / 2, MIN_SPEECH_EDGE_S)
        cuts = []
        for before, (start, end), after in self.sayings_said_again:
            # As a pause does, the cut keeps its distance from the words beside it too: the
            # silence measure may take the soft start of a word for silence.
            inside = {w.index for w in self.words_in(start, end)}
            spoken_before = max((w.end for w in self.words if w.mid < start and w.index not in inside), default=0.0)
            spoken_after = min((w.start for w in self.words if w.mid >= end and w.index not in inside),
                               default=self.duration)
            low, high = max(before[0], spoken_before), min(after[1], spoken_after)
            if start - low >= 2 * half:
                start = low + half if low > 0 else 0.0
            if high - end >= 2 * half:
                end = high - half
            cuts.append((start, end))
        return cuts

    @staticmethod
    def _shared_opening(attempt, take):
        """The words of the attempt found again, in order, in the opening of the take (a longest
        common subsequence of their texts) as pairs of their positions in both, when they are
        several words, most of the attempt, hold content words and begin the take; else None."""
        texts = [clean_transcript.normalise(w.text) for w in attempt]
        opening = [clean_transcript.normalise(w.text) for w in take[:len(attempt) + 2]]
        n, m = len(texts), len(opening)
        table = [[0] * (m + 1) for _ in range(n + 1)]
        for i in range(n - 1, -1, -1):
            for j in range(m - 1, -1, -1):
                table[i][j] = table[i + 1][j + 1] + 1 if texts[i] and texts[i] == opening[j] \
                    else max(table[i + 1][j], table[i][j + 1])
        shared, i, j = [], 0, 0
        while i < n and j < m:
            if texts[i] and texts[i] == opening[j]:
                shared.append((i, j))
                i, j = i + 1, j + 1
            elif table[i + 1][j] >= table[i][j + 1]:
                i += 1
            else:
                j += 1
        if not shared:
            return None
        content = sum(1 for i, _ in shared if texts[i] not in clean_transcript.FUNCTION_WORDS)
        first = Planner._first_said_again(shared)
        if len(shared) < MIN_CUT_REPEAT_WORDS or len(shared) < MIN_REPEAT_SHARE * (n - first) \
                or shared[0][1] > MAX_MISHEARD_OPENING or \
                (content < MIN_CUT_CONTENT_WORDS and len(shared) < SURE_REPEAT_WORDS):
            return None
        return shared

    @staticmethod
    def _first_said_again(shared):
        """Where the second saying begins in the attempt: at its first word when as many words
        open both sayings before their first shared one (each the other's mishearing), else at
        the first shared word (words before it may end the sentence before)."""
        i, j = shared[0]
        return 0 if i <= j + 1 else i

    def _said_again_complete(self, run, spoken):
        """The words of the attempt said again (see _shared_opening) when the transcript and the
        timing prove it was: several of its words found again at the opening of the words after
        it, a pause between the two sayings, and the second saying, up to its next pause,
        complete. A repeat of one or two words, or one the sound alone found, never is: None."""
        following = [w for w in self.words[run[-1].index + 1:] if not w.filler]
        if not following:
            return None
        take = _phrase_from(following[0], following[1:])
        shared = self._shared_opening(spoken, take)
        if shared is None or len(take) < len(shared):
            return None
        said = spoken[self._first_said_again(shared):]
        if take[-1].end - take[0].start < MIN_TAKE_LENGTH_SHARE * (said[-1].end - said[0].start):
            return None
        if self._pause_between(spoken[-1], take[0]) < MIN_SAYINGS_PAUSE_S:
            return None
        # A word of the attempt the take's words do not show again may be misheard, or said
        # differently ("press the left button", "press the right button"): the sound tells.
        if len(shared) < len(said) and not self._every_word_found_again(said, take):
            return None
        return shared

    def _every_word_found_again(self, said, take):
        """Whether the sound finds every word's length of the words said again in the take (see
        EVERY_WORD_RATIO); False without the sound."""
        recording = self.recording()
        if recording is None:
            return False
        a, b = (said[0].start, said[-1].end), (take[0].start, take[-1].end)
        again = recording.alignment(*a, *b)
        return again is not None and any(again[1] <= EVERY_WORD_RATIO * apart
                                         for apart in self._unlike_beside(recording, a, b))

    def _unlike_beside(self, recording, a, b):
        """How unlike the stretch a sounds to a different sentence of the recording, at most one
        value: the median over the UNLIKE_SAMPLES sayings nearest to the stretches a and b (before
        a or after b) that can serve, those long enough for a to be laid over whole. The sayings
        right beside a pair may be an "uh" or a phrase broken off (maybe the same words begun),
        which tell nothing of how unlike different sentences sound; with two, the lower counts."""
        self._find_sayings()
        length = a[1] - a[0]
        least = max(MIN_WHOLE_SAYING_S, UNLIKE_LENGTH_SHARE * length)
        serving = [s for _, s, _ in self.sayings if (s[1] <= a[0] or s[0] >= b[1]) and s[1] - s[0] >= least]
        serving.sort(key=lambda s: a[0] - s[1] if s[1] <= a[0] else s[0] - b[1])
        found = []
        # A stretch without speech aligns with none: a few tries tell.
        for other in serving[:2 * UNLIKE_SAMPLES + 2]:
            measured = recording.alignment(*a, *other)
            if measured is not None:
                found.append(measured[0])
                if len(found) == UNLIKE_SAMPLES:
                    break
        if not found:
            return []
        found.sort()
        return [found[(len(found) - 1) // 2]]

    def _pause_between(self, before, after):
        """The longest silence between two words: measured in the sound where it was, else the
        gap between the words' times."""
        if not self.silences_measured:
            return after.start - before.end
        # The recogniser's word edges may reach a little into the silence around them.
        low, high = (before.start + before.end) / 2, (after.start + after.end) / 2
        first = bisect.bisect_left(self.silence_ends, low)
        longest = 0.0
        for s0, s1 in self.silences[first:]:
            if s0 >= high:
                break
            longest = max(longest, min(s1, high) - max(s0, low))
        return longest

    def _heard_with_confidence(self, run, spoken):
        """Whether the attempt and the words said again were heard with confidence. Two copies of
        several words rarely match by a mishearing, so the pair is judged as a whole: one unsure
        word in an otherwise clear repeat does not keep it."""
        again = [w for w in self.words[run[-1].index + 1:] if not w.filler][:len(spoken)]
        known = [w.confidence for w in spoken + again if w.confidence is not None]
        return not known or sum(known) / len(known) >= RETAKE_MIN_CONFIDENCE

    def remember_comparisons(self):
        """Leaves the sound comparisons made for the next run of this recording."""
        if self._recording is not None and not callable(self._recording):
            self._recording.save()

    def recording(self):
        if callable(self._recording):
            self._recording = self._recording()
        return self._recording

    def _apart(self, run):
        """Whether a word run stands apart from the words on both sides of it. A filler the
        recogniser heard touching a word may hold a piece of that word (the start of the sentence
        after it, or a word it split): offered, not cut."""
        first, last = run[0], run[-1]
        before = self.words[first.index - 1].end if first.index > 0 else -math.inf
        after = self.words[last.index + 1].start if last.index + 1 < len(self.words) else math.inf
        return first.start - before >= FILLER_APART_S and after - last.end >= FILLER_APART_S

    def _between_retakes(self, word):
        before = self.words[word.index - 1] if word.index > 0 else None
        after = self.words[word.index + 1] if word.index + 1 < len(self.words) else None
        return bool(before and before.retake and after and after.retake)

    def _edges(self, run):
        """Cut boundaries around a word run: a little wider than its words, at most halfway into
        the gaps to its neighbours. Never further: a long gap may hold speech the recogniser
        heard no words in, and the silence in it is the pauses' to shorten."""
        first, last = run[0], run[-1]
        before = self.words[first.index - 1] if first.index > 0 else None
        after = self.words[last.index + 1] if last.index + 1 < len(self.words) else None
        start = max(first.start - RUN_MARGIN_S, (before.end + first.start) / 2 if before else 0.0)
        end = min(last.end + RUN_MARGIN_S, (last.end + after.start) / 2 if after else self.duration)
        if before:
            start = max(start, before.end)
        if after:
            end = min(end, after.start)
        return start, end

    # Pauses ------------------------------------------------------------------------------------

    def pauses(self, anchors, settings):
        """The silent parts of the gaps between the words that stay."""
        # The silence measure takes the soft start and end of a word in room noise for silence:
        # however little breathing room is asked, the pause keeps this much beside the speech.
        half = max(settings.breathing_room / 2, MIN_SPEECH_EDGE_S)
        gaps = []
        previous_end = 0.0
        for word in anchors:
            gaps.append((previous_end, word.start))
            previous_end = max(previous_end, word.end)
        gaps.append((previous_end, self.duration))
        found = []
        first = 0
        for g0, g1 in gaps:
            if g1 - g0 < DETECT_SILENCE_S:
                continue
            # Gaps and silences both run forward in time: walk them together.
            while first < len(self.silences) and self.silences[first][1] <= g0:
                first += 1
            for s0, s1 in self.silences[first:]:
                if s0 >= g1:
                    break
                start, end = max(s0, g0), min(s1, g1)
                if end - start < DETECT_SILENCE_S:
                    continue
                lead = start <= 1e-3
                tail = end >= self.duration - 1e-3
                cut_start = 0.0 if lead else start + half
                cut_end = self.duration if tail else end - half
                if cut_end - cut_start < MIN_SEGMENT_S:
                    continue
                found.append(Pause(start, end, cut_start, cut_end))
        return found

    def _decide_pauses(self, pauses, settings):
        for pause in pauses:
            pause.marathon = pause.length >= MIN_MARATHON_S
        if settings.keep_demo_n is not None:
            marathons = sorted((p for p in pauses if p.marathon), key=lambda p: (-p.length, p.start))
            for pause in marathons[:settings.keep_demo_n]:
                pause.decision = "cut"
            return
        for pause in pauses:
            if pause.length >= settings.min_silence:
                pause.decision = "cut"
                if settings.keep_classes:
                    measures = self.motion.measure(pause.cut_start, pause.cut_end)
                    if analysis.pause_class(measures) in settings.keep_classes:
                        pause.decision = "keep"
            override = self.pause_map(pause) if self.pause_map else None
            if override is not None:
                pause.decision = override
                pause.decided_by = "app"

    # The whole plan ---------------------------------------------------------------------------

    def plan(self, settings):
        demo = settings.keep_demo_n is not None
        retake_cuts, guarded, unsure = self._retake_runs(settings) if not demo else ([], [], [])
        saying_cuts = self._saying_cuts(settings) if settings.cut_retakes and not demo else []
        said_again = {w.index for start, end in saying_cuts for w in self.words_in(start, end)}
        if said_again:
            # What the words suggested of a saying cut whole goes with it.
            retake_cuts = [run for run in retake_cuts if not all(w.index in said_again for w in run)]
            unsure = [run for run in unsure if not all(w.index in said_again for w in run)]
            guarded = [run for run in guarded if not all(w.index in said_again for w in run)]
        removed = {w.index for run in retake_cuts for w in run} | said_again
        # A filler the sound alone suggested where the recording does not bear it out stays a word.
        doubted = set() if demo else {w.index for w in self.words if w.filler and w.by_sound
                                      and w.index not in removed and not self._filler_borne_out(w)}
        skipped = removed | doubted
        filler_runs = [] if demo else self._apart_where_spoken(
            self._runs(lambda w: w.filler and w.index not in skipped))
        sure = [run for run in filler_runs if all(w.sure(FILLER_MIN_CONFIDENCE) for w in run) and self._apart(run)
                and self._held(run)]
        unsure += [run for run in filler_runs if run not in sure and self._heard_filler_borne_out(run)]
        filler_runs = sure
        # A filler the user or a judge kept stays, at every level.
        kept_fillers = []
        for run in list(filler_runs):
            start, end = self._edges(run)
            decided = self.filler_map(start, end) if self.filler_map else None
            if decided is not None and decided[0] == "keep":
                filler_runs.remove(run)
                kept_fillers.append((round(start, 3), round(end, 3), decided[1]))
        removed |= {w.index for run in filler_runs for w in run}
        # Words the user or a judge cut stay cut, at every level, and stay offered, so the review
        # shows them cut and can keep them again.
        by_hand = self.words_cut_by_hand()
        removed |= {w.index for run in by_hand for w in run}
        unsure += [run for run in by_hand
                   if not any(o[0].start < run[-1].end and run[0].start < o[-1].end for o in guarded + unsure)]
        anchors = [w for w in self.words if w.index not in removed]

        pauses = self.pauses(anchors, settings)
        self._decide_pauses(pauses, settings)

        cuts = []
        for pause in pauses:
            if pause.decision == "cut":
                cuts.append(Cut(pause.cut_start, pause.cut_end, "silence", pause=pause))
        for run in filler_runs:
            cuts.append(Cut(*self._edges(run), "filler"))
        for run in retake_cuts:
            cuts.append(Cut(*self._edges(run), "retake"))
        for start, end in saying_cuts:
            cuts.append(Cut(start, end, "retake"))
        for run in by_hand:
            # As the review cuts an offered passage: a retake, the user's own choice.
            cuts.append(Cut(*self._edges(run), "retake", mandatory=True))
        if not demo:
            for start, end in self.anomaly_cuts:
                clipped = self._clip_to_gap(start, end, anchors)
                if clipped:
                    cuts.append(Cut(*clipped, "anomaly"))
        for start, end in self.protected:
            start, end = max(0.0, start), min(self.duration, end)
            if end > start:
                cuts.append(Cut(start, end, "content", mandatory=True))
        cuts = [c for c in cuts if c.end - c.start >= 1e-3]
        timeline = self._timeline(cuts)
        timeline = self._give_every_kept_stretch_words(timeline)
        sounds = []
        if not demo:
            # What is offered already, or was kept by the user or a judge, is not offered again.
            offered = [(run[0].start, run[-1].end) for run in guarded + unsure] + [(s, e) for s, e, _ in kept_fillers]
            sounds = self._sounds_alone([(s, e) for kind, s, e, _ in timeline if kind == "cut"], offered)
        return Plan(self, settings, timeline, pauses, guarded, sorted(unsure, key=lambda r: r[0].index),
                    kept_fillers, sounds)

    def _apart_where_spoken(self, runs):
        """Runs of fillers split where sound longer than a filler lies between two of them that
        the recogniser heard no word in (a sentence of a voice it mishears between the "um" before
        it and the "er" after it): each hesitation is cut or offered on its own, never the speech
        between them."""
        out = []
        for run in runs:
            out.append([run[0]])
            for before, word in zip(run, run[1:]):
                if word.start - before.end > fillers.ALONE_MAX_S and self.silent_share(before.end, word.start) < 0.8:
                    out.append([word])
                else:
                    out[-1].append(word)
        return out

    def words_cut_by_hand(self):
        """The word runs of the stretches cut by hand; a stretch without words (a pause) is the
        pauses' to decide."""
        runs = []
        for start, end, _ in self.cut_by_hand:
            run = self.words_in(start, end)
            if run:
                runs.append(run)
        return runs

    def _clip_to_gap(self, start, end, anchors):
        """An event's cut, a little wider than the event but never into a word that stays."""
        if any(w.start < end and w.end > start for w in anchors):
            return None
        before = max((w.end for w in anchors if w.end <= start), default=0.0)
        after = min((w.start for w in anchors if w.start >= end), default=self.duration)
        start, end = max(start - 0.05, before), min(end + 0.05, after)
        return (start, end) if end - start >= MIN_SEGMENT_S else None

    def _timeline(self, cuts):
        """Kept and cut intervals tiling [0, duration]; cuts that touch become one."""
        cuts = sorted(cuts, key=lambda c: (c.start, c.end))
        merged = []
        for cut in cuts:
            if merged and cut.start <= merged[-1].end + MIN_SEGMENT_S:
                merged[-1].absorb(cut)
            else:
                merged.append(cut)
        timeline = []
        position = 0.0
        for cut in merged:
            if cut.start - position >= MIN_SEGMENT_S:
                timeline.append(("keep", position, cut.start, None))
            elif timeline and timeline[-1][0] == "cut":
                # A sliver between two cuts goes with them.
                previous = timeline.pop()[3]
                previous.absorb(cut)
                cut = previous
            else:
                cut.start = position
            timeline.append(("cut", cut.start, cut.end, cut))
            position = cut.end
        if self.duration - position >= MIN_SEGMENT_S:
            timeline.append(("keep", position, self.duration, None))
        elif timeline:
            kind, start, _, cut = timeline[-1]
            if kind == "cut":
                cut.end = self.duration
            timeline[-1] = (kind, start, self.duration, cut)
        return timeline

    def words_in(self, start, end):
        """The words whose middle lies in [start, end); the last stretch also takes the end."""
        first = bisect.bisect_left(self.mids, start)
        last = len(self.words) if end >= self.duration else bisect.bisect_left(self.mids, end)
        return self.words[first:last]

    def silent_share(self, start, end):
        if end <= start:
            return 1.0
        covered = sum(max(0.0, min(e, end) - max(s, start)) for s, e in self.silences)
        return covered / (end - start)

    def _give_every_kept_stretch_words(self, timeline):
        """A kept stretch needs words; silence without them goes, sound without them stays."""
        for _ in range(4 * len(timeline) + 4):
            empty = next((i for i, (kind, s, e, _) in enumerate(timeline)
                          if kind == "keep" and not self.words_in(s, e)), None)
            if empty is None:
                return timeline
            _, start, end, _ = timeline[empty]
            sound = self.silences_measured and end - start >= DETECT_SILENCE_S \
                and self.silent_share(start, end) < 0.8
            neighbour = None
            if sound:
                # The sound can only stay by joining words on one side, and whatever silence lies
                # on that side stays with it: join through the shorter one, so the longer pause
                # is still shortened.
                sides = [side for side in (empty - 1, empty + 1)
                         if 0 <= side < len(timeline) and not timeline[side][3].mandatory
                         and 0 <= (side - 1 if side < empty else side + 1) < len(timeline)]
                if sides:
                    neighbour = min(sides, key=lambda side: timeline[side][2] - timeline[side][1])
            if neighbour is not None:
                # Keep what lies between this stretch and its neighbour rather than lose sound.
                lo, hi = sorted((empty, neighbour))
                lo = lo - 1 if lo > 0 and timeline[lo - 1][0] == "keep" else lo
                hi = hi + 1 if hi + 1 < len(timeline) and timeline[hi + 1][0] == "keep" else hi
                merged = ("keep", timeline[lo][1], timeline[hi][2], None)
                timeline = timeline[:lo] + [merged] + timeline[hi + 1:]
            else:
                cut = Cut(start, end, "silence")
                cuts = [entry[3] for entry in timeline if entry[0] == "cut"] + [cut]
                timeline = self._timeline(cuts)
        raise StepError("No cut could be planned: the kept stretches could not be given words.")


class Plan:
    def __init__(self, planner, settings, timeline, pauses, guarded, unsure=(), kept_fillers=(), sounds=()):
        self.planner = planner
        self.settings = settings
        self.timeline = timeline
        self.pauses = pauses
        self.guarded = guarded
        # Fillers and retakes the recogniser was not sure of: kept, and offered for review.
        self.unsure = list(unsure)
        # Fillers the user or a judge kept: (start, end, decided_by) of the cut each would be.
        self.kept_fillers = list(kept_fillers)
        # Short sounds alone between silences, offered for review: (start, end, words in them).
        self.sounds = list(sounds)

    @property
    def kept_duration(self):
        return sum(s["end_s"] - s["start_s"] for s in self.segments() if s["keep"])

    def segments(self):
        """The segments of the cut document, boundaries rounded to milliseconds."""
        boundaries = [round(self.timeline[0][1], 3)] if self.timeline else []
        boundaries += [round(e, 3) for _, _, e, _ in self.timeline]
        out = []
        for (kind, start, end, cut), s, e in zip(self.timeline, boundaries, boundaries[1:]):
            if e <= s:
                continue
            words = self.planner.words_in(start, end)
            word_range = [words[0].index, words[-1].index] if words else None
            segment = {"keep": kind == "keep", "start_s": s, "end_s": e, "word_idx_range": word_range,
                       "reason": "content" if cut is None else cut.reason, "snapped_to_silence": True}
            if cut is not None and not cut.mandatory:
                spoken = [w for w in words if not w.filler]
                if spoken:
                    segment["content_risk"] = {"word_count": len(words), "preview": words[0].text}
            out.append(segment)
        return out


# --- inputs ------------------------------------------------------------------------------------

def _positive(value, name):
    if value is None:
        return None
    if not math.isfinite(value) or value < 0:
        raise StepError(f"{name} must be a number of seconds of at least 0, got {value}")
    return value


def _move_aside(path):
    stamp = _utc_now().strftime("%Y%m%dT%H%M%SZ")
    target = f"{path}.unreadable-{stamp}"
    os.replace(path, target)
    return target


LEGACY_TEXT = ("The earlier cut did not record its redactions, so they could not be carried into the new "
               "cut; redact those passages again.")


def existing_marks(step, path, duration):
    """Force-cut and redact spans of the cut this run replaces; the user's marks must survive."""
    if not os.path.lexists(path):
        return [], []
    try:
        data = folder_file.read_bytes(path)
    except OSError as error:
        raise StepError(f"The existing cut could not be read, so its redactions cannot be kept: {error}",
                        code="cut_file_unreadable")
    try:
        document = edl.loads(data.decode("utf-8"))
        if not isinstance(document, dict):
            raise ValueError("not a JSON object")
    except (ValueError, UnicodeDecodeError):
        moved = _move_aside(path)
        step.notice(f"The existing cut could not be read and was moved to {os.path.basename(moved)}. "
                    + LEGACY_TEXT, code="legacy_redactions_not_carried")
        return [], []
    audit = document.get("audit") if isinstance(document.get("audit"), dict) else {}
    version = edl.parsed_contract_version(audit.get("contract_version"))
    if version is not None and version > edl.parsed_contract_version(edl.CONTRACT_VERSION):
        raise StepError(f"The existing cut was written under the newer contract {audit['contract_version']}; "
                        f"this engine writes {edl.CONTRACT_VERSION} and leaves it alone.")
    marks = []
    for key in ("force_cut_spans", "redact_spans"):
        spans = []
        listed = audit.get(key)
        for span in listed if isinstance(listed, list) else []:
            try:
                start, end = float(span["start"]), float(span["end"])
            except (KeyError, TypeError, ValueError):
                continue
            if not (math.isfinite(start) and math.isfinite(end)):
                continue
            start = max(0.0, start)
            if end > start:
                spans.append({"start": start, "end": end})
        marks.append(spans)
    if not edl.carries_cut_marks(document):
        segments = document.get("segments") if isinstance(document.get("segments"), list) else []
        if any(isinstance(s, dict) and s.get("keep") is False and s.get("reason") == "content" for s in segments):
            step.notice(LEGACY_TEXT, code="legacy_redactions_not_carried")
    return marks[0], marks[1]


def read_pause_map(path):
    try:
        document = edl.read_json(path)
    except (OSError, ValueError, UnicodeDecodeError) as error:
        raise StepError(folder_file.reason(error, "The pause map could not be read"))
    if isinstance(document, dict) and isinstance(document.get("pause_analysis"), dict):
        document = document["pause_analysis"]
    entries = document.get("pauses") if isinstance(document, dict) else document
    if not isinstance(entries, list):
        raise StepError("The pause map holds no list of pauses.")
    decisions = []
    for entry in entries:
        try:
            start, end, decision = float(entry["start_s"]), float(entry["end_s"]), entry["decision"]
        except (KeyError, TypeError, ValueError):
            continue
        if decision in ("keep", "cut") and end > start:
            decisions.append((start, end, decision))

    def decide(pause):
        span = pause.cut_end - pause.cut_start
        for start, end, decision in decisions:
            overlap = min(end, pause.cut_end) - max(start, pause.cut_start)
            if span > 0 and overlap >= 0.5 * span:
                return decision
        return None

    return decide


PROFILES = ("screencast-demo", "talking-head", "mixed")


class Carried:
    """What the user and the judges decided on the cut this run replaces."""

    def __init__(self, profile=None, pauses=(), anomalies=(), keep_demo_n=None):
        self.profile = profile
        self.pauses = list(pauses)
        self.anomalies = list(anomalies)
        self.keep_demo_n = keep_demo_n


def existing_decisions(path):
    """The content profile and the decisions not made mechanically, from the cut at ``path``.

    Read after ``existing_marks``, which has already refused or moved aside a cut it cannot read.
    """
    try:
        document = edl.read_json(path)
    except (OSError, ValueError, UnicodeDecodeError):
        return Carried()
    if not isinstance(document, dict):
        return Carried()
    audit = document.get("audit") if isinstance(document.get("audit"), dict) else {}
    profile = audit.get("content_profile") if audit.get("content_profile") in PROFILES else None

    def decided(section, key, decisions):
        block = document.get(section)
        entries = block.get(key) if isinstance(block, dict) else None
        found = []
        for entry in entries if isinstance(entries, list) else []:
            try:
                start, end = float(entry["start_s"]), float(entry["end_s"])
                decision, by = entry["decision"], entry["decided_by"]
            except (KeyError, TypeError, ValueError):
                continue
            if by != "mechanical" and decision in decisions and end > start and isinstance(by, str):
                found.append((start, end, decision, by))
        return found

    keep_demo_n = audit.get("keep_demo_trim_marathons")
    if isinstance(keep_demo_n, bool) or not isinstance(keep_demo_n, int) or keep_demo_n < 0:
        keep_demo_n = None
    return Carried(profile, decided("pause_analysis", "pauses", ("keep", "cut")),
                   decided("anomaly_analysis", "entries", edl.ANOMALY_DECISIONS), keep_demo_n)


def _mostly_within(start, end, other_start, other_end):
    span = end - start
    return span > 0 and min(end, other_end) - max(start, other_start) >= 0.5 * span


def carried_pause_map(carried, explicit, holds_words=lambda start, end: False):
    """A given pause map first, then the pauses the user or a judge decided on the earlier cut. A
    decided stretch that holds words is a filler's or a passage's, not a pause's: the pauses
    beside its words follow the level."""
    pauses = [(start, end, earlier) for start, end, earlier, _ in carried.pauses if not holds_words(start, end)]
    if not pauses:
        return explicit

    def decide(pause):
        decision = explicit(pause) if explicit else None
        if decision is not None:
            return decision
        for start, end, earlier in pauses:
            if _mostly_within(pause.cut_start, pause.cut_end, start, end):
                return earlier
        return None

    return decide


def carried_filler_map(carried):
    """The decision the user or a judge made on the earlier cut of a filler's stretch, with who
    made it; None when nobody decided it."""
    if not carried.pauses:
        return None

    def decide(start, end):
        for earlier_start, earlier_end, decision, by in carried.pauses:
            if _mostly_within(start, end, earlier_start, earlier_end):
                return decision, by
        return None

    return decide


def carry_anomaly_decisions(entries, carried):
    """Keeps the earlier verdicts on the same events; returns the entries and the cuts they make."""
    if entries is None:
        return None, []
    for entry in entries:
        for start, end, decision, by in carried.anomalies:
            if _mostly_within(entry["start_s"], entry["end_s"], start, end):
                entry["decision"], entry["decided_by"] = decision, by
                break
    return entries, [(e["start_s"], e["end_s"]) for e in entries if e["decision"] == "cut"]


def recording_of(edit_dir, media_path, info):
    """The recording's samples when the analysis cache holds them, else None: a cut-level
    re-run decodes nothing, and goes without what only the sound can tell."""
    path = source_cache.cached_audio(edit_dir, media_path, info)
    if not path:
        return None
    return acoustic.Recording(path, memo=source_cache.comparisons(edit_dir, media_path, info, acoustic.SETTINGS))


def load_silences(step, transcript_path, media_path, info, on_pct):
    """Silences from the packed sidecar when it belongs to this recording, else detected now."""
    sidecar_path = os.path.join(os.path.dirname(os.path.abspath(transcript_path)),
                                pack_transcripts.PACKED_NAME)
    if media_path is not None and os.path.isfile(sidecar_path):
        try:
            sidecar = edl.read_json(sidecar_path)
        except (OSError, ValueError, UnicodeDecodeError):
            sidecar = None
        if sidecar is not None and pack_transcripts.sidecar_matches(sidecar, media_path, info):
            step.progress(msg="loading silences sidecar", force=True)
            return pack_transcripts.read_silences(sidecar), True
    step.progress(msg="loading transcript + detecting silences", force=True)
    if media_path is None:
        return None, False
    edit_dir = os.path.dirname(os.path.abspath(transcript_path))
    audio_path = source_cache.audio(step, edit_dir, media_path, info, on_pct=on_pct)
    return acoustic.silences(audio_path, DETECT_SILENCE_S, NOISE_DB, info["duration_s"]), True


def _amid_sound(start, end, silences):
    """Whether an event lies amid sound rather than between silences: without a silence
    reaching to within ISOLATION_S of it on either side it may be speech the recogniser heard no
    words in (a loud voice clips)."""
    before = any(s0 <= start and s1 >= start - ISOLATION_S for s0, s1 in silences)
    after = any(s1 >= end and s0 <= end + ISOLATION_S for s0, s1 in silences)
    return not (before and after)


def scan_anomalies(step, media_path, info, words, args, on_pct, silences=None):
    step.progress(msg="scanning for audio anomalies", force=True)
    levels = source_cache.levels(step, os.path.dirname(os.path.abspath(args.output)), media_path, info,
                                 on_pct=on_pct)
    threshold = ANOMALY_THRESHOLD[args.interview_intensity]
    spoken = [w for w in words if not w.filler]
    entries, cuts = [], []
    for event in analysis.loud_events(levels):
        start, end = round(event["start"], 3), round(min(event["end"], info["duration_s"]), 3)
        if end <= start:
            continue
        overlaps = any(w.start < end + 0.05 and w.end > start - 0.05 for w in spoken) \
            or (silences is not None and _amid_sound(start, end, silences))
        confident = event["confidence"] >= threshold
        if overlaps:
            decision = "keep" if args.anomaly_guard or args.anomaly_judge else "defer"
            recommendation = "keep: it happens while someone speaks"
        elif confident:
            decision = "cut"
            recommendation = "cut: it happens outside speech"
        else:
            decision = "keep" if args.anomaly_judge else "defer"
            recommendation = "listen: it is faint for an anomaly"
        entries.append({"start_s": start, "end_s": end, "confidence": round(event["confidence"], 3),
                        "class": "door-slam", "source": f"audio-scan:{event['kind']}",
                        "overlaps_speech": overlaps, "decision": decision, "decided_by": "mechanical",
                        "proposal": event["detail"], "recommendation": recommendation})
        if decision == "cut":
            cuts.append((start, end))
    step.progress(msg="anomaly scan complete", force=True)
    return entries, cuts


def resolve_profile(requested, motion):
    if requested != "auto":
        return requested
    share = motion.frozen_share()
    if share is None:
        return "talking-head"
    if share >= 0.6:
        return "screencast-demo"
    if share <= 0.25:
        return "talking-head"
    return "mixed"


def untranscribed_notices(step, planner, segments, silences):
    """Tells where sound without transcript words was kept, or lost, in the cut."""
    if silences is None:
        return
    sounding = []
    position = 0.0
    for start, end in sorted(silences) + [(planner.duration, planner.duration)]:
        if start - position >= UNTRANSCRIBED_MIN_S:
            sounding.append((position, start))
        position = max(position, end)
    # The stretches the words cover, merged, so that each question is one look-up.
    covered = []
    for word in sorted(planner.words, key=lambda w: w.start):
        if covered and word.start <= covered[-1][1]:
            covered[-1][1] = max(covered[-1][1], word.end)
        else:
            covered.append([word.start, word.end])
    covered_starts = [c[0] for c in covered]
    sent = 0
    for start, end in sounding:
        nearest = bisect.bisect_left(covered_starts, end) - 1
        if nearest >= 0 and covered[nearest][1] > start:
            continue
        kept = sum(max(0.0, min(s["end_s"], end) - max(s["start_s"], start)) for s in segments if s["keep"])
        params = {"start_s": round(start, 3), "end_s": round(end, 3)}
        if kept >= (end - start) / 2:
            step.notice("speech without transcript words was kept", code="untranscribed_speech_kept",
                        params=params)
        else:
            step.notice("speech without transcript words was cut", code="untranscribed_speech_lost",
                        params=params)
        sent += 1
        if sent >= MAX_NOTICES:
            break


# --- the step ------------------------------------------------------------------------------

class _Background:
    """Runs a measurement on a thread of its own; result() waits for it and hands back what it
    returned, or raises what it raised."""

    def __init__(self, work):
        self._value = self._error = None
        self._thread = threading.Thread(target=self._run, args=(work,), name="background", daemon=True)
        self._thread.start()

    def _run(self, work):
        try:
            self._value = work()
        except BaseException as error:  # handed to the waiting thread
            self._error = error

    def result(self, step):
        step.wait_for(self._thread)
        if self._error is not None:
            raise self._error
        return self._value


def decide(step, args):
    output = os.path.abspath(args.output)
    if not os.path.isdir(os.path.dirname(output)):
        raise StepError(f"The folder for the cut does not exist: {os.path.dirname(output)}")
    transcript_path = os.path.abspath(args.transcript)
    document = transcript.load(transcript_path)
    step.start()
    step.start_heartbeat()

    min_default, breath_default = POLICY_DEFAULTS[args.policy]
    min_silence = _positive(args.min_silence, "--min-silence")
    min_silence = min_default if min_silence is None else min_silence
    breathing_room = _positive(args.breathing_room, "--breathing-room")
    breathing_room = breath_default if breathing_room is None else breathing_room
    if args.keep_demo_trim_marathons is not None and args.keep_demo_trim_marathons < 0:
        raise StepError("--keep-demo-trim-marathons must be 0 or more.")

    if args.video:
        media_path = os.path.abspath(args.video)
        if not os.path.isfile(media_path):
            raise StepError(f"The source video does not exist: {media_path}")
    else:
        media_path = transcript.find_source(document, transcript_path)
    if media_path is not None:
        info = source_cache.probe(step, os.path.dirname(output), media_path)
        media.require_audio(info, media_path)
    else:
        recorded = document.get("source_info") if isinstance(document.get("source_info"), dict) else {}
        info = {"duration_s": recorded.get("duration_s") or document.get("duration_s"),
                "fps": recorded.get("fps"), "sample_rate": recorded.get("sample_rate"),
                "audio_stream_idx": recorded.get("audio_stream_idx"), "has_video": False}
        if not isinstance(info["duration_s"], (int, float)) or not info["duration_s"] > 0:
            raise StepError("The length of the recording is unknown: give the source with --video.")
    duration = float(info["duration_s"])

    records = [dict(w) for w in document["words"]]
    if not transcript.is_marked(document):
        clean_transcript.mark(records)
    words = []
    previous_mid = 0.0
    for index, record in enumerate(records):
        word = Word(index, record, previous_mid, duration)
        previous_mid = word.mid
        words.append(word)
    if not words:
        raise StepError("The transcript holds no words, so no cut can be proposed.", code="no_speech")

    edit_dir = os.path.dirname(output)
    watch = media_path is not None and info.get("has_video") and (args.video or args.pause_vision)
    # The glance at the picture runs in its tools while this process reads the pauses, scans and
    # compares the sound.
    glancing = _Background(lambda: source_cache.glance(step, edit_dir, media_path, info, duration)) \
        if watch else None

    silences, measured = load_silences(step, transcript_path, media_path, info,
                                       on_pct=lambda f: step.progress(pct=30 * f))
    if silences is None:
        # Without the recording the pauses are the gaps between words.
        silences = [(a.end, b.start) for a, b in zip(words, words[1:]) if b.start - a.end >= DETECT_SILENCE_S]
        if words[0].start >= DETECT_SILENCE_S:
            silences.insert(0, (0.0, words[0].start))
        if duration - words[-1].end >= DETECT_SILENCE_S:
            silences.append((words[-1].end, duration))
    step.progress(pct=30)

    force_spans, redact_spans = existing_marks(step, output, duration)
    carried = existing_decisions(output)

    anomaly_entries, anomaly_cuts = None, []
    if media_path is not None:
        anomaly_entries, anomaly_cuts = scan_anomalies(step, media_path, info, words, args,
                                                       on_pct=lambda f: step.progress(pct=30 + 20 * f),
                                                       silences=silences if measured else None)
        anomaly_entries, anomaly_cuts = carry_anomaly_decisions(anomaly_entries, carried)
    step.progress(pct=50)

    mids = [w.mid for w in words]
    pause_map = carried_pause_map(carried, read_pause_map(args.pause_map) if args.pause_map else None,
                                  lambda start, end: bisect.bisect_left(mids, start) < bisect.bisect_left(mids, end))
    protected = [(s["start"], s["end"]) for s in force_spans + redact_spans]

    def recording():
        # Only the retakes the words alone do not prove need the sound: read from the cache.
        return recording_of(edit_dir, media_path, info) if media_path else None

    planner = Planner(duration, words, sorted(silences), protected, anomaly_cuts, None, pause_map,
                      silences_measured=measured, recording=recording, filler_map=carried_filler_map(carried),
                      cut_by_hand=[(start, end, by) for start, end, decision, by in carried.pauses if decision == "cut"])
    if args.policy in RETAKE_POLICIES and args.keep_demo_trim_marathons is None:
        step.progress(msg="comparing repeated phrases", force=True)
        planner.mark_repeated_phrases()
        planner.mark_sayings_said_again()
    step.progress(pct=55)

    samples = []
    glanced = False
    if watch:
        step.progress(msg="measuring picture motion", force=True)
        samples = glancing.result(step)
        glanced = samples is not None
        if not glanced:
            samples = source_cache.motion(step, edit_dir, media_path, info, duration,
                                          on_pct=lambda f: step.progress(pct=55 + 30 * f))
    motion = analysis.PictureMotion(samples or [])
    # A re-run that names no profile keeps the one the earlier cut was made for.
    profile = resolve_profile(args.content_profile or carried.profile or "auto", motion)
    if glanced and KEPT_PAUSE_CLASSES[profile]:
        # Which pauses stay depends on what each shows: measured frame by frame.
        samples = source_cache.motion(step, edit_dir, media_path, info, duration,
                                      on_pct=lambda f: step.progress(pct=55 + 30 * f))
        motion = analysis.PictureMotion(samples)
    planner.motion = motion

    step.progress(pct=85, msg="deciding cuts")
    keep_classes = KEPT_PAUSE_CLASSES[profile] if motion.measured else ()

    def settings(keep_demo_n):
        return Settings(min_silence, breathing_room, args.policy in RETAKE_POLICIES, GUARD_K[args.policy],
                        keep_classes, keep_demo_n)

    # A re-run that names no Keep-More trim keeps the one the earlier cut recorded.
    keep_demo_n = args.keep_demo_trim_marathons
    if keep_demo_n is None:
        keep_demo_n = carried.keep_demo_n
    plan = planner.plan(settings(keep_demo_n))
    planner.remember_comparisons()
    segments = plan.segments()
    if not any(s["keep"] for s in segments):
        raise StepError("Nothing of the recording would be kept.")

    pool = None
    if profile == "screencast-demo" or keep_demo_n is not None:
        demo = planner.plan(settings(0))
        marathons = sorted((p.length for p in demo.pauses if p.marathon), reverse=True)
        remaining = [round(planner.plan(settings(n)).kept_duration, 3) for n in range(len(marathons) + 1)]
        pool = {"source_duration_s": round(duration, 3), "min_marathon_s": MIN_MARATHON_S,
                "marathon_pool_s": [round(m, 3) for m in marathons], "remaining_s_by_n": remaining}

    kept = sum(s["end_s"] - s["start_s"] for s in segments if s["keep"])
    step.progress(pct=92, msg="projected output duration", projected_s=round(kept, 3))

    cut_edl = {
        "version": edl.EDL_VERSION,
        "source": _source_record(media_path or document.get("source") or "", info),
        "transcript_ref": _transcript_ref(transcript_path, output),
        "policy": args.policy,
        "segments": segments,
        "render": {"reencode": True, "loudnorm_lufs": -14.0, "avoid_negative_ts": "make_zero"},
        "audit": _audit(args, plan, segments, words, profile, min_silence, breathing_room,
                        force_spans, redact_spans, keep_demo_n),
        "pause_analysis": {"pauses": _pause_entries(plan, segments, motion)},
    }
    if anomaly_entries is not None:
        cut_edl["anomaly_analysis"] = {"entries": anomaly_entries}
    try:
        edl.validate(cut_edl)
    except edl.EdlValidationError as error:
        raise StepError(f"The planned cut failed its own check, nothing was written: {error.reason}")

    step.progress(pct=95, msg="writing EDL")
    edl.write_json_atomically(output, cut_edl)
    if pool is not None:
        edl.write_json_atomically(os.path.join(os.path.dirname(output), "marathon_pool.json"), pool)
    untranscribed_notices(step, planner, segments, silences if measured else None)
    step.progress(pct=100)
    step.done(output=output, msg=f"done -> {output}")


def _source_record(path, info):
    record = {"path": path, "fps": float(info.get("fps") or 0.0),
              "duration_s": round(float(info["duration_s"]), 3),
              "sample_rate": int(info.get("sample_rate") or 48000)}
    if info.get("audio_stream_idx") is not None:
        record["audio_stream_idx"] = int(info["audio_stream_idx"])
    return record


def _transcript_ref(transcript_path, output):
    if os.path.dirname(transcript_path) == os.path.dirname(output):
        return os.path.basename(transcript_path)
    return transcript_path


def _audit(args, plan, segments, words, profile, min_silence, breathing_room, force_spans, redact_spans,
           keep_demo_n):
    spoken_total = sum(1 for w in words if not w.filler)
    removed_spoken = 0
    largest = 0
    for segment in segments:
        if segment["keep"] or segment["word_idx_range"] is None or segment["reason"] == "content":
            continue
        first, last = segment["word_idx_range"]
        count = sum(1 for w in words[first:last + 1] if not w.filler)
        removed_spoken += count
        largest = max(largest, count)
    drop = 100.0 * removed_spoken / spoken_total if spoken_total else 0.0
    k = plan.settings.guard_k
    max_drop = MAX_DROP_PCT[args.policy]
    audit = {
        "proposed_by": PROPOSED_BY,
        "eval": {},
        "content_profile": profile,
        "zero_cloud": True,
        "cut_grade_min_silence_s": min_silence,
        "cut_grade_breathing_room_s": breathing_room,
        "removed_words_guard": {
            "k": k,
            "auto_kept_spans": sorted(
                [{"start_s": round(run[0].start, 3), "end_s": round(run[-1].end, 3),
                  "word_count": sum(1 for w in run if not w.filler), "preview": run[0].text}
                 for run in plan.guarded]
                + [{"start_s": round(run[0].start, 3), "end_s": round(run[-1].end, 3),
                    "word_count": len(run), "preview": run[0].text} for run in plan.unsure]
                + [{"start_s": round(start, 3), "end_s": round(end, 3),
                    "word_count": sum(1 for w in heard if not w.filler), "preview": heard[0].text if heard else ""}
                   for start, end, heard in plan.sounds],
                key=lambda span: span["start_s"]),
        },
        "preservation_verify": {
            "ok": drop <= max_drop and largest <= k,
            "global_drop_pct": round(drop, 2),
            "checked_at": _utc_now().strftime("%Y-%m-%dT%H:%M:%SZ"),
            "policy": {"per_cut_max_words": k, "global_max_drop_pct": max_drop, "fail_on_risk_cuts": False},
        },
        "contract_version": edl.CONTRACT_VERSION,
    }
    if args.cut_grade:
        audit["cut_grade"] = args.cut_grade
    if keep_demo_n is not None:
        audit["keep_demo_trim_marathons"] = keep_demo_n
    if force_spans:
        audit["force_cut_spans"] = force_spans
    if redact_spans:
        audit["redact_spans"] = redact_spans
    return audit


def _pause_entries(plan, segments, motion):
    entries = []

    def entry(start, end, decision, decided_by):
        measures = motion.measure(start, end)
        freeze, score = measures if measures is not None else (0.0, 0.0)
        return {"start_s": start, "end_s": end, "freeze_ratio": freeze, "motion_score": score,
                "class": analysis.pause_class(measures), "decision": decision, "decided_by": decided_by}

    cut_segments = [s for s in segments if not s["keep"]]
    # What was cut by hand keeps its entry, so the decision carries over to the next run.
    by_hand = {(round(start, 3), round(end, 3)): by for start, end, by in plan.planner.cut_by_hand
               if plan.planner.words_in(start, end)}
    for segment in cut_segments:
        if segment["reason"] in ("silence", "filler") and (segment["start_s"], segment["end_s"]) not in by_hand:
            entries.append(entry(segment["start_s"], segment["end_s"], "cut", "mechanical"))
    for (start, end), decided_by in by_hand.items():
        # Words, not a pause: no picture to judge.
        entries.append(dict(entry(start, end, "cut", decided_by), **{"class": "dead-air"}))
    # A kept filler keeps its entry, so the decision carries over to the next run and the review
    # lists it.
    for start, end, decided_by in plan.kept_fillers:
        if end > start and not any(s["start_s"] < end and start < s["end_s"] for s in cut_segments):
            entries.append(entry(start, end, "keep", decided_by))
    for pause in plan.pauses:
        start, end = round(pause.cut_start, 3), round(pause.cut_end, 3)
        if end <= start or any(s["start_s"] < end and start < s["end_s"] for s in cut_segments):
            continue
        if pause.length >= plan.settings.min_silence or pause.decided_by == "app" or pause.marathon:
            entries.append(entry(start, end, "keep", pause.decided_by))
    entries.sort(key=lambda e: e["start_s"])
    return entries


def main(step, argv):
    parser = ArgumentParser(prog="helpers.cut_decision", step=step, description=__doc__.splitlines()[0])
    parser.add_argument("transcript", help="the (cleaned) transcript")
    parser.add_argument("-o", "--output", required=True, help="the cut document to write")
    parser.add_argument("--policy", choices=edl.POLICIES, default="standard")
    parser.add_argument("--min-silence", type=float, metavar="S", help="the shortest pause to shorten, seconds")
    parser.add_argument("--breathing-room", type=float, metavar="S", help="what is left of a pause, seconds")
    parser.add_argument("--cut-grade", choices=("gentle", "standard", "aggressive", "custom"),
                        help="the cut level to record")
    parser.add_argument("--video", help="the source video")
    parser.add_argument("--content-profile", choices=PROFILES + ("auto",),
                        help="the content profile (else the earlier cut's, else auto)")
    parser.add_argument("--pause-vision", action="store_true", help="judge pauses by the picture too")
    parser.add_argument("--pause-map", help="keep or cut decisions for pauses (JSON)")
    parser.add_argument("--keep-demo-trim-marathons", type=int, metavar="N",
                        help="keep the demo whole but trim its N longest waiting pauses")
    parser.add_argument("--anomaly-judge", action="store_true", help="settle every anomaly now")
    parser.add_argument("--anomaly-guard", action="store_true", help="never cut an anomaly during speech")
    parser.add_argument("--zero-cloud", action="store_true", help="use no cloud service (always so here)")
    parser.add_argument("--interview-intensity", choices=tuple(ANOMALY_THRESHOLD), default="balanced")
    parser.add_argument("--brain-base-url", help="not used: this engine asks no assistant")
    decide(step, parser.parse_args(argv))


if __name__ == "__main__":
    main_entry(STEP, main)
