"""Writes the captions of a cut, on the cut's own timeline, as SubRip and WebVTT.

    python3 -m helpers.export_captions EDL [--transcript T] --format both|srt|vtt -o BASE
        [--polish] [--glossary]

The words of the kept stretches (none that touches a redacted span) are grouped into cues of at
most two short lines: a cue ends at a pause, at a cut, at a sentence's end, or when it grows too
long. Their
times are those of the rendered video: every second removed before a word moves it that much
earlier. "--polish" capitalises the cues, "--glossary" applies glossary.json of the cut's folder
({"spoken": "written"}). BASE gets ".srt" and ".vtt"; the done line carries "n_cues".
"""

import os
import re

from . import approve, edl, folder_file, render, transcript
from .step import ArgumentParser, StepError, main_entry

STEP = "export_captions"
MAX_CUE_CHARS = 42
MAX_CUE_S = 6.0
BREAK_GAP_S = 0.8
MIN_CUE_S = 0.5
GLOSSARY = "glossary.json"


# --- cues --------------------------------------------------------------------------------------

def resolve_transcript(document, edl_path, given):
    if given:
        return os.path.abspath(given)
    ref = document.get("transcript_ref")
    if not isinstance(ref, str) or not ref:
        raise StepError("The cut names no transcript; give one with --transcript.", code="transcript_unreadable")
    path = ref if os.path.isabs(ref) else os.path.normpath(os.path.join(os.path.dirname(edl_path), ref))
    stem, ext = os.path.splitext(path)
    # Any entry under the cleaned name is taken, so that one the reader refuses is refused by name
    # instead of passed over for the uncleaned words.
    if ext == ".json" and not stem.endswith(".clean") and os.path.lexists(stem + ".clean.json"):
        return stem + ".clean.json"
    return path


def timeline(document):
    """The kept stretches as the render lays them out: (source start, source end, output start)."""
    spans = render.on_frame_grid(render.kept_spans(document, document["source"].get("duration_s")),
                                 document["source"].get("fps") or None)
    out, position = [], 0.0
    for start, end in spans:
        out.append((start, end, position))
        position += end - start
    return out


def placed_words(document, words):
    """Transcript words on the output timeline: (text, start, end, stretch), redacted ones left out."""
    audit = document.get("audit") or {}
    protected = [(float(s["start"]), float(s["end"])) for key in ("redact_spans", "force_cut_spans")
                 for s in audit.get(key) or []]
    stretches = timeline(document)
    placed, k = [], 0
    for record in words:
        start, end = float(record["start"]), max(float(record["start"]), float(record["end"]))
        if any(a < end and start < b for a, b in protected) or (start == end and any(a <= start < b for a, b in protected)):
            continue
        mid = (start + end) / 2
        while k < len(stretches) and stretches[k][1] <= mid:
            k += 1
        if k >= len(stretches):
            break
        a, b, offset = stretches[k]
        if mid < a:
            continue
        text = str(record["word"]).strip()
        if not text:
            continue
        placed.append((text, offset + max(start, a) - a, offset + min(end, b) - a, k))
    return placed


def cues(placed):
    """Groups placed words into cues: [(start, end, text)]."""
    groups = []
    for text, start, end, stretch in placed:
        if groups:
            current = groups[-1]
            words = current["words"]
            length = len(" ".join(words)) + 1 + len(text)
            ended_sentence = words[-1][-1:] in (".", "!", "?")
            # Speech on both sides of a cut is not one phrase.
            if (stretch == current["stretch"] and start - current["end"] <= BREAK_GAP_S and length <= MAX_CUE_CHARS
                    and end - current["start"] <= MAX_CUE_S and not ended_sentence):
                words.append(text)
                current["end"] = max(current["end"], end)
                continue
        groups.append({"start": start, "end": end, "words": [text], "stretch": stretch})
    out = []
    for index, group in enumerate(groups):
        end = max(group["end"], group["start"] + MIN_CUE_S)
        if index + 1 < len(groups):
            end = min(end, groups[index + 1]["start"])
        end = max(end, group["start"] + 0.001)
        out.append((round(group["start"], 3), round(end, 3), " ".join(group["words"])))
    return out


def polish(text):
    text = re.sub(r"\bi\b", "I", text)
    return text[:1].upper() + text[1:]


def apply_glossary(text, glossary):
    for spoken, written in glossary.items():
        text = re.sub(r"(?i)\b" + re.escape(spoken) + r"\b", written.replace("\\", "\\\\"), text)
    return text


# --- the formats ------------------------------------------------------------------------------

def _stamp(seconds, separator):
    millis = max(0, int(round(seconds * 1000)))
    hours, millis = divmod(millis, 3_600_000)
    minutes, millis = divmod(millis, 60_000)
    secs, millis = divmod(millis, 1000)
    return f"{hours:02d}:{minutes:02d}:{secs:02d}{separator}{millis:03d}"


def to_srt(items):
    return "".join(f"{i}\n{_stamp(a, ',')} --> {_stamp(b, ',')}\n{text}\n\n" for i, (a, b, text) in enumerate(items, 1))


def to_vtt(items):
    return "WEBVTT\n\n" + "".join(f"{_stamp(a, '.')} --> {_stamp(b, '.')}\n{text}\n\n" for a, b, text in items)


_SRT_TIME = re.compile(r"(\d+):(\d{2}):(\d{2})[,.](\d{3})\s*-->\s*(\d+):(\d{2}):(\d{2})[,.](\d{3})")


def parse_srt(text):
    """The cues of a SubRip text: [(start, end, text)]."""
    items = []
    for block in re.split(r"\n\s*\n", text.replace("\r\n", "\n").strip()):
        lines = block.split("\n")
        for i, line in enumerate(lines):
            match = _SRT_TIME.search(line)
            if match:
                g = [int(x) for x in match.groups()]
                start = g[0] * 3600 + g[1] * 60 + g[2] + g[3] / 1000
                end = g[4] * 3600 + g[5] * 60 + g[6] + g[7] / 1000
                items.append((start, end, "\n".join(lines[i + 1:]).strip()))
                break
    return items


def write_text_files(step, files):
    """Writes {path: text} so that each file appears whole, or not at all."""
    folder = os.path.dirname(next(iter(files)))
    work = step.temp_dir(".captions.", dir=folder)
    staged = []
    for path, text in files.items():
        temp = os.path.join(work, os.path.basename(path))
        with open(temp, "w", encoding="utf-8") as f:
            f.write(text)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(temp, 0o644 & ~render._umask())
        staged.append((temp, path))
    for temp, path in staged:
        os.replace(temp, path)
    step.remove_temp_dir(work)


def cut_cues(document, edl_path, transcript_path=None):
    path = resolve_transcript(document, edl_path, transcript_path)
    return cues(placed_words(document, transcript.load(path)["words"]))


# --- the step ---------------------------------------------------------------------------------

def load_glossary(step, folder, strict=False):
    path = os.path.join(folder, GLOSSARY)
    if not os.path.lexists(path):
        return {}
    try:
        glossary = edl.read_json(path, folder_file.SMALL_CAP)
        if not isinstance(glossary, dict) or not all(isinstance(v, str) for v in glossary.values()):
            raise ValueError("not an object of texts")
        return glossary
    except (OSError, ValueError, UnicodeDecodeError) as error:
        text = str(error) if folder_file.is_refusal(error) else f"The glossary could not be read: {error}"
        if strict:
            raise StepError(text, code="caption_glossary_unreadable")
        step.notice(text, code="caption_glossary_unreadable")
        return {}


def export(step, args):
    edl_path = os.path.abspath(args.edl)
    base = os.path.abspath(args.output)
    if not os.path.isdir(os.path.dirname(base)):
        raise StepError(f"The folder for the captions does not exist: {os.path.dirname(base)}")
    _, document = approve.read_cut(edl_path)
    step.start(msg="exporting captions")
    items = cut_cues(document, edl_path, args.transcript)
    glossary = load_glossary(step, os.path.dirname(edl_path)) if args.glossary else {}
    items = [(a, b, apply_glossary(polish(t) if args.polish else t, glossary)) for a, b, t in items]
    files = {}
    if args.format in ("srt", "both"):
        files[base + ".srt"] = to_srt(items)
    if args.format in ("vtt", "both"):
        files[base + ".vtt"] = to_vtt(items)
    write_text_files(step, files)
    step.done(output=next(iter(files)), msg=f"{len(items)} cues", n_cues=len(items))


def main(step, argv):
    parser = ArgumentParser(prog="helpers.export_captions", step=step, description=__doc__.splitlines()[0])
    parser.add_argument("edl", help="the cut")
    parser.add_argument("--transcript", help="the transcript (else the cut's own)")
    parser.add_argument("--format", choices=("both", "srt", "vtt"), default="both")
    parser.add_argument("-o", "--output", required=True, help="the captions' path without extension")
    parser.add_argument("--polish", action="store_true", help="capitalise the cues")
    parser.add_argument("--glossary", action="store_true", help="apply the folder's glossary.json")
    export(step, parser.parse_args(argv))


if __name__ == "__main__":
    main_entry(STEP, main)
