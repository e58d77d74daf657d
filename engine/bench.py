#!/usr/bin/env python3
"""Measures the proposal steps of the laid-out engine on a generated two-minute recording.

    python3 engine/bench.py [--engine build/share/lumvarde/engine] [--minutes 2] [--keep]

Prints, for each step, the seconds it took per minute of source, and how many of the spoken
words the transcription recognised. Not a test: nothing is asserted.
"""

import argparse
import json
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
os.environ.setdefault("LUMVARDE_ENGINE_DIR", "")

SENTENCES = [
    "Today we are going to build a small video editor.",
    "The quick brown fox jumps over the lazy dog.",
    "First we open the project and look at the timeline.",
    "Then we cut the long pauses out of the recording.",
    "This part of the program reads the transcript.",
    "We can keep the good takes and remove the bad ones.",
    "Every change is saved to the disk right away.",
    "Let me show you how the preview works.",
    "Now we export the video and upload it.",
    "Thank you for watching and see you next time.",
]
PAUSES = [0.5, 1.8, 0.7, 3.5, 1.2, 0.4, 2.5, 0.9, 5.0, 1.5, 0.6]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--engine", default=os.path.join(here, "..", "build", "share", "lumvarde", "engine"))
    parser.add_argument("--minutes", type=float, default=2.0)
    parser.add_argument("--keep", action="store_true", help="keep the generated files")
    args = parser.parse_args()
    os.environ["LUMVARDE_ENGINE_DIR"] = os.path.abspath(args.engine)
    from tests import support  # reads the engine folder when imported

    support.ENGINE = os.environ["LUMVARDE_ENGINE_DIR"]
    folder = tempfile.mkdtemp(prefix="lumvarde-bench-")
    try:
        target = args.minutes * 60
        texts, pauses, length = [], [], 0.0
        while length < target:
            texts.append(SENTENCES[len(texts) % len(SENTENCES)])
            pauses.append(PAUSES[len(pauses) % len(PAUSES)])
            length += pauses[-1] + 3.0
        print(f"generating a {args.minutes:g}-minute clip of {len(texts)} sentences …", flush=True)
        clip = support.SpokenClip(folder, texts, pauses, picture="testsrc2=size=1280x720:rate=30")
        minutes = clip.duration / 60
        edit = os.path.join(folder, "edit")
        os.makedirs(edit)
        steps = [
            ("transcribe", [clip.video, "-o", os.path.join(edit, "transcript.json")]),
            ("clean_transcript", [os.path.join(edit, "transcript.json"), "-o",
                                  os.path.join(edit, "transcript.clean.json")]),
            ("pack_transcripts", ["--edit-dir", edit]),
            ("cut_decision", [os.path.join(edit, "transcript.clean.json"), "-o", os.path.join(edit, "edit.edl.json"),
                              "--policy", "standard", "--min-silence", "1.2", "--breathing-room", "0.4",
                              "--cut-grade", "standard", "--video", clip.video, "--content-profile", "auto",
                              "--pause-vision"]),
        ]
        print(f"source: {clip.duration:.1f} s (1280x720, 30 fps, H.264 + AAC)")
        total = 0.0
        for module, step_args in steps:
            started = time.monotonic()
            run = support.run_step(module, *step_args, timeout=3600)
            took = time.monotonic() - started
            total += took
            state = "ok" if run.returncode == 0 else f"FAILED ({run.returncode}): {run.stderr[-300:]}"
            print(f"{module:18s} {took:7.2f} s   {took / minutes:7.2f} s per minute of source   {state}")
        print(f"{'all four':18s} {total:7.2f} s   {total / minutes:7.2f} s per minute of source")
        with open(os.path.join(edit, "transcript.json")) as f:
            words = [w["word"] for w in json.load(f)["words"]]
        recognised, spoken = support.word_errors(" ".join(texts), words)
        print(f"transcription: {recognised} of {spoken} spoken words recognised ({100 * recognised / spoken:.0f} %)")
        with open(os.path.join(edit, "edit.edl.json")) as f:
            document = json.load(f)
        print(f"cut: {support.kept_duration(document):.1f} s kept of {clip.duration:.1f} s, "
              f"{sum(1 for s in document['segments'] if not s['keep'])} cuts, "
              f"profile {document['audit']['content_profile']}")
    finally:
        if args.keep:
            print(f"files kept in {folder}")
        else:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
