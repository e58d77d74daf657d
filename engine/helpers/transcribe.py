"""Transcribes the speech of a recording into timed words.

    python3 -m helpers.transcribe SOURCE -o TRANSCRIPT [--model M] [--language L]

Writes TRANSCRIPT (for instance <edit>/transcript.json): "source" (the recording's path),
"source_info" (its duration, frame rate, sample rate and audio stream), "language", "model",
"duration_s", "text", "segments" (the decoded utterances) and "words", one record
{"word", "start", "end", "confidence"} per recognised word in spoken order ("confidence" is
the recogniser's posterior probability of the word; for a filler found by listening again, how
sure that was, see fillers.py, and "heard_as" the word first heard in its place).

The audio is decoded once into the edit folder's analysis cache, where the later steps read
it; the voiced stretches are shared out among one decoder process per core this process may
run on, and every word time is mapped back onto the recording.
"""

import json
import os
import subprocess
import sys
import threading
from collections import deque

from . import edl, media, source_cache, speech
from .step import ArgumentParser, StepError, main_entry

STEP = "transcribe"
ENGLISH = {"en", "en-us", "en_us", "english", "auto"}


class _Worker(threading.Thread):
    """Feeds one decoder process its list of utterances, one at a time."""

    def __init__(self, proc, pending, lock, on_start, on_result):
        super().__init__(name="decoder-feed", daemon=True)
        self.proc = proc
        self.pending = pending
        self.lock = lock
        self.on_start = on_start
        self.on_result = on_result
        self.error = None
        self.stderr_tail = deque(maxlen=20)
        self.drain = threading.Thread(target=self._drain, name="decoder-stderr", daemon=True)
        self.drain.start()

    def _drain(self):
        for raw in self.proc.stderr:
            self.stderr_tail.append(raw.decode("utf-8", "replace").rstrip())

    def _reply(self):
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError(self._last_words())
        return json.loads(line)

    def _last_words(self):
        self.proc.wait()
        self.drain.join(1.0)
        lines = [l for l in self.stderr_tail if l.strip()]
        return lines[-1] if lines else f"the decoder ended with status {self.proc.returncode}"

    def run(self):
        try:
            self._reply()  # the model is loaded
            while True:
                with self.lock:
                    if not self.pending:
                        break
                    unit = self.pending.popleft()
                    self.on_start()
                request = " ".join(f"{first} {last}" for first, last in unit)
                self.proc.stdin.write(f"{request}\n".encode("ascii"))
                self.proc.stdin.flush()
                reply = self._reply()
                self.on_result(unit, reply["words"])
            self.proc.stdin.close()
        except Exception as error:  # handed to the main thread
            self.error = error


def _frames(unit):
    return sum(last - first for first, last in unit)


def cores():
    """The cores this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def decoder_count(units):
    """One decoder per core this process may run on, and no more than there is work for."""
    return max(1, min(cores(), len(units)))


def share_out(units, count):
    """The units of each decoder, in time order, with about as much speech for each.

    A decoder's normalisation carries from one utterance to the next, so a fixed share (rather
    than whichever decoder is free) makes the transcript the same on every run.
    """
    shares = [[] for _ in range(count)]
    loads = [0] * count
    # Longest first onto the least loaded decoder, so that none is left with a long one at the end.
    for unit in sorted(units, key=lambda u: (-_frames(u), u[0][0])):
        lightest = min(range(count), key=lambda k: (loads[k], k))
        shares[lightest].append(unit)
        loads[lightest] += _frames(unit)
    return [sorted(share, key=lambda u: u[0][0]) for share in shares if share]


def start_decoders(step, count, listen=True):
    """Starts ``count`` decoder processes, which load the model while the samples are decoded.
    With ``listen`` each also listens to its utterances again for fillers (see fillers.py)."""
    helpers_parent = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    return [step.popen([sys.executable, "-m", "helpers.speech_worker"] + (["--listen"] if listen else []),
                       cwd=helpers_parent, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            for _ in range(count)]


def recognise(step, audio_path, units, on_progress, listen=True, decoders=None):
    """The words of every unit, decoded in parallel by the started ``decoders`` (else by as
    many as there are cores); each unit's words in time order."""
    if decoders is None:
        decoders = start_decoders(step, decoder_count(units) if units else 0, listen)
    shares = share_out(units, max(1, min(len(decoders), len(units)))) if units else []
    lock = threading.Lock()
    results = {}
    total = max(1, sum(_frames(u) for u in units))
    done = [0]
    started = [0]

    def on_start():  # called with the lock held
        started[0] += 1
        on_progress(done[0] / total, f"unit {started[0]}/{len(units)}")

    def on_result(unit, words):
        with lock:
            results[unit[0][0]] = words
            done[0] += _frames(unit)
            on_progress(done[0] / total, None)

    workers = []
    for index, proc in enumerate(decoders):
        try:
            if index < len(shares):
                proc.stdin.write((json.dumps(audio_path) + "\n").encode("utf-8"))
                proc.stdin.flush()
                workers.append(_Worker(proc, deque(shares[index]), lock, on_start, on_result))
            else:
                # More decoders than work: this one ends without any.
                proc.stdin.close()
        except OSError:
            workers.append(_Worker(proc, deque(shares[index]), lock, on_start, on_result))
    for worker in workers:
        worker.start()
    for worker in workers:
        step.wait_for(worker)
    for proc in decoders:
        step.reap(proc)
    failed = next((w.error for w in workers if w.error is not None), None)
    if failed is not None:
        raise StepError(f"The speech could not be recognised: {failed}")
    return [results.get(unit[0][0], []) for unit in units]


def transcribe(step, args):
    source = os.path.abspath(args.source)
    output = os.path.abspath(args.output)
    edit_dir = os.path.dirname(output)
    if not os.path.isdir(edit_dir):
        raise StepError(f"The folder for the transcript does not exist: {edit_dir}")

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

    # The decoders load the model while the recording is probed and its audio extracted.
    decoders = start_decoders(step, cores())
    info = media.probe(step, source)
    media.require_audio(info, source)
    duration = info["duration_s"]
    step.progress(pct=1, msg="selected audio stream")
    step.progress(pct=2, msg="extracting audio track")
    audio_path, keep_audio = source_cache.decode_audio(step, edit_dir, source, info,
                                                       on_pct=lambda f: step.progress(pct=2 + 8 * f))

    step.progress(pct=10, msg="loading model", model_cached=True)
    energies = [e for chunk in source_cache.chunks(audio_path) for e in speech.frame_energies(chunk)]
    units = speech.voiced_units(energies)
    step.progress(pct=12, msg=f"{len(units)} utterances", force=True)
    # Fillers are what the language model hears least: each decoder listens again to the
    # stretches of its utterances where one may hide.
    found = recognise(step, audio_path, units, decoders=decoders,
                      on_progress=lambda f, msg: step.progress(pct=12 + 82 * f, msg=msg, force=msg is not None))

    words = []
    segments = []
    for unit_words in found:
        if unit_words:
            segments.append({"start": unit_words[0]["start"], "end": unit_words[-1]["end"],
                             "text": " ".join(w["word"] for w in unit_words),
                             "word_idx_range": [len(words), len(words) + len(unit_words) - 1]})
            words.extend(unit_words)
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
    # The steps after this one read the same samples from the edit folder.
    keep_audio()
    source_cache.remember_probe(edit_dir, source, info)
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
