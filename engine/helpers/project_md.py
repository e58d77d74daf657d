"""Keeps the project notes, project.md: decisions, feedback on the cut and the autonomy level.

    python3 -m helpers.project_md EDIT_DIR --feedback-json PAYLOAD
    python3 -m helpers.project_md PROJECT_DIR --set-autonomy conservative|standard|aggressive|auto

The payload is {"text": …, "outcome": …}; the text is appended as a dated block, headed by the
outcome when there is one. The autonomy level stands on one "Autonomy:" line near the top,
replaced in place. The notes are rewritten whole through a temporary file and a rename.
"""

import datetime
import os

from . import edl, folder_file
from .step import ArgumentParser, StepError, main_entry

STEP = "project_md"
NOTES = "project.md"
LEVELS = ("conservative", "standard", "aggressive", "auto")
AUTONOMY_PREFIX = "Autonomy:"
HEADER = "# Project notes\n"


def read_notes(path):
    try:
        return folder_file.read_text(path, folder_file.DOCUMENT_CAP)
    except FileNotFoundError:
        return None
    except (OSError, ValueError) as error:
        # Never replace notes we could not read: the user's words would be lost.
        raise StepError(f"{NOTES} could not be read, so nothing was written: {error}")


def write_notes(step, folder, text):
    work = step.temp_dir("." + NOTES + ".", dir=folder)
    temp = os.path.join(work, NOTES)
    with open(temp, "w", encoding="utf-8") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.chmod(temp, 0o644 & ~_umask())
    os.replace(temp, os.path.join(folder, NOTES))
    step.remove_temp_dir(work)


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def read_feedback(path):
    try:
        payload = edl.read_json(path, folder_file.SMALL_CAP)
    except (OSError, ValueError, UnicodeDecodeError) as error:
        raise StepError(folder_file.reason(error, "The note could not be read"))
    if not isinstance(payload, dict) or not isinstance(payload.get("text"), str):
        raise StepError("The note holds no text.")
    outcome = payload.get("outcome")
    if outcome is not None and not isinstance(outcome, str):
        raise StepError("The note's outcome is not a text.")
    return payload["text"].strip(), (outcome or "").strip() or None


def append_feedback(existing, text, outcome, now):
    stamp = now.strftime("%Y-%m-%d %H:%M UTC")
    title = f"## {stamp}: {outcome}" if outcome else f"## {stamp}: feedback"
    body = existing if existing is not None else HEADER
    if not body.endswith("\n"):
        body += "\n"
    return f"{body}\n{title}\n\n{text}\n"


def set_autonomy(existing, level):
    line = f"{AUTONOMY_PREFIX} {level}"
    if existing is None:
        return f"{HEADER}\n{line}\n"
    lines = existing.split("\n")
    for index, current in enumerate(lines):
        if current.startswith(AUTONOMY_PREFIX):
            lines[index] = line
            return "\n".join(lines)
    # Below the title when there is one, else at the top.
    at = 1 if lines and lines[0].startswith("# ") else 0
    lines[at:at] = ["", line] if at else [line, ""]
    return "\n".join(lines)


def run(step, args):
    folder = os.path.abspath(args.folder)
    if not os.path.isdir(folder):
        raise StepError(f"The folder does not exist: {folder}")
    path = os.path.join(folder, NOTES)
    step.start()
    existing = read_notes(path)
    if args.feedback_json:
        text, outcome = read_feedback(args.feedback_json)
        if not text:
            raise StepError("The note is empty; nothing was written.")
        updated = append_feedback(existing, text, outcome, datetime.datetime.now(datetime.timezone.utc))
    else:
        updated = set_autonomy(existing, args.set_autonomy)
    write_notes(step, folder, updated)
    step.done(output=path)


def main(step, argv):
    parser = ArgumentParser(prog="helpers.project_md", step=step, description=__doc__.splitlines()[0])
    parser.add_argument("folder", help="the edit or project folder")
    action = parser.add_mutually_exclusive_group(required=True)
    action.add_argument("--feedback-json", help="a JSON file with the note's text and outcome")
    action.add_argument("--set-autonomy", choices=LEVELS, help="the autonomy level to record")
    run(step, parser.parse_args(argv))


if __name__ == "__main__":
    main_entry(STEP, main)
