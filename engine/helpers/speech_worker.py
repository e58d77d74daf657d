"""One speech decoder of a transcription: decodes the utterances it is handed, one at a time.

    python3 -m helpers.speech_worker [--listen]

The worker loads the model and says {"ready": true} on standard output; it may be started
before the recording's samples are decoded. Its first input line is the path of the samples
(16 kHz mono 16-bit) as a JSON string; then it reads lines "FIRST LAST [FIRST LAST …]" (ranges
of 10 ms frames, LAST excluded, joined into one utterance) and answers each with one line
{"first": FIRST, "words": [...]}, the words timed on the recording's own time line. With
--listen each utterance's words are listened to again for fillers (see fillers.py) before the
answer, so that the listening shares the cores with the decoding. It ends when its input ends. Transcription starts one
worker per core; the step that starts it also stops it (see step.py).
"""

import json
import sys

from . import heap, speech


def serve(requests, replies, listen=False):
    decoder = speech.load_decoder()
    listener = None
    replies.write(json.dumps({"ready": True}) + "\n")
    replies.flush()
    first = requests.readline()
    if not first.strip():
        return
    audio_path = json.loads(first)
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
    if sys.argv[1:] not in ([], ["--listen"]):
        sys.stderr.write("usage: python3 -m helpers.speech_worker [--listen]\n")
        return 2
    heap.reuse_freed_memory()
    try:
        serve(sys.stdin, sys.stdout, listen=sys.argv[1:] == ["--listen"])
    except BrokenPipeError:
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
