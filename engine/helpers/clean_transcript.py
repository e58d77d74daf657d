"""Marks filler words and retakes in a transcript, so that the cut decision can remove them.

    python3 -m helpers.clean_transcript TRANSCRIPT -o CLEAN_TRANSCRIPT

The cleaned transcript keeps every word at its index (the cut refers to words by index) and
marks instead: "filler": true on hesitation sounds ("um", "uh", …), "retake": true on the
earlier attempt of a phrase the speaker said again. "cleaning" sums up what was marked.

A mark is what the words suggest, not yet a cut: the recogniser mishears often, so the cut
decision cuts an attempt only when several of its words are said again after a pause and the
second saying is complete, and offers the others (a repeat of one or two words among them) for
the user to cut. A restart is marked only when the abandoned phrase shares at least two content
words with the one begun again.
"""

import os
import re

from . import edl, transcript
from .step import ArgumentParser, StepError, main_entry

STEP = "clean_transcript"

FILLERS = frozenset({"um", "umm", "uhm", "uh", "uhh", "er", "erm", "ah", "ahh", "eh", "hmm", "hm",
                     "mm", "mmm", "mhm"})
# Words that are often said twice on purpose.
DOUBLES = frozenset({"that", "had", "is", "very", "no", "yes", "so", "bye", "really", "well"})
# Words that carry little of a phrase's content: a misheard "the the" or "a and a" repeats them
# by chance, so they are no evidence of a retake on their own.
FUNCTION_WORDS = frozenset("""
a an the and or but if so as of to in on at by for from with into onto about over under than then
that this these those there here it its it's i i'm me my we we're us our you you're your he him his
she her they them their is are was were be been being am do does did have has had will would can
could shall should may might must not no yes oh okay ok well just like right now
""".split())
# A restart after a pause repeats at least this many words of the abandoned phrase, of which at
# least this many are content words.
MIN_RESTART_WORDS = 2
MIN_RESTART_CONTENT_WORDS = 2
PHRASE_PAUSE_S = 0.35
STUTTER_GAP_S = 1.0

_PUNCTUATION = re.compile(r"[^\w']+")


def normalise(text):
    return _PUNCTUATION.sub("", text.lower())


def mark(words):
    """Sets the filler and retake marks of a word list in place; returns the two counts."""
    for word in words:
        word.pop("filler", None)
        word.pop("retake", None)
        if normalise(word["word"]) in FILLERS:
            word["filler"] = True
    # Retakes are judged on the spoken words alone, ignoring the fillers between them.
    spoken = [i for i, w in enumerate(words) if not w.get("filler")]
    texts = [normalise(words[i]["word"]) for i in spoken]
    retake = set()
    position = 0
    while position < len(spoken):
        found = _repeat_at(words, spoken, texts, position)
        if found:
            retake.update(spoken[position:position + found])
            position += found
        else:
            position += 1
    for index in retake:
        words[index]["retake"] = True
    return sum(1 for w in words if w.get("filler")), len(retake)


def _repeat_at(words, spoken, texts, p):
    """The length of an abandoned attempt starting at spoken position p, or 0."""
    n_spoken = len(spoken)
    # The same phrase said twice in a row, of any length: "we are going we are going to". Only
    # the places where the phrase's first word comes again can begin the second saying.
    for n in range((n_spoken - p) // 2, 0, -1):
        if texts[p + n] != texts[p]:
            continue
        if texts[p:p + n] == texts[p + n:p + 2 * n] and all(texts[p:p + n]):
            # A phrase is said in one go: words with a long pause between them ("slightly [uh uh]
            # the slightly the") end one sentence and open the next, and are no saying of a phrase.
            if any(words[spoken[q + 1]]["start"] - words[spoken[q]]["end"] > STUTTER_GAP_S
                   for q in range(p, p + n - 1)):
                continue
            if n == 1:
                gap = words[spoken[p + 1]]["start"] - words[spoken[p]]["end"]
                if texts[p] in DOUBLES or gap > STUTTER_GAP_S:
                    continue
            return n
    # A phrase broken off at a pause and begun again: "today we build [pause] today we are
    # going to build". The attempt starts a phrase, ends at a pause, shares its opening words
    # with the next phrase and goes at most two words beyond them.
    def pause_before(q):
        return words[spoken[q]]["start"] - words[spoken[q - 1]]["end"]

    if p > 0 and pause_before(p) < PHRASE_PAUSE_S:
        return 0
    end = p + 1
    while end < n_spoken and pause_before(end) < PHRASE_PAUSE_S:
        end += 1
    n = end - p
    if end >= n_spoken or n < MIN_RESTART_WORDS or n > MIN_RESTART_WORDS + 2:
        return 0
    shared = 0
    while shared < n and end + shared < n_spoken and texts[p + shared] == texts[end + shared]:
        shared += 1
    content = sum(1 for text in texts[p:p + shared] if text not in FUNCTION_WORDS)
    if shared >= MIN_RESTART_WORDS and content >= MIN_RESTART_CONTENT_WORDS and all(texts[p:p + shared]) \
            and n - shared <= 2:
        return n
    return 0


def clean(step, args):
    document = transcript.load(args.transcript)
    output = os.path.abspath(args.output)
    if not os.path.isdir(os.path.dirname(output)):
        raise StepError(f"The folder for the cleaned transcript does not exist: {os.path.dirname(output)}")
    step.start(msg="marking fillers and retakes")
    words = document["words"]
    fillers, retakes = mark(words)
    step.progress(pct=90, msg=f"{fillers} fillers, {retakes} retake words")
    document["cleaning"] = {"fillers": fillers, "retake_words": retakes,
                            "filler_vocabulary": sorted(FILLERS)}
    edl.write_json_atomically(output, document)
    step.done(output=output, msg=f"done -> {output}")


def main(step, argv):
    parser = ArgumentParser(prog="helpers.clean_transcript", step=step, description=__doc__.splitlines()[0])
    parser.add_argument("transcript", help="the transcript to clean")
    parser.add_argument("-o", "--output", required=True, help="the cleaned transcript to write")
    clean(step, parser.parse_args(argv))


if __name__ == "__main__":
    main_entry(STEP, main)
