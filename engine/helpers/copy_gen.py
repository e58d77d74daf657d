"""Prints the prompt from which an assistant writes a video's YouTube copy.

    python3 -m helpers.copy_gen --transcript T --edl EDL [--series S] --dump-prompt [--episode N]
        [--output-language L]

The prompt holds what the viewer will hear: the words of the kept stretches of the cut, none that
touches a removed or redacted passage, on the cut's own timeline, with the series, the episode
and the earlier episodes of the manifest. The prompt alone is printed on standard output, also
under LUMVARDE_PROGRESS=1, for the application to hand to the assistant of the user's choice.
"""

import hashlib
import os
import sys

from . import approve, export_captions, folder_file, series, transcript
from .step import ArgumentParser, StepError, main_entry

STEP = "copy_gen"
MAX_PROMPT_WORDS = 12000
LANGUAGES = {"de": "German", "en": "English", "fr": "French", "es": "Spanish", "it": "Italian",
             "nl": "Dutch", "pt": "Portuguese", "pl": "Polish"}


class Cut:
    """A cut as read once: its bytes' digest, its words on its timeline and its length."""

    def __init__(self, edl_path, transcript_path):
        self.path = edl_path
        data, self.document = approve.read_cut(edl_path)
        self.sha256 = hashlib.sha256(data).hexdigest()
        stretches = export_captions.timeline(self.document)
        self.length = sum(end - start for start, end, _ in stretches)
        path = export_captions.resolve_transcript(self.document, edl_path, transcript_path)
        words = transcript.load(path)["words"]
        refuse_other_transcript(self.document, words, path)
        self.placed = export_captions.placed_words(self.document, words)

    def text(self):
        return " ".join(word for word, *_ in self.placed)

    def still_current(self):
        """Whether the cut file still holds the bytes that were read."""
        try:
            return hashlib.sha256(folder_file.read_bytes(self.path)).hexdigest() == self.sha256
        except OSError:
            return False


def refuse_other_transcript(document, words, path):
    """A cut whose kept stretches name words the transcript does not have was made from another
    transcript: its texts would be written from the wrong words, or from none."""
    named = [segment["word_idx_range"][1] for segment in document.get("segments") or []
             if segment.get("keep") and segment.get("word_idx_range")]
    if named and max(named) >= len(words):
        raise StepError(f"The cut names word {max(named)}, but the transcript {os.path.basename(path)} has "
                        f"{len(words)} words: the cut was made from another transcript.",
                        code="copy_edl_mismatch")


def language_name(code):
    code = (code or "").strip()
    return LANGUAGES.get(code.split("-")[0].lower(), code) if code else None


def prompt(cut, manifest, episode, output_language):
    words = cut.text().split()
    shortened = len(words) > MAX_PROMPT_WORDS
    spoken = " ".join(words[:MAX_PROMPT_WORDS]) + (" …" if shortened else "")
    minutes = cut.length / 60.0
    parts = [f"Write the YouTube title, description and tags for a video of {minutes:.1f} minutes."]
    language = language_name(output_language)
    if language:
        parts.append(f"Write them in {language}.")
    if manifest.channel:
        parts.append(f"The channel is \"{manifest.channel}\".")
    if manifest.name_locked:
        parts.append(f"The series is called \"{manifest.name_locked}\"; keep that name exactly as written.")
    if episode:
        parts.append(f"This is episode {episode} of the series.")
        earlier = manifest.earlier_episodes(episode)
        if earlier:
            lines = []
            for entry in earlier:
                title = entry.get("final_title") if isinstance(entry.get("final_title"), str) else ""
                thread = entry.get("narrative_thread")
                today = thread.get("today") if isinstance(thread, dict) and isinstance(thread.get("today"), str) else ""
                lines.append(f"- Episode {entry['nr']}: {title}" + (f" ({today})" if today else ""))
            parts.append("Earlier episodes:\n" + "\n".join(lines))
    parts.append("The title has at most 100 characters and makes a viewer want to watch without promising "
                 "what the video does not hold. The description summarises the video in a few short "
                 "paragraphs; leave out chapter times, they are added separately. Give 8 to 18 tags.")
    parts.append("Answer with a JSON object with exactly the keys \"title\", \"description\" and \"tags\" "
                 "(a list of texts).")
    parts.append("What is said in the video" + (" (shortened)" if shortened else "") + ":\n" + spoken)
    return "\n\n".join(parts)


def dump(step, args):
    cut = Cut(args.edl, args.transcript)
    manifest = series.load(step, args.series) if args.series else series.Series()
    text = prompt(cut, manifest, args.episode, args.output_language)
    if not cut.text():
        raise StepError("The cut keeps no spoken words, so there is nothing to write the texts from.")
    # The whole output is the prompt: the application takes every line as it is.
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


class _QuietStep:
    """Notices of the dump go to standard error: standard output holds the prompt alone."""

    def __init__(self, step):
        self._step = step

    def notice(self, error, code=None, params=None):
        sys.stderr.write(f"{STEP}: {error}\n")


def main(step, argv):
    parser = ArgumentParser(prog="helpers.copy_gen", step=step, description=__doc__.splitlines()[0])
    parser.add_argument("--transcript", required=True, help="the transcript of the cut")
    parser.add_argument("--edl", required=True, help="the cut")
    parser.add_argument("--series", help="the series manifest, series.json")
    parser.add_argument("--dump-prompt", action="store_true", required=True, help="print the prompt only")
    parser.add_argument("--episode", type=int, help="the episode number")
    parser.add_argument("--output-language", help="the language of the copy")
    args = parser.parse_args(argv)
    if args.episode is not None and args.episode < 1:
        raise StepError("The episode number must be 1 or more.")
    dump(_QuietStep(step), args)


if __name__ == "__main__":
    main_entry(STEP, main)
