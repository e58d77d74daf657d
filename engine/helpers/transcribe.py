"""Transcribes the speech of a recording into timed words.

    python3 -m helpers.transcribe SOURCE -o TRANSCRIPT [--model M] [--language L]

Writes TRANSCRIPT (for instance <edit>/transcript.json): "source" (the recording's path),
"source_info" (its duration, frame rate, sample rate and audio stream), "language", "model",
"duration_s", "text", "segments" (the decoded utterances) and "words", one record
{"word", "start", "end", "confidence"} per recognised word in spoken order.
"""

import os
import threading

from . import edl, media, speech
from .step import ArgumentParser, StepError, main_entry

STEP = "transcribe"
ENGLISH = {"en", "en-us", "en_us", "english", "auto"}


def _in_worker(step, function, *args):
    """Runs a long call of the decoder on a thread; the main thread stays free for signals."""
    result = {}

    def work():
        try:
            result["value"] = function(*args)
        except BaseException as error:  # handed back to the main thread
            result["error"] = error

    thread = threading.Thread(target=work, name="decoder", daemon=True)
    thread.start()
    step.wait_for(thread)
    if "error" in result:
        raise result["error"]
    return result["value"]


def transcribe(step, args):
    source = os.path.abspath(args.source)
    output = os.path.abspath(args.output)
    if not os.path.isdir(os.path.dirname(output)):
        raise StepError(f"The folder for the transcript does not exist: {os.path.dirname(output)}")

    step.start(msg="resolving audio track")
    step.start_heartbeat()
    if args.language and args.language.lower() not in ENGLISH:
        step.notice(f"Only English speech can be transcribed here; '{args.language}' was not used.")
    if args.model and args.model != speech.MODEL_NAME:
        step.notice(f"The speech model '{args.model}' is not available; {speech.MODEL_NAME} was used.")
    if not speech.library_available():
        raise StepError("The speech recognition library (pocketsphinx) is not installed.")
    missing = speech.missing_model_files()
    if missing:
        raise StepError("The speech model is not installed (missing " + ", ".join(missing) + ").")

    info = media.probe(step, source)
    media.require_audio(info, source)
    duration = info["duration_s"]
    step.progress(pct=1, msg="selected audio stream")

    work = step.temp_dir("lumvarde-transcribe-")
    raw_path = os.path.join(work, "audio.s16")
    step.progress(pct=2, msg="extracting audio track")
    media.run_ffmpeg(step, ["-i", source, "-map", f"0:{info['audio_stream_idx']}", "-vn", "-sn",
                            "-ac", "1", "-ar", str(speech.RATE), "-f", "s16le", "-y", raw_path],
                     duration_s=duration, on_pct=lambda f: step.progress(pct=2 + 8 * f),
                     what="Extracting the audio track")

    step.progress(pct=10, msg="loading model", model_cached=True)
    decoder = _in_worker(step, speech.load_decoder)

    with open(raw_path, "rb") as f:
        raw = f.read()
    step.remove_temp_dir(work)
    energies = speech.frame_energies(raw)
    units = speech.plan_utterances(energies)
    total_frames = max(1, len(energies))

    words = []
    segments = []
    for number, (first, last, has_speech) in enumerate(units, start=1):
        step.progress(pct=12 + 87 * first / total_frames, msg=f"unit {number}/{len(units)}", force=True)
        if not has_speech:
            continue
        offset = first / speech.FRAMES_PER_SECOND
        chunk = raw[first * speech.FRAME_BYTES:last * speech.FRAME_BYTES]
        found = _in_worker(step, speech.decode, decoder, chunk, offset)
        if found:
            segments.append({"start": found[0]["start"], "end": found[-1]["end"],
                             "text": " ".join(w["word"] for w in found),
                             "word_idx_range": [len(words), len(words) + len(found) - 1]})
            words.extend(found)
    step.progress(pct=99, msg="transcribed")

    document = {
        "version": 1,
        "source": source,
        "source_info": {key: info[key] for key in
                        ("duration_s", "fps", "sample_rate", "audio_stream_idx", "size_bytes", "mtime_ns")},
        "language": "en",
        "model": speech.MODEL_NAME,
        "duration_s": round(duration, 3),
        "text": " ".join(w["word"] for w in words),
        "segments": segments,
        "words": words,
    }
    edl.write_json_atomically(output, document)
    step.done(output=output, msg=f"done -> {output}")


def main(step, argv):
    parser = ArgumentParser(prog="helpers.transcribe", step=step, description=__doc__.splitlines()[0])
    parser.add_argument("source", help="the recording (video or audio)")
    parser.add_argument("-o", "--output", required=True, help="the transcript to write")
    parser.add_argument("--model", help="the speech model to use")
    parser.add_argument("--language", help="the spoken language")
    transcribe(step, parser.parse_args(argv))


if __name__ == "__main__":
    main_entry(STEP, main)
