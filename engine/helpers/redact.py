"""Removes marked ranges of the source from a cut for good and marks them as redacted.

    python3 -m helpers.redact apply --edl EDL [--force-cut START END]… [--video SOURCE] [-o OUT]

Every range leaves the kept segments; its stretch of the source is recorded among the audit's
"redact_spans", which no later cut may keep again. An edge that falls inside a transcript word
moves out to the word's edge, and on into the pause beyond it when there is one; where words
run into each other the edge stays at the word boundary and the step says so. Without a
transcript the edges stay where they were marked. A kept stretch that no transcript word can
hold any more goes with the cut. The rewritten cut carries no approval: what was approved is
no longer what the cut keeps. Without -o the cut given with --edl is rewritten in place.
"""

import math
import os

from . import approve, edl, media, transcript
from .step import ArgumentParser, StepError, main_entry

STEP = "redact"
# The shortest gap between two words that counts as a pause to put a cut edge in.
MIN_PAUSE_S = 0.08
MIN_PIECE_S = 0.02
# A kept stretch this long that the redaction had to drop is worth telling about.
NOTABLE_LOSS_S = 0.3


class Word:
    __slots__ = ("index", "start", "end", "mid")

    def __init__(self, index, start, end, mid):
        self.index, self.start, self.end, self.mid = index, start, end, mid


def load_words(document, edl_path):
    ref = document.get("transcript_ref")
    if not isinstance(ref, str) or not ref:
        return None
    path = ref if os.path.isabs(ref) else os.path.join(os.path.dirname(edl_path), ref)
    try:
        records = transcript.load(path)["words"]
    except StepError:
        return None
    words, previous_mid = [], 0.0
    for index, record in enumerate(records):
        start = float(record["start"])
        end = max(start, float(record["end"]))
        mid = max(previous_mid, (start + end) / 2)
        previous_mid = mid
        words.append(Word(index, start, end, mid))
    return words


class Redactor:
    def __init__(self, step, document, words, duration):
        self.step = step
        self.segments = [dict(s) for s in document["segments"]]
        self.words = words
        self.duration = duration

    # Edges -------------------------------------------------------------------------------------

    def _edge(self, time, outward, span):
        """Where a cut edge goes: out of a word it falls in, and into the pause beyond it."""
        inside = next((w for w in self.words if w.start < time < w.end), None)
        if inside is None:
            return time
        if outward < 0:
            before = self.words[inside.index - 1] if inside.index > 0 else None
            gap_start = before.end if before else 0.0
            if inside.start - gap_start >= MIN_PAUSE_S:
                return (gap_start + inside.start) / 2
            edge = inside.start
        else:
            after = self.words[inside.index + 1] if inside.index + 1 < len(self.words) else None
            gap_end = after.start if after else self.duration
            if gap_end - inside.end >= MIN_PAUSE_S:
                return (inside.end + gap_end) / 2
            edge = inside.end
        self.step.notice("The redaction found no pause near its edge and was cut at a word boundary.",
                         code="redact_edge_word_boundary",
                         params={"start_s": span[0], "end_s": span[1], "reason": "no_pause"})
        return edge

    def edges(self, start, end):
        if self.words is None:
            self.step.notice("An edge of the redaction stayed raw: there is no transcript to find word edges in.",
                             code="redact_edge_raw_no_transcript", params={"start_s": start, "end_s": end})
            return start, end
        return self._edge(start, -1, (start, end)), self._edge(end, +1, (start, end))

    # Segments ----------------------------------------------------------------------------------

    def _piece_words(self, segment, lo, hi):
        """The word range of the part [lo, hi) of a kept segment."""
        word_range = segment.get("word_idx_range")
        if not word_range:
            return None
        first, last = word_range
        if self.words is not None:
            # The segment's first and last pieces also hold its words whose middle lies just outside it.
            inside = [w.index for w in self.words[first:last + 1]
                      if (w.mid >= lo or lo <= segment["start_s"]) and (w.mid < hi or hi >= segment["end_s"])]
            return [inside[0], inside[-1]] if inside else None
        # Without word times the words are taken as spread evenly over the segment.
        count = last - first + 1
        length = segment["end_s"] - segment["start_s"]
        a = first + math.floor((lo - segment["start_s"]) / length * count + 1e-9)
        b = first + math.ceil((hi - segment["start_s"]) / length * count - 1e-9) - 1
        a, b = max(first, a), min(last, b)
        return [a, b] if a <= b else None

    def cut(self, start, end):
        out = []
        for segment in self.segments:
            a, b = segment["start_s"], segment["end_s"]
            if not segment["keep"] or b <= start or a >= end:
                out.append(segment)
                continue
            if start - a >= MIN_PIECE_S:
                out.append(self._kept_piece(segment, a, start))
                lo = start
            else:
                lo = a
            hi = end if b - end >= MIN_PIECE_S else b
            out.append({"keep": False, "start_s": lo, "end_s": hi, "word_idx_range": self._piece_words(segment, lo, hi),
                        "reason": "content", "snapped_to_silence": True})
            if hi < b:
                out.append(self._kept_piece(segment, hi, b))
        self.segments = self._settle(out)

    def _kept_piece(self, segment, lo, hi):
        piece = {k: v for k, v in segment.items() if k != "content_risk"}
        piece.update(start_s=lo, end_s=hi, word_idx_range=self._piece_words(segment, lo, hi))
        return piece

    def _settle(self, segments):
        """Kept pieces left without words go with the cut; word ranges stay strictly ascending."""
        previous_last = -1
        for segment in segments:
            word_range = segment.get("word_idx_range")
            if word_range is not None and word_range[0] <= previous_last:
                word_range = [previous_last + 1, word_range[1]] if word_range[1] > previous_last else None
                segment["word_idx_range"] = word_range
            if segment["keep"] and word_range is None:
                segment["keep"] = False
                segment["reason"] = "content"
                segment["snapped_to_silence"] = True
                segment.pop("content_risk", None)
                if segment["end_s"] - segment["start_s"] >= NOTABLE_LOSS_S:
                    self.step.notice("The redaction also cut a passage outside the marked one.",
                                     code="redact_kept_content_cut",
                                     params={"start_s": round(segment["start_s"], 3),
                                             "end_s": round(segment["end_s"], 3)})
            if word_range is not None:
                previous_last = word_range[1]
        return segments


def _finite_range(pair):
    start, end = pair
    if not (math.isfinite(start) and math.isfinite(end)) or not start < end:
        raise StepError(f"A force-cut range must have a start before its end, got {start} {end}.")
    return start, end


def apply(step, args):
    edl_path = os.path.abspath(args.edl)
    output = os.path.abspath(args.output) if args.output else edl_path
    if not os.path.isdir(os.path.dirname(output)):
        raise StepError(f"The folder for the cut does not exist: {os.path.dirname(output)}")
    ranges = [_finite_range(pair) for pair in args.force_cut or []]
    _, document = approve.read_cut(edl_path)
    approve.refuse_newer_contract(document, edl_path)
    step.start(msg="applying redactions")
    duration = float(document["source"]["duration_s"])
    if duration <= 0 and args.video:
        duration = float(media.probe(step, os.path.abspath(args.video))["duration_s"] or 0.0)
    words = load_words(document, edl_path)
    redactor = Redactor(step, document, words, duration)
    audit = document["audit"]
    marks = list(audit.get("redact_spans") or [])
    for index, (start, end) in enumerate(ranges):
        low, high = max(0.0, start), min(duration, end)
        if high > low:
            cut_start, cut_end = redactor.edges(low, high)
            redactor.cut(cut_start, cut_end)
            marks.append({"start": cut_start, "end": cut_end})
        step.progress(pct=100.0 * (index + 1) / max(1, len(ranges)))
    document["segments"] = redactor.segments
    if marks:
        audit["redact_spans"] = marks
    for key in ("approved_by", "approved_digest", "source_fingerprint"):
        audit.pop(key, None)
    current = edl.parsed_contract_version(audit.get("contract_version"))
    if current is None or current < edl.parsed_contract_version(edl.CONTRACT_VERSION):
        audit["contract_version"] = edl.CONTRACT_VERSION
    try:
        edl.validate(document)
    except edl.EdlValidationError as error:
        raise StepError(f"The redacted cut failed its own check, nothing was written: {error.reason}")
    edl.write_json_atomically(output, document)
    step.done(output=output, msg=f"{len(ranges)} ranges redacted")


def main(step, argv):
    parser = ArgumentParser(prog="helpers.redact", step=step, description=__doc__.splitlines()[0])
    parser.add_argument("command", choices=("apply",))
    parser.add_argument("--edl", required=True, help="the cut to rewrite")
    parser.add_argument("--force-cut", nargs=2, type=float, action="append", metavar=("START", "END"),
                        help="a range of the source to remove for good, in seconds")
    parser.add_argument("--video", help="the source video")
    parser.add_argument("-o", "--output", help="where to write the cut (else the cut is rewritten)")
    apply(step, parser.parse_args(argv))


if __name__ == "__main__":
    main_entry(STEP, main)
