"""Writes youtube.md for a cut, or writes the picked thumbnail back into the series manifest.

    python3 -m helpers.youtube_assets --edl EDL --transcript T [--source S] [--series S]
        [--episode N] [--out youtube.md] [--copy-json copy.json] [--no-model-calls]
        [--brain-base-url U] [--output-language L]
    python3 -m helpers.youtube_assets --edl EDL --transcript T --series S --episode N
        --persist-rotation-from thumbnail.json

youtube.md gets the title, the description with the chapters on the cut's timeline (under a
label in the output language, "Chapters" in English), the tags and a thumbnail prompt, under the
headings of the output language (English when none is given). The copy comes from copy.json only while that file
was written for exactly this cut (its "edl_sha256"); without usable copy the texts are
placeholders and the done line says "copy_degraded". A cut that changes while the step runs is
refused ("changed after it was read") and youtube.md stays as it was.

With "--persist-rotation-from" the step records the composition of the picked thumbnail under
the episode in the series manifest (episodes[].thumbnail and the series' "thumbnail_rotation"),
keeping every key it does not own.
"""

import os

from . import copy_gen, edl, folder_file, series, youtube_md
from .step import ArgumentParser, StepError, main_entry

STEP = "youtube_assets"
CHANGED = "The cut changed after it was read. Generate the YouTube texts again."
ROTATION_KEEP = 6


def placeholder(language, what):
    marker = "[BRAIN-ENDPUNKT NÖTIG" if (language or "").lower().startswith("de") else "[BRAIN ENDPOINT NEEDED"
    return f"{marker}: {what}]"


def read_copy(step, path, cut):
    """(title, description, tags) from copy.json, or None when it is not usable for this cut."""
    try:
        text = folder_file.read_text(path, folder_file.DOCUMENT_CAP)
    except (OSError, ValueError) as error:
        step.notice(f"The copy file could not be read, the texts stay placeholders: {error}")
        return None
    try:
        copy = edl.loads(text)
    except ValueError:
        copy = None
    if not isinstance(copy, dict):
        step.notice("The copy file holds no JSON object, the texts stay placeholders.")
        return None
    stamp = copy.get("edl_sha256")
    if not isinstance(stamp, str) or not stamp:
        step.notice("The copy file does not say which cut it was written for, the texts stay placeholders.")
        return None
    if stamp.lower() != cut.sha256:
        raise StepError("The copy was written for another cut: the cut changed after it was read. "
                        "Generate the YouTube texts again.")
    title, description, tags = copy.get("title"), copy.get("description"), copy.get("tags")
    if not isinstance(title, str) or not title.strip() or not isinstance(description, str) \
            or not isinstance(tags, list) or not all(isinstance(t, str) for t in tags):
        step.notice("The copy file does not hold a title, a description and a list of tags; "
                    "the texts stay placeholders.")
        return None
    return title.strip()[:100], description.strip(), [t.strip() for t in tags if t.strip()]


def thumbnail_prompt(title, manifest, episode):
    badge = manifest.badge(episode)
    prompt = f"Bold thumbnail for \"{title}\": the speaker's face, a few large words, high contrast"
    return prompt + (f", episode badge \"{badge}\"" if badge else "") + "."


def write_text(step, path, text):
    folder = os.path.dirname(path)
    work = step.temp_dir("." + os.path.basename(path) + ".", dir=folder)
    temp = os.path.join(work, os.path.basename(path))
    with open(temp, "w", encoding="utf-8") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.chmod(temp, 0o644 & ~edl._umask())
    return work, temp


def generate(step, args):
    edl_path = os.path.abspath(args.edl)
    out = os.path.abspath(args.out) if args.out else os.path.join(os.path.dirname(edl_path), "youtube.md")
    if not os.path.isdir(os.path.dirname(out)):
        raise StepError(f"The folder for youtube.md does not exist: {os.path.dirname(out)}")
    step.start(msg="writing the YouTube texts")
    cut = copy_gen.Cut(edl_path, args.transcript)
    manifest = series.load(step, args.series) if args.series else series.Series()
    copy = read_copy(step, args.copy_json, cut) if args.copy_json else None
    if copy is None and args.brain_base_url and not args.no_model_calls:
        step.notice("This engine asks no model for the copy; the texts stay placeholders.")
    step.progress(pct=50.0, msg="writing the YouTube texts")
    language = args.output_language
    if copy is None:
        title, description = placeholder(language, "title"), placeholder(language, "description")
        tags = [placeholder(language, "tags")]
    else:
        title, description, tags = copy
    if args.episode and manifest.name_locked and copy is None:
        title = f"{title} | {manifest.name_locked} {manifest.badge(args.episode)}"
    marks = youtube_md.chapters(cut.placed, cut.length)
    text = youtube_md.render(title, description, marks, tags, thumbnail_prompt(title, manifest, args.episode),
                             language)
    work, temp = write_text(step, out, text)
    # The texts must belong to the cut as it is now: a redaction made meanwhile may have removed
    # words the chapters still name.
    if not cut.still_current():
        raise StepError(CHANGED)
    os.replace(temp, out)
    step.remove_temp_dir(work)
    step.done(output=out, msg="YouTube texts written", copy_degraded=copy is None)


# --- the series rotation ------------------------------------------------------------------------

def read_thumbnail_record(path):
    try:
        record = edl.read_json(path, folder_file.SMALL_CAP)
    except (OSError, ValueError, UnicodeDecodeError) as error:
        raise StepError(folder_file.reason(error, "The thumbnail record could not be read"))
    if not isinstance(record, dict) or not isinstance(record.get("file"), str) or not record["file"]:
        raise StepError("The thumbnail record names no picture.")
    return record


def persist_rotation(step, args):
    if not args.series:
        raise StepError("The series rotation needs the series manifest (--series).")
    if not args.episode:
        raise StepError("The series rotation needs the episode number (--episode).")
    step.start(msg="recording the thumbnail in the series")
    record = read_thumbnail_record(args.persist_rotation_from)
    path = os.path.abspath(args.series)
    document = series.read_for_update(path)
    picked = {"file": record["file"]}
    for key in ("composition", "quality_tier", "edl_sha256"):
        if key in record:
            picked[key] = record[key]
    episodes = document.get("episodes")
    if episodes is None:
        episodes = document["episodes"] = []
    if not isinstance(episodes, list):
        raise StepError("The series manifest's \"episodes\" is not a list, so it was not changed.")
    entry = next((e for e in episodes if isinstance(e, dict) and series._number(e.get("nr")) == args.episode), None)
    if entry is None:
        entry = {"nr": args.episode}
        episodes.append(entry)
    entry["thumbnail"] = picked
    if isinstance(record.get("composition"), dict):
        owner = document.get("series")
        if owner is None:
            owner = document["series"] = {}
        if isinstance(owner, dict):
            rotation = [r for r in owner.get("thumbnail_rotation") or [] if isinstance(r, dict)
                        and r.get("episode") != args.episode] if isinstance(owner.get("thumbnail_rotation"), list) else []
            rotation.append(dict(record["composition"], episode=args.episode))
            owner["thumbnail_rotation"] = rotation[-ROTATION_KEEP:]
    series.write(path, document)
    step.done(output=path, msg=f"thumbnail of episode {args.episode} recorded in the series")


def main(step, argv):
    parser = ArgumentParser(prog="helpers.youtube_assets", step=step, description=__doc__.splitlines()[0])
    parser.add_argument("--edl", required=True, help="the cut")
    parser.add_argument("--transcript", required=True, help="the transcript of the cut")
    parser.add_argument("--source", help="the recording (not needed for the texts)")
    parser.add_argument("--series", help="the series manifest, series.json")
    parser.add_argument("--episode", type=int, help="the episode number")
    parser.add_argument("--out", help="where youtube.md goes (else beside the cut)")
    parser.add_argument("--persist-rotation-from", help="thumbnail.json of the picked picture")
    parser.add_argument("--copy-json", help="the copy an assistant wrote, copy.json")
    parser.add_argument("--no-model-calls", action="store_true", help="ask no model for copy")
    parser.add_argument("--brain-base-url", help="a model endpoint for copy")
    parser.add_argument("--output-language", help="the language of the texts")
    args = parser.parse_args(argv)
    if args.episode is not None and args.episode < 1:
        raise StepError("The episode number must be 1 or more.")
    if args.persist_rotation_from:
        persist_rotation(step, args)
    else:
        generate(step, args)


if __name__ == "__main__":
    main_entry(STEP, main)
