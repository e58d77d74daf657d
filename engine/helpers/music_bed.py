"""Lays a music bed under a video, ducked while someone speaks.

    python3 -m helpers.music_bed --in VIDEO --out OUT [--bed MUSIC | --mood focus|calm|energetic]
        [--bed-volume X]

A music file is looped under the whole video; without one a quiet chord bed of the mood is made.
The bed is scaled by X (0.25 unless given) and pressed down by the voice through a side-chain
compressor, then mixed under the voice, and the mix is brought to -14 LUFS integrated with its
peaks under -1 dBFS (measured, then measured again through the limiter; see render.py); the
picture is copied as it is. OUT is written
under a temporary name and renamed into place once its length and streams were checked.
"""

import math
import os

from . import folder_file, media, render
from .step import ArgumentParser, StepError, main_entry

STEP = "music_bed"
DEFAULT_VOLUME = 0.25
# Chords and their pulse (tremolo frequency, depth) per mood.
MOODS = {
    "focus": ((220.0, 261.63, 329.63, 440.0), 0.5, 0.3),
    "calm": ((196.0, 246.94, 293.66), 0.2, 0.4),
    "energetic": ((261.63, 329.63, 392.0, 523.25), 4.0, 0.6),
}
DUCKING = "sidechaincompress=threshold=0.02:ratio=12:attack=15:release=400"
TARGET = (-14.0, -1.0)


def generated_bed(mood):
    tones, pulse, depth = MOODS[mood]
    weight = 0.5 / len(tones)
    expression = "+".join(f"{weight:.4f}*sin(2*PI*{f}*t)" for f in tones)
    return f"aevalsrc='{expression}':s=48000,tremolo=f={pulse}:d={depth},lowpass=f=2500"


def mix_graph(volume, tail):
    """The filter graph mixing the bed (input 1) under the voice (input 0), ending in ``tail``."""
    return (f"[0:a]aformat=sample_rates=48000:channel_layouts=stereo,asplit=2[voice][key];"
            f"[1:a]aformat=sample_rates=48000:channel_layouts=stereo,volume={volume:g}[bed];"
            f"[bed][key]{DUCKING}[ducked];"
            f"[voice][ducked]amix=inputs=2:duration=first:normalize=0,{tail}[mixed]")


def mix_arguments(video, bed_input, volume, has_video, output, gain_db=None):
    """ffmpeg arguments mixing the bed (input 1) under the voice of ``video`` (input 0)."""
    tail = render.gain_filter(gain_db, TARGET[1]) if gain_db is not None else "alimiter=limit=0.95:level=disabled"
    args = ["-i", video] + bed_input + ["-filter_complex", mix_graph(volume, tail)]
    if has_video:
        args += ["-map", "0:v:0", "-c:v", "copy"]
    args += ["-map", "[mixed]", "-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-movflags", "+faststart",
             "-f", "mp4", "-y", output]
    return args


def bed_input(args):
    if args.bed:
        bed = os.path.abspath(args.bed)
        if not os.path.isfile(bed):
            raise StepError(f"The music file does not exist: {bed}")
        return ["-stream_loop", "-1", "-i", bed]
    mood = args.mood or "focus"
    if mood not in MOODS:
        raise StepError(f"There is no music for the mood {mood}; choose one of {', '.join(MOODS)}.")
    return ["-f", "lavfi", "-i", generated_bed(mood)]


def volume_of(value):
    volume = DEFAULT_VOLUME if value is None else value
    if not math.isfinite(volume) or not 0.0 <= volume <= 2.0:
        raise StepError(f"--bed-volume must lie between 0 and 2, got {value}")
    return volume


def mix(step, source, output, bed, volume, pct=(0.0, 100.0)):
    """Mixes and verifies into a temporary file beside ``output``; returns it, not yet published."""
    found = render.streams(step, source)
    if found["audio"] is None:
        raise StepError(f"{os.path.basename(source)} has no sound to lay music under.")
    duration = found["duration"] or 0.0
    work = step.temp_dir("." + os.path.basename(output) + ".", dir=render.output_folder(output))
    temp = os.path.join(work, os.path.basename(output))
    low, high = pct
    middle = low + (high - low) / 3

    def measure(extra, on_pct=None):
        graph = mix_graph(volume, (extra + "," if extra else "") + "ebur128=framelog=verbose:peak=true")
        return render.measure_loudness(step, ["-i", source] + bed + ["-filter_complex", graph, "-map", "[mixed]"],
                                       duration_s=duration, on_pct=on_pct, with_peak=True)

    step.progress(msg="music duck + loudnorm", force=True)
    gain = render.loudness_gain(step, measure, TARGET, on_pct=lambda f: step.progress(pct=low + (middle - low) * f))
    media.run_ffmpeg(step, mix_arguments(source, bed, volume, found["video"] is not None, temp, gain),
                     duration_s=duration, on_pct=lambda f: step.progress(pct=middle + (high - middle) * f),
                     what="Mixing the music")
    render.verify_output(step, temp, duration, found)
    return work, temp


def run(step, args):
    source = os.path.abspath(args.input)
    output = os.path.abspath(args.out)
    try:
        folder_file.check_regular(source)
    except FileNotFoundError:
        raise StepError(f"The video does not exist: {source}")
    if source == output:
        raise StepError("The music version must not replace its own input.")
    volume = volume_of(args.bed_volume)
    bed = bed_input(args)
    step.start(msg="mixing the music bed")
    step.start_heartbeat()
    work, temp = mix(step, source, output, bed, volume, pct=(0.0, 95.0))
    render.publish(temp, output)
    step.remove_temp_dir(work)
    step.done(output=output, msg=f"done -> {output}")


def main(step, argv):
    parser = ArgumentParser(prog="helpers.music_bed", step=step, description=__doc__.splitlines()[0])
    parser.add_argument("--in", dest="input", required=True, help="the video")
    parser.add_argument("--out", required=True, help="the video with music to write")
    parser.add_argument("--bed", help="a music file")
    parser.add_argument("--mood", help="the mood of a generated bed: focus, calm or energetic")
    parser.add_argument("--bed-volume", type=float, help="the bed's gain before ducking (0.25)")
    run(step, parser.parse_args(argv))


if __name__ == "__main__":
    main_entry(STEP, main)
