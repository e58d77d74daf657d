"""Read-only verbs for the `lumvarde` command that assistants run: show a cut and check a render.

    python3 -m helpers.agent_cli get-edl --edl edit.edl.json --mode summary
    python3 -m helpers.agent_cli qa render.mp4 --edl edit.edl.json [--out report.json] [--contact-sheet]

Both print one JSON object on standard output. Exit status: 0 done (for qa: the render matches the
cut), 1 an unreadable or invalid input (for qa also: the render does not match), 2 usage errors.
Nothing is written except the report and contact sheet that qa is asked for.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

from helpers import edl, folder_file, step

# A render may differ from the cut by container rounding and the encoder's last frame.
DURATION_TOLERANCE_S = 0.5
DURATION_TOLERANCE_RATIO = 0.02
PROBE_TIMEOUT_S = 60
SHEET_TIMEOUT_S = 300


class Refusal(Exception):
    """An input that cannot be used; the message says which and why."""


def _round(value):
    return round(float(value), 3)


def load_cut(path):
    try:
        data = folder_file.read_bytes(path)
    except OSError as error:
        raise Refusal(f"cannot read the cut {path}: {error.strerror or error}")
    try:
        return edl.validate_bytes(data)
    except edl.EdlValidationError as error:
        raise Refusal(f"the cut {path} is not valid: {error.reason}")


def summary(document):
    """Kept and cut spans in source order, with their totals in seconds."""
    kept, cut = [], []
    for segment in document["segments"]:
        span = {"start_s": _round(segment["start_s"]), "end_s": _round(segment["end_s"]),
                "duration_s": _round(segment["end_s"] - segment["start_s"]), "reason": segment["reason"]}
        (kept if segment["keep"] else cut).append(span)
    kept_total = sum(span["duration_s"] for span in kept)
    cut_total = sum(span["duration_s"] for span in cut)
    audit = document.get("audit", {})
    return {
        "source": document["source"]["path"],
        "source_duration_s": _round(document["source"]["duration_s"]),
        "policy": document["policy"],
        "approved": bool(audit.get("approved_by")),
        "kept": kept,
        "cut": cut,
        "totals": {"kept_s": _round(kept_total), "cut_s": _round(cut_total),
                   "kept_segments": len(kept), "cut_segments": len(cut)},
    }


def probe(video):
    try:
        proc = subprocess.run(
            ["ffprobe", "-v", "error", "-print_format", "json", "-show_format", "-show_streams", video],
            capture_output=True, text=True, timeout=PROBE_TIMEOUT_S, stdin=subprocess.DEVNULL)
    except (OSError, subprocess.TimeoutExpired) as error:
        raise Refusal(f"cannot probe {video}: {error}")
    if proc.returncode != 0:
        raise Refusal(f"cannot probe {video}: {proc.stderr.strip().splitlines()[-1:] or 'ffprobe failed'}")
    info = json.loads(proc.stdout or "{}")
    streams = info.get("streams", [])
    duration = info.get("format", {}).get("duration")
    return {
        "duration_s": _round(duration) if duration is not None else None,
        "video_streams": sum(1 for s in streams if s.get("codec_type") == "video"),
        "audio_streams": sum(1 for s in streams if s.get("codec_type") == "audio"),
    }


def write_atomically(path, text):
    folder = os.path.dirname(os.path.abspath(path))
    # Locked until the rename, as the application sweeps temporaries nobody holds.
    fd, temp = step.locked_temporary(folder, "." + os.path.basename(path) + ".")
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as out:
            out.write(text)
        os.chmod(temp, 0o644)
        os.replace(temp, path)
    except BaseException:
        try:
            os.unlink(temp)
        except FileNotFoundError:
            pass
        raise


def contact_sheet(video, duration_s, target):
    """Twelve frames spread over the render, tiled 4 by 3, written next to the report."""
    rate = 12.0 / duration_s if duration_s and duration_s > 0 else 1.0
    folder = os.path.dirname(os.path.abspath(target))
    fd, temp = tempfile.mkstemp(prefix="." + os.path.basename(target) + ".", suffix=".jpg", dir=folder)
    os.close(fd)
    try:
        proc = subprocess.run(
            ["ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-y", "-i", video,
             "-vf", f"fps={rate:.6f},scale=240:-2,tile=4x3", "-frames:v", "1", temp],
            capture_output=True, text=True, timeout=SHEET_TIMEOUT_S)
        if proc.returncode != 0:
            raise Refusal(f"cannot make a contact sheet of {video}")
        os.replace(temp, target)
    finally:
        if os.path.exists(temp):
            os.unlink(temp)


def qa(video, document, silences=None):
    expected = summary(document)["totals"]["kept_s"]
    found = probe(video)
    problems = []
    if found["video_streams"] < 1:
        problems.append("no video stream")
    if found["audio_streams"] < 1:
        problems.append("no audio stream")
    duration = found["duration_s"]
    tolerance = max(DURATION_TOLERANCE_S, expected * DURATION_TOLERANCE_RATIO)
    if duration is None:
        problems.append("no duration")
    elif abs(duration - expected) > tolerance:
        problems.append(f"duration {duration} s differs from the cut's {expected} s")
    report = {"video": video, "expected_duration_s": expected, "tolerance_s": _round(tolerance),
              "render": found, "ok": not problems, "problems": problems}
    if silences is not None:
        report["silences"] = silences
    return report


def _parser():
    parser = argparse.ArgumentParser(prog="lumvarde", description="Shows a cut and checks a render.")
    verbs = parser.add_subparsers(dest="verb", required=True)
    get_edl = verbs.add_parser("get-edl", help="show the cut")
    get_edl.add_argument("--edl", required=True)
    get_edl.add_argument("--mode", choices=["summary", "full"], default="summary")
    check = verbs.add_parser("qa", help="check a finished render")
    check.add_argument("video")
    check.add_argument("--edl", required=True)
    check.add_argument("--out", "-o")
    check.add_argument("--silences")
    check.add_argument("--mode", choices=["summary"], default="summary")
    check.add_argument("--contact-sheet", action="store_true")
    return parser


def _read_silences(path):
    try:
        spans = edl.read_json(path)
    except (OSError, ValueError) as error:
        raise Refusal(f"cannot read the silences {path}: {error}")
    if isinstance(spans, dict):
        spans = spans.get("silences", [])
    if not isinstance(spans, list):
        raise Refusal(f"the silences {path} hold no list")
    return {"path": path, "count": len(spans)}


def main(argv=None):
    args = _parser().parse_args(argv)
    try:
        document = load_cut(args.edl)
        if args.verb == "get-edl":
            result = summary(document) if args.mode == "summary" else document
            print(json.dumps(result, indent=2, sort_keys=True, ensure_ascii=False))
            return 0
        if not os.path.isfile(args.video):
            raise Refusal(f"no such file: {args.video}")
        silences = _read_silences(args.silences) if args.silences else None
        report = qa(args.video, document, silences)
        if args.contact_sheet:
            if not args.out:
                raise Refusal("--contact-sheet needs --out: the sheet is written next to the report")
            sheet = os.path.splitext(args.out)[0] + ".contact.jpg"
            contact_sheet(args.video, report["render"]["duration_s"], sheet)
            report["contact_sheet"] = sheet
        text = json.dumps(report, indent=2, sort_keys=True, ensure_ascii=False) + "\n"
        if args.out:
            write_atomically(args.out, text)
        print(text, end="")
        return 0 if report["ok"] else 1
    except Refusal as refusal:
        print(f"lumvarde: {refusal}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
