"""Renders the kept segments of a cut into the delivery video, or the ProRes master.

    python3 -m helpers.render EDL -o render.mp4 [--require-approval] [--crf N]
        [--loudness-profile youtube|podcast] [--source SOURCE]
    python3 -m helpers.render EDL -o master.mov [--require-approval] --master [--source SOURCE]

One decoding pass keeps the frames and the samples of the kept stretches (boundaries on the
source's frame grid, so that picture and sound stay together) and encodes H.264/AAC, or ProRes
422 HQ with PCM sound for the master. The delivery file reaches its stated integrated loudness
(YouTube -14 LUFS, podcast -16 LUFS; otherwise the cut's own target) with its peaks held under
the true-peak ceiling: the kept sound is decoded once, measured and written into the work folder;
where its peaks reach the limiter, it is measured again from there through the gain and the
limiter, so that the one encode lands on the stated loudness. The encoded sound is measured once,
and made again only when it lies more than 0.5 LU off the stated loudness, or lowered when the
encoder pushed its true peak over the ceiling. A cut that keeps
the whole of an H.264 recording keeps its picture as it is and only renews the sound. The file is
written under a temporary name beside the output and renamed into place only after its length
and streams were checked, the source proved to be the approved clip and the cut proved unchanged
since it was read. Every refusal names its reason in the words the application looks for.
"""

import json
import math
import os
import re
import subprocess
import sys

from . import approve, folder_file, media
from .step import ArgumentParser, StepError, main_entry

STEP = "render"
# Integrated loudness (LUFS) and peak ceiling (dBFS) of each delivery profile.
LOUDNESS = {"youtube": (-14.0, -1.0), "podcast": (-16.0, -1.5)}
DEFAULT_PEAK_DB = -1.0
# Below this the sound is taken for silence and left as it is.
SILENT_LUFS = -69.0
# A measured miss smaller than this needs no second measurement.
LOUDNESS_SLACK_LU = 0.2
# How often the kept sound is measured through the limiter before its encode, at most, and the
# largest correction of its gain that is kept without measuring the sound once more.
MAX_LIMITED_MEASUREMENTS = 3
TRUSTED_CORRECTION_LU = 1.0
# The delivered loudness may lie this far either side of the stated one: a file within it is
# measured once and kept as it is; only one further off has its sound made again.
LOUDNESS_TOLERANCE_LU = 0.5
# The sample-peak limiter stays this far under the stated true-peak ceiling: the AAC encoder and
# the peaks between samples add up to about 0.7 dB on speech.
TRUE_PEAK_MARGIN_DB = 1.0
# What the output's length may differ from the kept length, and picture from sound, in seconds.
LENGTH_TOLERANCE_S = 0.1
AV_TOLERANCE_S = 0.1
# The delivery file's sound. The fast coder makes two channels for about what the default one
# takes for one; at this rate speech loses nothing audible by it.
AAC = ["-c:a", "aac", "-aac_coder", "fast", "-b:a", "192k"]
DELIVERY_CONTAINER = ["-movflags", "+faststart", "-avoid_negative_ts", "make_zero", "-f", "mp4"]
AUDIO_RATE = 48000
# The delivered sound is stereo: a mono recording is heard on both sides, and its loudness is
# measured as a player's two speakers give it.
DELIVERED_LAYOUT = "aformat=channel_layouts=stereo"


# --- what is kept -----------------------------------------------------------------------------

def kept_spans(document, duration=None):
    """The kept stretches of a cut, neighbours joined, clamped to the source."""
    spans = []
    for segment in document.get("segments") or []:
        if not segment.get("keep"):
            continue
        start, end = float(segment["start_s"]), float(segment["end_s"])
        if duration is not None:
            start, end = max(0.0, start), min(float(duration), end)
        if end <= start:
            continue
        if spans and start - spans[-1][1] <= 1e-6:
            spans[-1][1] = max(spans[-1][1], end)
        else:
            spans.append([start, end])
    return [tuple(s) for s in spans]


def on_frame_grid(spans, fps):
    """Spans moved to frame boundaries, each keeping its length to the nearest frame."""
    if not fps:
        return list(spans)
    out = []
    for start, end in spans:
        first = round(start * fps)
        frames = max(1, round((end - start) * fps))
        if out and first < round(out[-1][1] * fps):
            first = round(out[-1][1] * fps)
        out.append((first / fps, (first + frames) / fps))
    return out


# --- the streams ------------------------------------------------------------------------------

def streams(step, path):
    """The first picture and sound streams of a file, with their lengths and start times."""
    proc = step.popen([media.tool("ffprobe"), "-v", "error", "-print_format", "json", "-show_format",
                       "-show_streams", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = proc.communicate()
    step.reap(proc)
    if proc.returncode != 0:
        lines = err.decode("utf-8", "replace").strip().splitlines()
        raise StepError(f"{os.path.basename(path)} could not be read: {lines[-1] if lines else 'no message'}")
    info = json.loads(out.decode("utf-8", "replace") or "{}")
    found = {"video": None, "audio": None, "duration": _number((info.get("format") or {}).get("duration"))}
    for stream in info.get("streams") or []:
        kind = stream.get("codec_type")
        if kind == "video" and (stream.get("disposition") or {}).get("attached_pic"):
            continue
        if kind in ("video", "audio") and found[kind] is None:
            found[kind] = {
                "index": stream.get("index"),
                "codec": stream.get("codec_name"),
                "pix_fmt": stream.get("pix_fmt"),
                "duration": _number(stream.get("duration")),
                "start": _number(stream.get("start_time")) or 0.0,
                "fps": _rate(stream.get("avg_frame_rate")) or _rate(stream.get("r_frame_rate")),
                "sample_rate": int(stream.get("sample_rate") or 0) or None,
                "channels": int(stream.get("channels") or 0) or None,
                "width": stream.get("width"),
                "height": stream.get("height"),
                "frames": int(stream["nb_frames"]) if str(stream.get("nb_frames", "")).isdigit() else None,
            }
    return found


def _number(text):
    try:
        value = float(text)
    except (TypeError, ValueError):
        return None
    return value if math.isfinite(value) else None


def _rate(text):
    try:
        num, _, den = str(text).partition("/")
        value = float(num) / float(den or 1)
    except (ValueError, ZeroDivisionError):
        return None
    return value if math.isfinite(value) and value > 0 else None


# --- the filters ------------------------------------------------------------------------------

def _select_expression(spans, offset, slack):
    """Whether the frame at t lies in one of the spans (in time order): a tree of comparisons, so
    that each of the sound's millisecond frames costs a few of them, not one per span."""
    if len(spans) == 1:
        a, b = spans[0]
        return f"between(t,{a + offset - slack:.6f},{b + offset - slack - 1e-6:.6f})"
    middle = len(spans) // 2
    return (f"if(lt(t,{spans[middle][0] + offset - slack:.6f}),{_select_expression(spans[:middle], offset, slack)},"
            f"{_select_expression(spans[middle:], offset, slack)})")


def selection_filters(spans, source, whole, exact=True):
    """Picture and sound filters that keep ``spans`` of ``source`` (as ``streams`` describes it).
    Without ``exact`` the sound's boundaries may lie a frame of the codec off (enough to measure
    its loudness, and far cheaper)."""
    video = audio = None
    if source["video"] is not None:
        fps = source["video"]["fps"]
        if whole:
            video = "setpts=PTS-STARTPTS"
        else:
            half = 0.5 / fps if fps else 0.0
            video = f"select='{_select_expression(spans, source['video']['start'], half)}',setpts=N/FRAME_RATE/TB"
    if source["audio"] is not None:
        if whole:
            audio = "asetpts=PTS-STARTPTS"
        else:
            # Small frames so that a boundary falls within a millisecond of where it belongs.
            per_ms = max(1, (source["audio"]["sample_rate"] or AUDIO_RATE) // 1000)
            audio = (f"asetnsamples=n={per_ms}:p=0," if exact else "") + \
                f"aselect='{_select_expression(spans, source['audio']['start'], 0.0)}',asetpts=N/SR/TB"
    return video, audio


def missing_sound_tail(spans, source):
    """Seconds of the kept picture that lie past the end of the source's sound, and the length
    the sound then has to reach: that of the kept picture.

    Many recordings stop their sound a little before their picture; what is kept of that tail
    is filled with silence, so that only picture and sound drifting apart inside what the sound
    covers is refused. Stretches past the picture's own end get no sound either."""
    audio, video = source["audio"], source["video"]
    if video is None or audio is None or not audio["duration"] or not video.get("duration"):
        return 0.0, None
    sound_end, picture_end = audio["duration"], video["duration"]
    picture = sum(max(0.0, min(b, picture_end) - a) for a, b in spans)
    sound = sum(max(0.0, min(b, sound_end, picture_end) - a) for a, b in spans)
    return max(0.0, picture - sound), picture


def write_filter_script(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


# --- checks and publishing ---------------------------------------------------------------------

def verify_output(step, path, expected_s, source, check_sync=True):
    """Refuses an output whose length or streams are not what was asked for.

    Picture and sound that drift apart refuse a delivery file; the master, which is what the
    application renders in its place, is for further work and takes them as they are.
    """
    found = streams(step, path)
    if source["video"] is not None and found["video"] is None:
        raise StepError("The render has no picture; refusing to publish it.")
    if source["audio"] is not None and found["audio"] is None:
        raise StepError("The render has no sound; refusing to publish it.")
    length = found["duration"] or 0.0
    fps = (source["video"] or {}).get("fps")
    tolerance = max(LENGTH_TOLERANCE_S, 1.5 / fps) if fps else LENGTH_TOLERANCE_S
    if not os.path.getsize(path) or abs(length - expected_s) > tolerance:
        raise StepError(f"The render came out {length:.3f} s long where {expected_s:.3f} s were expected; "
                        "refusing to publish it.")
    if check_sync and found["video"] is not None and found["audio"] is not None:
        video_s = found["video"]["duration"] or length
        audio_s = found["audio"]["duration"] or length
        offset = video_s - audio_s
        if abs(offset) > AV_TOLERANCE_S:
            raise StepError(f"refusing to publish it: video/audio differ by {offset:.2f}s")
    return found


def read_bytes(path):
    try:
        return folder_file.read_bytes(path)
    except OSError:
        return None


def publish(temp, output):
    os.chmod(temp, 0o644 & ~_umask())
    os.replace(temp, output)


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def output_folder(output):
    folder = os.path.dirname(os.path.abspath(output))
    if not os.path.isdir(folder):
        raise StepError(f"The folder for the output does not exist: {folder}")
    return folder


# --- the step ---------------------------------------------------------------------------------

def encoder_arguments(args, copy_video=False):
    if args.master:
        return ["-c:v", "prores", "-profile:v", "3", "-pix_fmt", "yuv422p10le",
                "-c:a", "pcm_s24le", "-ar", str(AUDIO_RATE), "-f", "mov"]
    video = ["-c:v", "copy"] if copy_video else picture_encoder(args)
    return video + [*AAC, "-ar", str(AUDIO_RATE), *DELIVERY_CONTAINER]


def picture_encoder(args):
    return ["-c:v", "libx264", "-preset", "veryfast", "-crf", str(args.crf), "-pix_fmt", "yuv420p"]


def can_copy_picture(args, source, whole):
    """A cut that keeps the whole recording needs no new picture when the source's is fit to deliver."""
    video = source["video"]
    return (whole and not args.master and video is not None and video["codec"] == "h264"
            and video["pix_fmt"] == "yuv420p")


def loudness_target(args, document):
    """(integrated LUFS, peak ceiling dBFS) the delivery file must reach, or None for the master."""
    if args.master:
        return None
    if args.loudness_profile:
        return LOUDNESS[args.loudness_profile]
    target = (document.get("render") or {}).get("loudnorm_lufs", -14.0)
    return float(target), DEFAULT_PEAK_DB


def gain_filter(gain_db, peak_db):
    """The gain, then a limiter held TRUE_PEAK_MARGIN_DB under the ceiling: it limits samples,
    and the peaks between samples and the encoder's own overshoot come on top."""
    limit = peak_db - TRUE_PEAK_MARGIN_DB
    return f"volume={gain_db:.2f}dB,alimiter=limit={10 ** (limit / 20):.4f}:level=disabled"


def sound_chain(selected, gain, target, tail, length):
    """The filters after ``selected``: the gain through the limiter (none without a gain), and where
    the sound ends before the picture, silence up to ``length``."""
    chain = selected + ("," + gain_filter(gain, target[1]) if gain is not None else "")
    if tail > 0.0:
        # The limiter may hand back a little more than it took; the padded sound ends with the
        # picture.
        chain += f",apad=pad_dur={tail:.6f},atrim=end={length:.6f}"
    return chain


_INTEGRATED = re.compile(r"^\s*I:\s*(-?[0-9.]+|-?inf|nan)\s+LUFS")
_PEAK = re.compile(r"^\s*Peak:\s*(-?[0-9.]+|-?inf|nan)\s+dBFS")


def measure_loudness(step, args, duration_s=None, on_pct=None, with_peak=False):
    """The integrated loudness of the sound ffmpeg makes with ``args``, which route it through
    an "ebur128" filter into a null output; None for silence. With ``with_peak`` (the filter set
    to measure the true peak), (loudness, true peak dBFS)."""
    found = []

    def on_line(line):
        # ffmpeg may set a graph up twice; the summary of the one that ran comes last.
        if "Summary:" in line:
            found.append([None, None])
        elif found:
            match = _INTEGRATED.match(line) or _PEAK.match(line)
            if match:
                found[-1][0 if "LUFS" in line else 1] = float(match.group(1))

    media.run_ffmpeg(step, args + ["-f", "null", "-"], duration_s=duration_s, on_pct=on_pct,
                     on_stderr_line=on_line, what="Measuring the loudness")
    value, peak = found[-1] if found else (None, None)
    if value is None or not math.isfinite(value) or value <= SILENT_LUFS:
        value = None
    return (value, peak) if with_peak else value


def loudness_gain(step, measure, target, on_pct=None):
    """The gain (dB) that brings a sound to ``target`` = (LUFS, peak dBFS) through the limiter.

    ``measure(extra_filter)`` returns the integrated loudness and true peak of the sound followed
    by ``extra_filter`` (None: the sound as it is). When the gain leaves the peaks under the
    limiter, that one measurement is all; otherwise the limiter takes a little off peaky speech,
    so the gain is measured once more through it and corrected by what it took. None when the
    sound is silent."""
    lufs, peak = target
    step.progress(msg="loudnorm pass 1 (measuring)", force=True)
    before, true_peak = measure(None, on_pct=(lambda f: on_pct(f / 2)) if on_pct else None)
    if before is None:
        return None
    gain = lufs - before
    if true_peak is not None and true_peak + gain <= peak - TRUE_PEAK_MARGIN_DB:
        return gain
    step.progress(msg="verifying loudness", force=True)
    after, _ = measure(gain_filter(gain, peak), on_pct=(lambda f: on_pct(0.5 + f / 2)) if on_pct else None)
    if after is not None and abs(lufs - after) > LOUDNESS_SLACK_LU:
        gain += lufs - after
    return gain


class KeptSound:
    """The kept sound of a delivery render, decoded from the source once.

    One pass selects the kept stretches, measures their integrated loudness and sample peak as
    delivered, and writes them at AUDIO_RATE as 32-bit float samples into the work folder (one
    channel for a mono source, else two; 11.5 MB a minute each): the encode, and any
    correction of the gain, read them from there instead of decoding and selecting the source's
    sound again."""

    def __init__(self, work, source):
        self.path = os.path.join(work, "kept.f32")
        self.work = work
        self.channels = 1 if source["audio"].get("channels") == 1 else 2

    def input_arguments(self):
        return ["-f", "f32le", "-ar", str(AUDIO_RATE), "-ac", str(self.channels), "-i", self.path]

    def gain(self, step, source_path, selection, target, duration_s, on_pct=None):
        """The gain (dB) that brings the kept sound to ``target`` = (LUFS, peak dBFS) through the
        limiter; None when the sound is silent.

        Where the gain leaves every sample under the limiter, the one measurement is all;
        otherwise the limiter takes a little off peaky speech, and the written sound is measured
        once more through it, so that the encode lands on the stated loudness the first time."""
        lufs, ceiling = target
        layout = "mono" if self.channels == 1 else "stereo"
        # The selection hands on millisecond frames; what follows takes them a tenth of a second
        # at a time, which costs it far less.
        graph = (f"[0:a:0]{selection},aresample={AUDIO_RATE},asetnsamples=n={AUDIO_RATE // 10}:p=0,"
                 f"aformat=sample_fmts=flt:channel_layouts={layout},asplit=2[kept][measured];"
                 f"[measured]{DELIVERED_LAYOUT},ebur128=peak=sample[out]")
        step.progress(msg="measuring loudness", force=True)
        before, peak = measure_loudness(
            step, ["-i", source_path, "-filter_complex_script", write_filter_script(self.work, "measure.filter", graph),
                   "-map", "[kept]", "-c:a", "pcm_f32le", "-f", "f32le", "-y", self.path, "-map", "[out]"],
            duration_s=duration_s, on_pct=(lambda f: on_pct(0.8 * f)) if on_pct else None, with_peak=True)
        if before is None:
            return None
        gain = lufs - before
        if peak is not None and peak + gain <= ceiling - TRUE_PEAK_MARGIN_DB:
            return gain
        # More gain makes the limiter take more, never less: a correction lands between the
        # measured miss and the stated loudness, on speech far nearer the latter. One of up to
        # TRUSTED_CORRECTION_LU is kept as it is (the delivered file is measured in any case);
        # after a larger one the sound is measured again.
        for attempt in range(MAX_LIMITED_MEASUREMENTS):
            after = measure_loudness(
                step, self.input_arguments() + ["-af", f"{DELIVERED_LAYOUT},{gain_filter(gain, ceiling)},ebur128"],
                duration_s=duration_s,
                on_pct=(lambda f: on_pct(0.8 + 0.2 * (attempt + f) / MAX_LIMITED_MEASUREMENTS)) if on_pct else None)
            if after is None or abs(lufs - after) <= LOUDNESS_SLACK_LU:
                break
            gain += lufs - after
            if abs(lufs - after) <= TRUSTED_CORRECTION_LU:
                break
        return gain


def delivered_loudness(step, path, duration_s):
    """The integrated loudness (None for silence) and true peak (dBFS) of a file's sound as
    delivered."""
    return measure_loudness(step, ["-i", path, "-map", "0:a:0", "-vn", "-af", "ebur128=peak=true"],
                            duration_s=duration_s, with_peak=True)


def render(step, args):
    edl_path = os.path.abspath(args.edl)
    output = os.path.abspath(args.output)
    folder = output_folder(output)
    if args.crf is not None and not 0 <= args.crf <= 51:
        raise StepError(f"--crf must lie between 0 and 51, got {args.crf}")
    original, document = approve.read_cut(edl_path)
    source_path = approve.resolve_source(document, edl_path, args.source)
    if source_path is None or not os.path.isfile(source_path):
        raise StepError("The source video was not found" + (f": {source_path}" if source_path else "") + ".")
    check = approve.require_approval(document, edl_path, source_path) if args.require_approval else None
    step.start(msg="rendering the master" if args.master else "rendering")
    step.start_heartbeat()
    source = streams(step, source_path)
    if source["video"] is None and source["audio"] is None:
        raise StepError(f"{os.path.basename(source_path)} holds neither picture nor sound.")
    duration = source["duration"] or float(document["source"]["duration_s"])
    spans = kept_spans(document, duration)
    if not spans:
        raise StepError("The cut keeps nothing, so there is nothing to render.")
    fps = (source["video"] or {}).get("fps")
    spans = on_frame_grid(spans, fps)
    expected = sum(b - a for a, b in spans)
    whole = len(spans) == 1 and spans[0][0] <= 1e-6 and spans[0][1] >= duration - 1e-3
    if whole:
        expected = duration

    work = step.temp_dir("." + os.path.basename(output) + ".", dir=folder)
    temp = os.path.join(work, os.path.basename(output))
    video, audio = selection_filters(spans, source, whole)
    copy_video = can_copy_picture(args, source, whole)
    if copy_video:
        video = None
    target = loudness_target(args, document) if audio is not None else None
    if video is not None and target is not None:
        _render_apart(step, source_path, source, spans, video, audio, target, work, temp, expected,
                      picture_encoder(args))
    else:
        _render_at_once(step, args, source_path, source, spans, video, audio, target, copy_video, work, temp,
                        expected)
    if check is not None:
        check.verdict(step)
    if read_bytes(edl_path) != original:
        raise StepError(f"The cut {os.path.basename(edl_path)} changed after it was read; the render was discarded.")
    publish(temp, output)
    step.remove_temp_dir(work)
    # This engine places no b-roll; a planned insert is reported as left out, never as shown.
    inserts = (document.get("broll") or {}).get("inserts") or []
    counts = {"broll_applied": 0, "broll_dropped": len(inserts)} if inserts and not args.master else {}
    step.done(output=output, msg=f"done -> {output}", projected_s=round(expected, 3), **counts)


def _render_apart(step, source_path, source, spans, video, selection, target, work, temp, expected, encoder):
    """A delivery render whose picture is encoded anew: the picture is encoded while the kept sound
    is measured, brought to the stated loudness and encoded, and the two files are then put
    together. The sound's passes each keep one processor busy; beside the picture's encode they
    leave none idle."""
    picture_path = os.path.join(work, "picture.mp4")
    sound_path = os.path.join(work, "sound.m4a")
    step.progress(pct=1, msg=f"rendering {len(spans)} kept stretches, {expected:.1f} s")
    picture = media.BackgroundFfmpeg(
        step, ["-i", source_path, "-map", "0:v:0", "-filter_script:v", write_filter_script(work, "video.filter", video),
               "-an", "-sn", "-dn", "-map_metadata", "-1", *encoder, "-f", "mp4", "-y", picture_path],
        what="The render")
    try:
        kept = KeptSound(work, source)
        gain = kept.gain(step, source_path, selection, target, expected, on_pct=lambda f: step.progress(pct=1 + 9 * f))
        tail, length = missing_sound_tail(spans, source)

        def encode_sound(gain):
            chain = sound_chain(DELIVERED_LAYOUT, gain, target, tail, length)
            media.run_ffmpeg(step, [*kept.input_arguments(), "-map", "0:a:0",
                                    "-filter_script:a", write_filter_script(work, "audio.filter", chain),
                                    "-sn", "-dn", "-map_metadata", "-1", *AAC, "-ar", str(AUDIO_RATE),
                                    "-f", "mp4", "-y", sound_path],
                             duration_s=expected, what="The render's sound")

        # The line the application shows follows the stage at work, not the first one.
        step.progress(msg="encoding the sound", force=True)
        encode_sound(gain)
        if gain is not None:
            _reach_the_target(step, sound_path, work, expected, target, gain, encode_sound)
        step.progress(msg="encoding the picture", force=True)
        picture.finish(expected, on_pct=lambda f: step.progress(pct=10 + 84 * f))
    finally:
        picture.stop()
    step.progress(msg="putting the picture and the sound together", force=True)
    media.run_ffmpeg(step, ["-i", picture_path, "-i", sound_path, "-map", "0:v:0", "-map", "1:a:0", "-c", "copy",
                            "-map_metadata", "-1", *DELIVERY_CONTAINER, "-y", temp],
                     duration_s=expected, what="Putting the picture and the sound together")
    step.progress(pct=95, msg="checking the render")
    verify_output(step, temp, expected, source)


def _render_at_once(step, args, source_path, source, spans, video, audio, target, copy_video, work, temp, expected):
    """A render in one encode of picture and sound: the master, a picture copied as it is, or a
    file with no picture or no sound."""
    gain = kept = None
    if audio is not None:
        if target is not None:
            # Decoded once: the kept sound, measured as delivered, waits in the work folder for
            # the encode (and for a correction of its gain).
            kept = KeptSound(work, source)
            gain = kept.gain(step, source_path, audio, target, expected,
                             on_pct=lambda f: step.progress(pct=1 + 9 * f))
            # Loudness is measured on the sound as it is delivered: two channels count twice.
            selected = DELIVERED_LAYOUT
        else:
            selected = audio + f",aresample={AUDIO_RATE},{DELIVERED_LAYOUT}"
        tail, picture = missing_sound_tail(spans, source)

        def sound(gain):
            return sound_chain(selected, gain, target, tail, picture)

        audio = sound(gain)
    ffmpeg_args = ["-i", source_path] + (kept.input_arguments() if kept is not None else [])
    if copy_video:
        ffmpeg_args += ["-map", "0:v:0"]
    elif video is not None:
        ffmpeg_args += ["-map", "0:v:0", "-filter_script:v", write_filter_script(work, "video.filter", video)]
    if audio is not None:
        ffmpeg_args += ["-map", "1:a:0" if kept is not None else "0:a:0",
                        "-filter_script:a", write_filter_script(work, "audio.filter", audio)]
    ffmpeg_args += ["-sn", "-dn", "-map_metadata", "-1"] + encoder_arguments(args, copy_video) + ["-y", temp]
    step.progress(pct=10, msg=f"rendering {len(spans)} kept stretches, {expected:.1f} s")
    media.run_ffmpeg(step, ffmpeg_args, duration_s=expected, on_pct=lambda f: step.progress(pct=10 + 84 * f),
                     what="The render")
    step.progress(pct=95, msg="checking the render")
    verify_output(step, temp, expected, source, check_sync=not args.master)
    if kept is not None and gain is not None:
        def resound(gain):
            again = os.path.join(work, "sound." + os.path.basename(temp))
            media.run_ffmpeg(step, ["-i", temp, *kept.input_arguments(), "-map", "0:v:0?", "-map", "1:a:0",
                                    "-filter_script:a", write_filter_script(work, "sound.filter", sound(gain)),
                                    "-sn", "-dn", "-map_metadata", "-1", *encoder_arguments(args, copy_video=True),
                                    "-y", again],
                             duration_s=expected, what="Making the sound again")
            os.replace(again, temp)

        _reach_the_target(step, temp, work, expected, target, gain, resound)


def _reach_the_target(step, path, work, expected, target, gain, resound):
    """Measures the encoded sound. Where the limiter took the loudness further off the stated one
    than the tolerance, the sound is made again from the source with the gain corrected by the miss
    (``resound(gain)``; the picture is copied); where the encoder pushed the true peak over the
    ceiling, the sound alone is encoded again that much softer."""
    lufs, ceiling = target
    mended = False
    for _ in range(3):
        found, peak = delivered_loudness(step, path, expected)
        if not mended and found is not None and abs(lufs - found) > LOUDNESS_TOLERANCE_LU:
            mended = True
            step.progress(msg=f"loudness {found:.1f} LUFS for {lufs:.1f}: making the sound again", force=True)
            gain += lufs - found
            resound(gain)
            continue
        if peak is None or peak <= ceiling:
            return
        step.progress(msg=f"true peak {peak:.1f} dBFS over {ceiling:.1f}: lowering the sound", force=True)
        again = os.path.join(work, "ceiling." + os.path.basename(path))
        media.run_ffmpeg(step, ["-i", path, "-map", "0:v:0?", "-map", "0:a:0", "-c:v", "copy", "-af",
                                f"volume={ceiling - peak - 0.1:.2f}dB", *AAC, "-ar",
                                str(AUDIO_RATE), "-movflags", "+faststart", "-f", "mp4", "-y", again],
                         duration_s=expected, what="Lowering the sound")
        os.replace(again, path)


def main(step, argv):
    parser = ArgumentParser(prog="helpers.render", step=step, description=__doc__.splitlines()[0])
    parser.add_argument("edl", help="the cut")
    parser.add_argument("-o", "--output", required=True, help="the video to write")
    parser.add_argument("--require-approval", action="store_true", help="refuse a cut without a valid approval")
    parser.add_argument("--crf", type=int, default=18, help="H.264 quality (lower is better)")
    parser.add_argument("--loudness-profile", choices=tuple(LOUDNESS), help="the loudness target")
    parser.add_argument("--master", action="store_true", help="a ProRes master instead of the delivery MP4")
    parser.add_argument("--source", help="the source video (else the cut's own)")
    args = parser.parse_args(argv)
    try:
        render(step, args)
    except StepError as error:
        # The application also reads refusals from the standard-error tail.
        sys.stderr.write(f"render: {error}\n")
        raise


if __name__ == "__main__":
    main_entry(STEP, main)
