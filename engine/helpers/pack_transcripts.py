"""Packs an edit folder's transcript with the silences of its recording for the cut decision.

    python3 -m helpers.pack_transcripts --edit-dir EDIT [--silence-threshold S] [-o OUT]

Reads EDIT/transcript.clean.json (else EDIT/transcript.json), finds the recording it was made
from and detects its silences of at least S seconds (0.3 when not given) by the rule of
ffmpeg's silencedetect, narrowed to where the sound sinks to each pause's noise floor (the soft
end of a word is no silence), on the audio that transcription decoded into the edit folder's
analysis cache (decoding it only when it is not there). Writes OUT, by default
EDIT/transcript.packed.json: the silences, the phrases (runs of words between pauses) and
what identifies the recording, so that the cut decision can tell a sidecar of another
recording from its own.
"""

import math
import os

from . import acoustic, edl, media, source_cache, transcript
from .step import ArgumentParser, StepError, main_entry

STEP = "pack_transcripts"
PACKED_NAME = "transcript.packed.json"
DEFAULT_SILENCE_S = 0.3
NOISE_DB = -35
PHRASE_PAUSE_S = 0.35


def phrases(words):
    """Runs of words without a pause of PHRASE_PAUSE_S between them."""
    result = []
    first = 0
    for index in range(1, len(words) + 1):
        if index == len(words) or words[index]["start"] - words[index - 1]["end"] >= PHRASE_PAUSE_S:
            if index > first:
                run = words[first:index]
                result.append({"word_idx_range": [first, index - 1], "start_s": run[0]["start"],
                               "end_s": run[-1]["end"], "text": " ".join(w["word"] for w in run)})
            first = index
    return result


def recording_identity(path, info):
    return {"path": path, "size_bytes": info["size_bytes"], "mtime_ns": info["mtime_ns"]}


def sidecar_matches(sidecar, path, info):
    """Whether a packed sidecar was made from this very recording."""
    recording = sidecar.get("recording") if isinstance(sidecar, dict) else None
    if not isinstance(recording, dict):
        return False
    return (recording.get("size_bytes") == info["size_bytes"]
            and recording.get("mtime_ns") == info["mtime_ns"]
            and os.path.basename(str(recording.get("path"))) == os.path.basename(path))


def read_silences(sidecar):
    out = []
    for item in sidecar.get("silences") or []:
        try:
            start, end = float(item["start_s"]), float(item["end_s"])
        except (KeyError, TypeError, ValueError):
            continue
        if math.isfinite(start) and math.isfinite(end) and end > start:
            out.append((start, end))
    return sorted(out)


def pack(step, args):
    edit_dir = os.path.abspath(args.edit_dir)
    if not os.path.isdir(edit_dir):
        raise StepError(f"The edit folder does not exist: {edit_dir}")
    threshold = DEFAULT_SILENCE_S if args.silence_threshold is None else args.silence_threshold
    if not (math.isfinite(threshold) and 0.05 <= threshold <= 30):
        raise StepError(f"The silence threshold must lie between 0.05 and 30 seconds, got {threshold}")
    output = os.path.abspath(args.output) if args.output else os.path.join(edit_dir, PACKED_NAME)

    transcript_path = os.path.join(edit_dir, "transcript.clean.json")
    if not os.path.lexists(transcript_path):  # anything at the cleaned name is read, or refused
        transcript_path = os.path.join(edit_dir, "transcript.json")
    document = transcript.load(transcript_path)

    step.start(msg="detecting silences")
    step.start_heartbeat()
    source = transcript.find_source(document, transcript_path, edit_dir)
    if source is None:
        raise StepError("The recording of this transcript was not found (looked at: "
                        + ", ".join(transcript.source_candidates(document, transcript_path, edit_dir)) + ").")
    info = source_cache.probe(step, edit_dir, source)
    media.require_audio(info, source)
    audio_path = source_cache.audio(step, edit_dir, source, info, on_pct=lambda f: step.progress(pct=80 * f))
    silences = acoustic.silences(audio_path, threshold, NOISE_DB, info["duration_s"])
    step.progress(pct=95)
    words = document["words"]
    packed = {
        "version": 1,
        "transcript": os.path.basename(transcript_path),
        "recording": recording_identity(source, info),
        "duration_s": round(info["duration_s"], 3),
        "silence_threshold_s": threshold,
        "noise_db": NOISE_DB,
        "silences": [{"start_s": round(s, 3), "end_s": round(e, 3)} for s, e in silences],
        "phrases": phrases(words),
        "word_count": len(words),
    }
    edl.write_json_atomically(output, packed)
    step.progress(pct=100, msg=f"{len(silences)} silences")
    step.done(output=output, msg=f"done -> {output}")


def main(step, argv):
    parser = ArgumentParser(prog="helpers.pack_transcripts", step=step, description=__doc__.splitlines()[0])
    parser.add_argument("--edit-dir", required=True, help="the project's edit folder")
    parser.add_argument("--silence-threshold", type=float, metavar="S",
                        help="the shortest silence to detect, in seconds")
    parser.add_argument("-o", "--output", help=f"where to write (default EDIT/{PACKED_NAME})")
    pack(step, parser.parse_args(argv))


if __name__ == "__main__":
    main_entry(STEP, main)
