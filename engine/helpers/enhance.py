"""Makes the enhanced version of an approved cut: timelapses, cards, overlays and a music bed.

    python3 -m helpers.enhance --source SOURCE --edl EDL --cards-dir CARDS --work-dir WORK --out OUT
        [--music BED] [--overlays LIST] [--intro-png NAME --outro-png NAME] [--tl-speed X]
        [--bed-volume X] [--require-approval]

Long quiet stretches that the cut removes (pauses of at least eight seconds) are shown sped up by X
(8 unless given) and without sound instead of being dropped; redacted and force-cut passages never
appear. Intro and outro cards are pictures of the cards folder shown for three seconds each. The
overlay list is a JSON array of {"image": name in the cards folder, "start_s", "end_s", "x", "y"}
on the enhanced timeline. A music bed (the file given, else a calm generated one when a bed volume
is given) is ducked under the speech. The pieces are made in the work folder, joined, checked and
renamed to OUT; the canonical render is never touched.
"""

import math
import os
import sys
import types

from . import approve, edl, folder_file, media, music_bed, render
from .step import ArgumentParser, StepError, main_entry

STEP = "enhance"
TIMELAPSE_MIN_S = 8.0
DEFAULT_SPEED = 8.0
CARD_S = 3.0
RATE = 48000


def bare_name(name, what):
    if not name or os.path.basename(name) != name or name in (".", "..") or name.startswith("."):
        raise StepError(f"The {what} must be a file name of the cards folder, got {name!r}.")
    return name


def pieces(document, duration, speed):
    """The enhanced timeline: ("keep", [spans]) runs and ("lapse", start, end) stretches, in order."""
    audit = document.get("audit") or {}
    protected = sorted((float(s["start"]), float(s["end"])) for key in ("redact_spans", "force_cut_spans")
                       for s in audit.get(key) or [])
    out = []
    for segment in document.get("segments") or []:
        start, end = max(0.0, float(segment["start_s"])), min(duration, float(segment["end_s"]))
        if end <= start:
            continue
        if segment.get("keep"):
            if out and out[-1][0] == "keep":
                out[-1][1].append((start, end))
            else:
                out.append(("keep", [(start, end)]))
        elif segment.get("reason") == "silence" and end - start >= TIMELAPSE_MIN_S and speed > 1:
            for a, b in _without(start, end, protected):
                if b - a >= TIMELAPSE_MIN_S:
                    out.append(("lapse", a, b))
    return out


def _without(start, end, protected):
    parts, position = [], start
    for a, b in protected:
        if b <= position or a >= end:
            continue
        if a > position:
            parts.append((position, a))
        position = max(position, b)
    if position < end:
        parts.append((position, end))
    return parts


class Chunks:
    """Pieces encoded alike, so that they join without another encoding."""

    def __init__(self, step, work, source_path, source):
        self.step = step
        self.work = work
        self.source_path = source_path
        self.source = source
        video = source["video"]
        self.fps = video["fps"] or 30.0
        self.size = (video["width"] or 1280, video["height"] or 720)
        self.files = []
        self.lengths = []

    def _encode(self):
        return ["-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p", "-r", f"{self.fps:.6f}",
                "-c:a", "aac", "-b:a", "192k", "-ar", str(RATE), "-ac", "2", "-f", "mp4", "-y"]

    def _next(self):
        path = os.path.join(self.work, f"piece{len(self.files):04d}.mp4")
        self.files.append(path)
        return path

    def _run(self, args, length):
        media.run_ffmpeg(self.step, args, what="The enhanced version")
        self.lengths.append(length)

    def keep(self, spans):
        spans = render.on_frame_grid(spans, self.fps)
        video, audio = render.selection_filters(spans, self.source, whole=False)
        audio += f",aresample={RATE},aformat=channel_layouts=stereo"
        out = self._next()
        name = os.path.basename(out)
        self._run(["-i", self.source_path, "-map", "0:v:0",
                   "-filter_script:v", render.write_filter_script(self.work, name + ".v", video + self._fit()),
                   "-map", "0:a:0", "-filter_script:a", render.write_filter_script(self.work, name + ".a", audio)]
                  + self._encode() + [out], sum(b - a for a, b in spans))

    def lapse(self, start, end, speed):
        length = (end - start) / speed
        out = self._next()
        self._run(["-ss", f"{start:.6f}", "-t", f"{end - start:.6f}", "-i", self.source_path,
                   "-f", "lavfi", "-t", f"{length:.6f}", "-i", f"anullsrc=r={RATE}:cl=stereo",
                   "-map", "0:v:0", "-vf", f"setpts=(PTS-STARTPTS)/{speed:g},fps={self.fps:.6f}" + self._fit(),
                   "-map", "1:a:0", "-t", f"{length:.6f}"] + self._encode() + [out], length)

    def card(self, picture):
        out = self._next()
        self._run(["-loop", "1", "-framerate", f"{self.fps:.6f}", "-t", f"{CARD_S}", "-i", picture,
                   "-f", "lavfi", "-t", f"{CARD_S}", "-i", f"anullsrc=r={RATE}:cl=stereo",
                   "-map", "0:v:0", "-vf", "format=yuv420p" + self._fit(), "-map", "1:a:0", "-t", f"{CARD_S}"]
                  + self._encode() + [out], CARD_S)

    def _fit(self):
        w, h = self.size
        return (f",scale={w}:{h}:force_original_aspect_ratio=decrease,pad={w}:{h}:(ow-iw)/2:(oh-ih)/2,"
                "setsar=1")

    def join(self, out):
        listing = os.path.join(self.work, "pieces.txt")
        with open(listing, "w", encoding="utf-8") as f:
            for path in self.files:
                f.write("file '" + path.replace("'", "'\\''") + "'\n")
        media.run_ffmpeg(self.step, ["-f", "concat", "-safe", "0", "-i", listing, "-map", "0", "-c", "copy",
                                     "-movflags", "+faststart", "-f", "mp4", "-y", out], what="Joining the pieces")
        return sum(self.lengths)


def read_overlays(path, cards_dir, length):
    try:
        listed = edl.read_json(path, folder_file.SMALL_CAP)
    except (OSError, ValueError, UnicodeDecodeError) as error:
        raise StepError(folder_file.reason(error, "The overlay list could not be read"))
    if not isinstance(listed, list):
        raise StepError("The overlay list is not a JSON array.")
    overlays = []
    for index, entry in enumerate(listed):
        try:
            image = os.path.join(cards_dir, bare_name(entry["image"], "overlay picture"))
            start, end = float(entry["start_s"]), float(entry["end_s"])
            x, y = int(entry.get("x", 0)), int(entry.get("y", 0))
        except (KeyError, TypeError, ValueError):
            raise StepError(f"Overlay {index} needs an image, a start_s and an end_s.")
        if not (math.isfinite(start) and math.isfinite(end)) or not 0 <= start < end:
            raise StepError(f"Overlay {index} must start before it ends.")
        try:
            folder_file.check_regular(image)
        except FileNotFoundError:
            raise StepError(f"The overlay picture does not exist: {image}")
        overlays.append((image, start, min(end, length), x, y))
    return overlays


def apply_overlays(step, joined, overlays, out, length):
    args = ["-i", joined]
    for image, *_ in overlays:
        args += ["-i", image]
    chain, label = [], "0:v"
    for n, (_, start, end, x, y) in enumerate(overlays, 1):
        chain.append(f"[{label}][{n}:v]overlay=x={x}:y={y}:enable='between(t,{start:.3f},{end:.3f})'[v{n}]")
        label = f"v{n}"
    args += ["-filter_complex", ";".join(chain), "-map", f"[{label}]", "-map", "0:a:0", "-c:v", "libx264",
             "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p", "-c:a", "copy", "-f", "mp4", "-y", out]
    media.run_ffmpeg(step, args, duration_s=length, what="Laying the overlays")


def enhance(step, args):
    edl_path = os.path.abspath(args.edl)
    output = os.path.abspath(args.out)
    render.output_folder(output)
    cards_dir = os.path.abspath(args.cards_dir)
    speed = DEFAULT_SPEED if args.tl_speed is None else args.tl_speed
    if not math.isfinite(speed) or speed < 1:
        raise StepError(f"--tl-speed must be at least 1, got {args.tl_speed}")
    original, document = approve.read_cut(edl_path)
    source_path = os.path.abspath(args.source)
    if not os.path.isfile(source_path):
        raise StepError(f"The source video was not found: {source_path}")
    check = approve.require_approval(document, edl_path, source_path) if args.require_approval else None
    cards = [bare_name(name, "card") for name in (args.intro_png, args.outro_png) if name]
    step.start(msg="making the enhanced version")
    step.start_heartbeat()
    source = render.streams(step, source_path)
    if source["video"] is None or source["audio"] is None:
        raise StepError(f"{os.path.basename(source_path)} needs both picture and sound for an enhanced version.")
    duration = source["duration"] or float(document["source"]["duration_s"])
    plan = pieces(document, duration, speed)
    if not any(kind == "keep" for kind, *_ in plan):
        raise StepError("The cut keeps nothing, so there is nothing to enhance.")
    if not any(kind == "lapse" for kind, *_ in plan):
        step.notice(f"No removed pause is {TIMELAPSE_MIN_S:g} seconds or longer, so nothing is sped up.",
                    code="timelapse_nothing_to_speed_up")
    work_dir = os.path.abspath(args.work_dir)
    os.makedirs(work_dir, exist_ok=True)
    step.remove_when_empty(work_dir)
    work = step.temp_dir(".enhance.", dir=work_dir)
    final_dir = None
    try:
        chunks = Chunks(step, work, source_path, source)

        def card(name, where):
            if not name:
                return
            path = os.path.join(cards_dir, name)
            try:
                folder_file.check_regular(path)
            except FileNotFoundError:
                step.notice(f"The {where} card {name} is not in the cards folder; the video goes on without it.")
            except StepError as error:
                step.notice(f"{str(error).rstrip('.')}; the video goes on without the {where} card.")
            else:
                chunks.card(path)

        steps = len(plan) + len(cards) + 2
        card(args.intro_png, "intro")
        for number, (kind, *rest) in enumerate(plan, 1):
            step.progress(pct=90.0 * number / steps, msg=f"piece {number} of {len(plan)}")
            if kind == "keep":
                chunks.keep(rest[0])
            else:
                chunks.lapse(rest[0], rest[1], speed)
        card(args.outro_png, "outro")
        joined = os.path.join(work, "joined.mp4")
        length = chunks.join(joined)
        result = joined
        if args.overlays:
            overlays = read_overlays(args.overlays, cards_dir, length)
            if overlays:
                step.progress(msg="laying the overlays", force=True)
                result = os.path.join(work, "overlaid.mp4")
                apply_overlays(step, joined, overlays, result, length)
        if args.music or args.bed_volume is not None:
            step.progress(msg="mixing the music bed", force=True)
            # Music switched on without a file of its own gets a calm generated bed.
            bed = music_bed.bed_input(types.SimpleNamespace(bed=args.music, mood=None if args.music else "calm"))
            final_dir, result = music_bed.mix(step, result, output, bed, music_bed.volume_of(args.bed_volume),
                                              pct=(92.0, 98.0))
        else:
            render.verify_output(step, result, length, render.streams(step, result))
        if check is not None:
            check.verdict(step)
        if render.read_bytes(edl_path) != original:
            raise StepError(f"The cut {os.path.basename(edl_path)} changed after it was read; the enhanced version "
                            "was discarded.")
        render.publish(result, output)
    finally:
        # The work folders go however the step ends; the folder holding them goes with the step.
        for folder in (final_dir, work):
            if folder:
                step.remove_temp_dir(folder)
    step.done(output=output, msg=f"done -> {output}", projected_s=round(length, 3))


def main(step, argv):
    parser = ArgumentParser(prog="helpers.enhance", step=step, description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True, help="the source video")
    parser.add_argument("--edl", required=True, help="the approved cut")
    parser.add_argument("--cards-dir", required=True, help="the folder of the cards and overlay pictures")
    parser.add_argument("--work-dir", required=True, help="where the pieces are made")
    parser.add_argument("--out", required=True, help="the enhanced video to write")
    parser.add_argument("--music", help="a music file for the bed")
    parser.add_argument("--overlays", help="the overlay list (JSON)")
    parser.add_argument("--intro-png", help="the intro card's file name")
    parser.add_argument("--outro-png", help="the outro card's file name")
    parser.add_argument("--tl-speed", type=float, help="how many times faster long pauses play (8)")
    parser.add_argument("--bed-volume", type=float, help="the music bed's gain (0.25)")
    parser.add_argument("--require-approval", action="store_true", help="refuse a cut without a valid approval")
    args = parser.parse_args(argv)
    try:
        enhance(step, args)
    except StepError as error:
        sys.stderr.write(f"enhance: {error}\n")
        raise


if __name__ == "__main__":
    main_entry(STEP, main)
