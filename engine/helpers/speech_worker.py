"""One speech decoder of a transcription: decodes the utterances it is handed, one at a time.

    python3 -m helpers.speech_worker AUDIO [--listen]

AUDIO holds 16 kHz mono 16-bit samples. The worker loads the model, says {"ready": true} on
standard output, then reads lines "FIRST LAST [FIRST LAST …]" (ranges of 10 ms frames, LAST
excluded, joined into one utterance) from standard input and answers each with one line
{"first": FIRST, "words": [...]}, the words timed on the recording's own time line. With
--listen each utterance's words are listened to again for fillers (see fillers.py) before the
answer, so that the listening shares the cores with the decoding. It ends when its input ends. Transcription starts one
worker per core; the step that starts it also stops it (see step.py).
"""

import json
import sys

from . import speech


def serve(audio_path, requests, replies, listen=False):
    decoder = speech.load_decoder()
    listener = None
    replies.write(json.dumps({"ready": True}) + "\n")
    replies.flush()
    with open(audio_path, "rb") as audio:
        for line in requests:
            numbers = [int(field) for field in line.split()]
            if not numbers or len(numbers) % 2:
                continue
            pieces = list(zip(numbers[0::2], numbers[1::2]))
            chunks = []
            for first, last in pieces:
                audio.seek(first * speech.FRAME_BYTES)
                chunks.append(audio.read((last - first) * speech.FRAME_BYTES))
            chunk = b"".join(chunks)
            words = speech.decode(decoder, chunk, 0.0, pieces) if chunk else []
            if listen:
                if listener is None:
                    from . import fillers, source_cache
                    energies = [e for part in source_cache.chunks(audio_path) for e in speech.frame_energies(part)]
                    listener = fillers.Listener(audio_path, energies)
                words = listener.listen(words, pieces)
            replies.write(json.dumps({"first": pieces[0][0], "words": words}) + "\n")
            replies.flush()


def main():
    if len(sys.argv) not in (2, 3) or sys.argv[2:] not in ([], ["--listen"]):
        sys.stderr.write("usage: python3 -m helpers.speech_worker AUDIO [--listen]\n")
        return 2
    try:
        serve(sys.argv[1], sys.stdin, sys.stdout, listen=sys.argv[2:] == ["--listen"])
    except BrokenPipeError:
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
