#!/usr/bin/env python3
"""Measures the render of the laid-out engine on a generated recording, beside ffmpeg's own decoding.

    python3 engine/bench_render.py [--engine build/share/lumvarde/engine] [--minutes 10] [--keep]

The recording is 1280x720 at 30 fps with H.264 and AAC sound; the cut keeps 8 s of every 10 s.
Printed for each run: seconds, speed as times realtime (seconds of source per second), the ratio
to the decoding floor measured in the same run (ffmpeg decoding the whole source to nothing), and
the peak memory of the run and its tools. auto-editor's figures are printed beside them when it
is installed. Not a test: nothing is asserted.
"""

import argparse
import contextlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import types

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

KEEP_S, PERIOD_S = 8.0, 10.0
# Reports the peak resident memory of everything the command started, in kilobytes.
MEASURE = ("import resource, subprocess, sys\n"
           "status = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE).returncode\n"
           "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, status)\n")


def measured(argv, env=None, cwd=None):
    started = time.monotonic()
    out = subprocess.run([sys.executable, "-c", MEASURE, *argv], capture_output=True, text=True, env=env, cwd=cwd,
                         stdin=subprocess.DEVNULL).stdout.split()
    took = time.monotonic() - started
    return took, int(out[0]) / 1024.0, int(out[1])


def make_source(path, seconds):
    tone = f"if(lt(mod(t\\,{PERIOD_S:g})\\,{KEEP_S:g})\\,0.3*sin(2*PI*220*t)\\,0)"
    subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-y",
                    "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30",
                    "-f", "lavfi", "-i", f"aevalsrc={tone}:s=48000",
                    "-t", str(seconds), "-c:v", "libx264", "-preset", "veryfast", "-g", "60", "-pix_fmt", "yuv420p",
                    "-c:a", "aac", "-b:a", "128k", path], check=True)


def make_cut(folder, source, seconds):
    segments, words = [], []
    position = 0.0
    while position < seconds - 1e-6:
        keep_end = min(position + KEEP_S, seconds)
        first = len(words)
        words += [{"word": "tone", "start": position + 0.5, "end": position + 1.0},
                  {"word": "tone", "start": keep_end - 1.0, "end": keep_end - 0.5}]
        segments.append({"keep": True, "start_s": position, "end_s": keep_end, "word_idx_range": [first, first + 1],
                         "reason": "content", "snapped_to_silence": True})
        end = min(position + PERIOD_S, seconds)
        if end > keep_end:
            segments.append({"keep": False, "start_s": keep_end, "end_s": end, "word_idx_range": None,
                             "reason": "silence", "snapped_to_silence": True})
        position = end
    document = {"version": 1, "source": {"path": source, "fps": 30.0, "duration_s": seconds, "sample_rate": 48000,
                                         "audio_stream_idx": 1},
                "transcript_ref": "transcript.json", "policy": "standard", "segments": segments,
                "render": {"reencode": True, "loudnorm_lufs": -14.0, "avoid_negative_ts": "make_zero"},
                "audit": {"proposed_by": "bench", "contract_version": "1.6"}}
    with open(os.path.join(folder, "transcript.json"), "w") as f:
        json.dump({"words": words}, f)
    path = os.path.join(folder, "edit.edl.json")
    with open(path, "w") as f:
        json.dump(document, f)
    kept = sum(s["end_s"] - s["start_s"] for s in segments if s["keep"])
    return path, kept, sum(1 for s in segments if s["keep"])


@contextlib.contextmanager
def bench_clip(description, prefix):
    """Parses the bench's options, makes the clip and its cut in a fresh folder, and removes the
    folder afterwards unless --keep was given."""
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--engine", default=os.path.join(here, "..", "build", "share", "lumvarde", "engine"))
    parser.add_argument("--minutes", type=float, default=10.0)
    parser.add_argument("--keep", action="store_true", help="keep the generated files")
    args = parser.parse_args()
    os.environ["LUMVARDE_ENGINE_DIR"] = os.path.abspath(args.engine)
    from tests import support

    support.ENGINE = os.environ["LUMVARDE_ENGINE_DIR"]
    folder = tempfile.mkdtemp(prefix=prefix)
    try:
        seconds = args.minutes * 60
        source = os.path.join(folder, "clip.mp4")
        print(f"generating a {args.minutes:g}-minute clip (1280x720, 30 fps, H.264 + AAC) …", flush=True)
        make_source(source, seconds)
        cut, kept, spans = make_cut(folder, source, seconds)
        yield types.SimpleNamespace(support=support, env=support.engine_env(), folder=folder, seconds=seconds,
                                    source=source, cut=cut, kept=kept, spans=spans)
    finally:
        if args.keep:
            print(f"files kept in {folder}")
        else:
            shutil.rmtree(folder, ignore_errors=True)


def main():
    with bench_clip(__doc__.splitlines()[0], "lumvarde-bench-render-") as bench:
        support, env, folder, seconds = bench.support, bench.env, bench.folder, bench.seconds
        source, cut, kept, spans = bench.source, bench.cut, bench.kept, bench.spans
        approve = support.run_step("approve", "--edl", cut, "--approver", "bench", timeout=3600)
        if approve.returncode != 0:
            sys.exit(f"approve failed: {approve.stderr[-400:]}")
        print(f"cut: {kept:.0f} s kept of {seconds:.0f} s in {spans} stretches")

        floor, floor_mb, _ = measured(["ffmpeg", "-nostdin", "-v", "error", "-i", source, "-f", "null", "-"])
        print(f"{'ffmpeg decode floor':26s} {floor:7.2f} s  {seconds / floor:6.1f} x realtime"
              f"              peak {floor_mb:6.0f} MB")
        runs = [
            ("render MP4 (CRF 14, -14 LUFS)", ["render", cut, "-o", os.path.join(folder, "render.mp4"),
                                               "--require-approval", "--crf", "14", "--loudness-profile", "youtube"]),
            ("render ProRes master", ["render", cut, "-o", os.path.join(folder, "master.mov"), "--require-approval",
                                      "--master"]),
        ]
        for label, (module, *step_args) in runs:
            took, peak_mb, status = measured(support.engine_argv(module, step_args), env=env, cwd=support.ENGINE)
            state = "ok" if status == 0 else f"FAILED ({status})"
            print(f"{label:26s} {took:7.2f} s  {seconds / took:6.1f} x realtime  {took / floor:5.1f} x floor"
                  f"  peak {peak_mb:6.0f} MB  {state}")
        peer = shutil.which("auto-editor")
        if peer is None:
            print("auto-editor is not installed: no peer figures")
        else:
            took, peak_mb, status = measured([peer, source, "--no-open", "-o", os.path.join(folder, "peer.mp4")])
            print(f"{'auto-editor':26s} {took:7.2f} s  {seconds / took:6.1f} x realtime  {took / floor:5.1f} x floor"
                  f"  peak {peak_mb:6.0f} MB  {'ok' if status == 0 else f'FAILED ({status})'}")


if __name__ == "__main__":
    main()
