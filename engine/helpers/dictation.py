"""Transcribes a short dictation recording.

    python3 -m helpers.dictation WAV [--model NAME]

WAV is a 16 kHz, mono, 16-bit PCM recording. The step ends with a done line whose "text" holds
what was said (empty when nothing was recognised). The only model is pocketsphinx's US English
model; another name is refused.
"""

import wave

from . import speech
from .step import ArgumentParser, StepError, main_entry

STEP = "dictation"
RATE = 16000


def read_recording(path):
    try:
        with wave.open(path, "rb") as recording:
            if (recording.getframerate(), recording.getnchannels(), recording.getsampwidth()) != (RATE, 1, 2):
                raise StepError(f"The recording {path} is not 16 kHz mono 16-bit PCM.")
            return recording.readframes(recording.getnframes())
    except (OSError, EOFError, wave.Error) as error:
        raise StepError(f"The recording {path} could not be read: {error}") from error


def transcribe(raw):
    # The decoder hears words in pure silence; a recording without a voice gives no text.
    if max(speech.frame_energies(raw), default=0) < speech.speech_threshold([]):
        return ""
    decoder = speech.load_decoder()
    decoder.start_utt()
    decoder.process_raw(raw, False, True)
    decoder.end_utt()
    hypothesis = decoder.hyp()
    return hypothesis.hypstr.strip() if hypothesis is not None else ""


def main(step, argv):
    parser = ArgumentParser(prog="helpers.dictation", step=step, description=__doc__.splitlines()[0])
    parser.add_argument("wav", help="the 16 kHz mono 16-bit recording")
    parser.add_argument("--model", help="the speech model (only " + speech.MODEL_NAME + ")")
    args = parser.parse_args(argv)
    if args.model and args.model != speech.MODEL_NAME:
        raise StepError(f"Unknown speech model {args.model!r}; the dictation step knows {speech.MODEL_NAME}.")
    step.start(msg="transcribing dictation")
    raw = read_recording(args.wav)
    if not speech.library_available():
        raise StepError("The speech recognition library (pocketsphinx) is not installed.")
    step.done(text=transcribe(raw), msg="dictation transcribed")


if __name__ == "__main__":
    main_entry(STEP, main)
