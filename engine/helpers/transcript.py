"""Transcripts (transcript.json, transcript.clean.json): reading them and finding their source.

A transcript is a JSON object whose "words" list holds one record per word, {"word", "start",
"end"} in seconds, in spoken order; a word's position in that list is its index, which the cut
refers to, so no step ever removes or reorders words. Cleaning only adds marks to words.
"""

import math
import os

from . import edl, folder_file
from .step import StepError

TRANSCRIPT_UNREADABLE = "transcript_unreadable"


def load(path):
    """Reads a transcript; a missing or malformed one is the coded refusal of the step."""
    try:
        document = edl.read_json(path)
    except FileNotFoundError:
        raise StepError(f"The transcript does not exist: {path}", code=TRANSCRIPT_UNREADABLE)
    except StepError:
        raise  # refused by the folder's reader: its own words name the file
    except (OSError, ValueError, UnicodeDecodeError) as error:
        raise StepError(f"The transcript could not be read: {path}: {error}", code=TRANSCRIPT_UNREADABLE)
    problem = _problem(document)
    if problem is not None:
        raise StepError(f"The transcript is not usable: {path}: {problem}", code=TRANSCRIPT_UNREADABLE)
    return document


def _is_time(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool) and math.isfinite(value)


def _problem(document):
    if not isinstance(document, dict):
        return "not a JSON object"
    words = document.get("words")
    if not isinstance(words, list):
        return "no word list"
    for index, word in enumerate(words):
        if not isinstance(word, dict) or not isinstance(word.get("word"), str):
            return f"word {index} has no text"
        if not _is_time(word.get("start")) or not _is_time(word.get("end")):
            return f"word {index} has no valid times"
    return None


def source_candidates(document, transcript_path, edit_dir=None):
    """Where the source video may be: the recorded path, the project's record, beside the edit."""
    folder = edit_dir or os.path.dirname(os.path.abspath(transcript_path))
    recorded = document.get("source") if isinstance(document.get("source"), str) else None
    candidates = []
    if recorded and os.path.isabs(recorded):
        candidates.append(recorded)
    sidecar = os.path.join(folder, "project.app.json")
    try:
        state = edl.read_json(sidecar, folder_file.SMALL_CAP)
        if isinstance(state, dict) and isinstance(state.get("sourcePath"), str):
            candidates.append(state["sourcePath"])
    except (OSError, ValueError):
        pass
    if recorded:
        candidates.append(os.path.join(folder, os.path.basename(recorded)))
    return candidates


def find_source(document, transcript_path, edit_dir=None):
    for candidate in source_candidates(document, transcript_path, edit_dir):
        if os.path.isfile(candidate):
            return candidate
    return None


def is_marked(document):
    """Whether the transcript went through cleaning (its words carry filler and retake marks)."""
    return isinstance(document.get("cleaning"), dict)
