"""Makes a video's thumbnail pictures in its edit folder and records them in thumbnail.json.

    python3 -m helpers.thumbnail [--series S] --generate --face-gate --reference-portrait P --out DIR
        [--episode N] [--model M] --base-url U [--edl-sha256 H]
    python3 -m helpers.thumbnail [--series S] --safe-mode --reference-portrait P --background B|auto
        --out DIR [--cutout C] [--episode N] --quality-tier safe|emergency [--edl-sha256 H]

"--generate" asks an OpenAI-compatible image endpoint (POST BASE/chat/completions, modalities
image and text, the portrait as a data URL; OPENROUTER_API_KEY as the bearer key) for three
candidates, candidate_1.png … candidate_3.png, tier "series". The face gate itself is left to
the application, which ranks the candidates against the portrait: no "scores" are reported.
When no endpoint answers, a picture is composed from the portrait instead (thumbnail.png, tier
"emergency") with a warning, and there are no candidates.

"--safe-mode" composes thumbnail.png (1280 × 720) itself: the background ("auto": a darkened frame
at a quarter of render.mp4), the cut-out person or the portrait, the series' episode badge.

Both refuse to keep pictures when the cut's bytes no longer match "--edl-sha256"
("changed after it was read").
"""

import base64
import glob
import io
import json
import os
import re

from . import edl, folder_file, media, picture, secure_http, series
from .step import ArgumentParser, StepError, main_entry

STEP = "thumbnail"
CANDIDATES = 3
DEFAULT_MODEL = "google/gemini-2.5-flash-image-preview"
REQUEST_TIMEOUT_S = 120
# An answer carries one picture as base64 text: a few megabytes, tens for a very large picture.
ANSWER_CAP = 64 * 1024 * 1024
PORTRAIT_SIDE = 1024
LAYOUTS = ("portrait-right", "portrait-left", "portrait-center")
RECORD = "thumbnail.json"


# --- the record -----------------------------------------------------------------------------------

def read_record(folder):
    path = os.path.join(folder, RECORD)
    try:
        record = edl.read_json(path, folder_file.SMALL_CAP)
        return record if isinstance(record, dict) else {}
    except (OSError, ValueError, UnicodeDecodeError):
        return {}


def write_record(folder, changes, drop=()):
    """Rewrites thumbnail.json with ``changes``; keys the step does not own stay as they were."""
    record = read_record(folder)
    for key in drop:
        record.pop(key, None)
    record.update({k: v for k, v in changes.items() if v is not None})
    edl.write_json_atomically(os.path.join(folder, RECORD), record)


def previous_layout(manifest):
    if manifest is None:
        return None
    rotation = getattr(manifest, "rotation", None) or []
    return rotation[-1].get("layout") if rotation else None


def load_series(step, path):
    manifest = series.load(step, path) if path else series.Series()
    manifest.rotation = []
    if path:
        try:
            document = edl.read_json(path, folder_file.SMALL_CAP)
            rotation = document.get("series", {}).get("thumbnail_rotation")
            if isinstance(rotation, list):
                manifest.rotation = [r for r in rotation if isinstance(r, dict)]
        except (OSError, ValueError, AttributeError, UnicodeDecodeError):
            pass
    return manifest


# --- composing a picture ourselves --------------------------------------------------------------------

def derived_background(step, folder, cut):
    """A darkened frame at a quarter of render.mp4, or None with a notice."""
    video = os.path.join(folder, "render.mp4")
    if not os.path.isfile(video):
        step.notice("There is no render.mp4 to take a background from; a plain background is used.")
        return None
    if cut is not None and os.path.getmtime(video) <= os.path.getmtime(cut):
        step.notice("render.mp4 is older than the cut and may show what was removed since; "
                    "a plain background is used.")
        return None
    try:
        info = media.probe(step, video)
    except StepError as error:
        step.notice(f"No background from render.mp4: {error}")
        return None
    at = (info["duration_s"] or 0.0) * 0.25
    work = step.temp_dir(".thumbnail-frame.")
    frame = os.path.join(work, "frame.png")
    try:
        media.run_ffmpeg(step, ["-ss", f"{at:.3f}", "-i", video, "-frames:v", "1", "-y", frame], what="the frame")
        image = picture.open_picture(frame, "frame of render.mp4")
    except StepError as error:
        step.notice(f"No background from render.mp4: {error}")
        return None
    finally:
        step.remove_temp_dir(work)
    from PIL import ImageEnhance
    return ImageEnhance.Brightness(picture.cover(image.convert("RGB"))).enhance(0.45)


def plain_background():
    from PIL import Image
    top, bottom = (28, 32, 48), (8, 10, 16)
    gradient = Image.new("RGB", (1, picture.HEIGHT))
    for y in range(picture.HEIGHT):
        t = y / (picture.HEIGHT - 1)
        gradient.putpixel((0, y), tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)))
    return gradient.resize((picture.WIDTH, picture.HEIGHT))


def compose(background, person, badge, layout):
    """Background, the person on one side (or in the middle), the badge in the opposite corner."""
    canvas = background.convert("RGB").copy()
    target_h = round(picture.HEIGHT * (0.95 if person.mode == "RGBA" else 0.8))
    scale = target_h / person.height
    person = person.resize((max(1, round(person.width * scale)), target_h))
    if person.width > picture.WIDTH * 0.6:
        person = person.crop(((person.width - round(picture.WIDTH * 0.6)) // 2, 0,
                              (person.width + round(picture.WIDTH * 0.6)) // 2, person.height))
    margin = 40
    if layout == "portrait-left":
        x = margin
    elif layout == "portrait-center":
        x = (picture.WIDTH - person.width) // 2
    else:
        x = picture.WIDTH - person.width - margin
    y = picture.HEIGHT - person.height if person.mode == "RGBA" else (picture.HEIGHT - person.height) // 2
    canvas.paste(person, (x, y), person if person.mode == "RGBA" else None)
    picture.draw_badge(canvas, badge, 46, at_right=layout == "portrait-left", margin=margin)
    return canvas


def safe_picture(step, args, manifest, portrait, tier):
    folder = args.out
    if args.background and args.background != "auto":
        background = picture.cover(picture.open_picture(args.background, "background").convert("RGB"))
        background_kind = "given"
    else:
        background = derived_background(step, folder, picture.cut_file(folder))
        background_kind = "render-frame" if background is not None else "plain"
        if background is None:
            background = plain_background()
    person, person_kind = portrait, "portrait"
    if args.cutout:
        try:
            cutout = picture.open_picture(args.cutout, "cut-out")
            if cutout.mode == "RGBA":
                person, person_kind = cutout, "cutout"
            else:
                step.notice("The cut-out has no transparency; the portrait is used.")
        except StepError as error:
            step.notice(f"{error}; the portrait is used.")
    # The series rotates the side from episode to episode.
    layout = "portrait-left" if previous_layout(manifest) == "portrait-right" else "portrait-right"
    image = compose(background, person, manifest.badge(args.episode), layout)
    return image, {"layout": layout, "background": background_kind, "person": person_kind, "tier": tier}


# --- asking the image endpoint -----------------------------------------------------------------------

def data_url(image):
    copy = image.convert("RGB")
    copy.thumbnail((PORTRAIT_SIDE, PORTRAIT_SIDE))
    buffer = io.BytesIO()
    copy.save(buffer, "PNG")
    return "data:image/png;base64," + base64.b64encode(buffer.getvalue()).decode("ascii")


def candidate_prompt(layout, manifest, episode):
    side = {"portrait-right": "on the right third", "portrait-left": "on the left third",
            "portrait-center": "in the middle"}[layout]
    text = (f"Make a 16:9 YouTube thumbnail, 1280 × 720, of the person in this portrait, {side}, with an expressive "
            "face, strong contrast and free space for a few large words. Keep the person's face exactly as in the "
            "portrait. No text in the picture.")
    if manifest.channel:
        text += f" The channel is \"{manifest.channel}\"."
    return text


def images_of(reply):
    """Decoded pictures of an answer; only data URLs are taken, nothing is fetched from elsewhere."""
    found = []
    try:
        message = reply["choices"][0]["message"]
    except (KeyError, IndexError, TypeError):
        return found
    parts = list(message.get("images") or []) if isinstance(message, dict) else []
    if isinstance(message, dict) and isinstance(message.get("content"), list):
        parts += [p for p in message["content"] if isinstance(p, dict) and p.get("type") == "image_url"]
    for part in parts:
        url = (part.get("image_url") or {}).get("url") if isinstance(part, dict) else None
        match = re.fullmatch(r"data:image/(png|jpeg|jpg|webp);base64,([A-Za-z0-9+/=\s]+)", url or "")
        if match:
            try:
                found.append(base64.b64decode(match.group(2)))
            except ValueError:
                continue
    return found


def ask(base_url, key, model, prompt, portrait_url):
    body = {"model": model, "modalities": ["image", "text"],
            "messages": [{"role": "user", "content": [{"type": "text", "text": prompt},
                                                      {"type": "image_url", "image_url": {"url": portrait_url}}]}]}
    headers = {"Content-Type": "application/json"}
    if key:
        headers["Authorization"] = "Bearer " + key
    try:
        answer = secure_http.request("POST", base_url + "/chat/completions", json.dumps(body).encode("utf-8"),
                                     headers, timeout=REQUEST_TIMEOUT_S, cap=ANSWER_CAP)
    except secure_http.AnswerTooLarge as error:
        raise StepError(f"The image endpoint's answer was refused: {error}.") from None
    if answer.status != 200:
        raise StepError(secure_http.describe_failure("The image endpoint refused the request", answer))
    reply = answer.json()
    pictures = images_of(reply) if isinstance(reply, dict) else []
    if not pictures:
        raise StepError("The image endpoint answered without a picture")
    return pictures[0]


def generate(step, args, manifest, portrait):
    base_url = secure_http.check_base(args.base_url, "image endpoint")
    key = os.environ.get("OPENROUTER_API_KEY", "").strip()
    if key and not re.fullmatch(r"[\x21-\x7e]+", key):
        # http.client would quote such a header, key and all, in its error.
        raise StepError("The image key holds characters no key has; enter it again in Settings › Image Gen.")
    portrait_url = data_url(portrait)
    step.start_heartbeat()
    made, failures = [], []
    for index, layout in enumerate(LAYOUTS[:CANDIDATES], 1):
        step.progress(pct=100.0 * (index - 1) / CANDIDATES, msg=f"asking for candidate {index} of {CANDIDATES}")
        try:
            data = ask(base_url, key, args.model or DEFAULT_MODEL, candidate_prompt(layout, manifest, args.episode),
                       portrait_url)
            temp = os.path.join(step.temp_dir(".candidate."), "answer")
            with open(temp, "wb") as f:
                f.write(data)
            made.append((layout, picture.cover(picture.open_picture(temp, "generated picture").convert("RGB"))))
        except OSError as error:
            failures.append(secure_http.transport_failure("The image endpoint could not be reached", error))
        except StepError as error:
            failures.append(str(error))
    return made, failures


def write_pictures(step, folder, pictures):
    """Stages every picture, checks the cut, then puts them in place."""
    staged = [picture.save_png(step, image, os.path.join(folder, name)) for name, image in pictures]
    return staged


def put_in_place(step, folder, staged):
    for temp, work in staged:
        os.replace(temp, os.path.join(folder, os.path.basename(temp)))
        step.remove_temp_dir(work)


def remove_old_candidates(folder, keep):
    for path in glob.glob(os.path.join(glob.escape(folder), "candidate_*.png")):
        if os.path.basename(path) not in keep:
            try:
                os.unlink(path)
            except OSError:
                pass


def run_generate(step, args, manifest, portrait):
    folder = args.out
    step.start(msg="generating thumbnails")
    made, failures = generate(step, args, manifest, portrait)
    episode = args.episode
    if not made:
        image, composition = safe_picture(step, args, manifest, portrait, "emergency")
        staged = write_pictures(step, folder, [("thumbnail.png", image)])
        picture.require_same_cut(folder, args.edl_sha256)
        step.notice("No image endpoint made a picture, so a fallback thumbnail was composed from the portrait"
                    + (f": {failures[0]}" if failures else "") + ".")
        put_in_place(step, folder, staged)
        remove_old_candidates(folder, keep=())
        write_record(folder, {"file": "thumbnail.png", "quality_tier": "emergency", "edl_sha256": args.edl_sha256,
                              "episode_nr": episode, "composition": composition, "candidates": []},
                     drop=("edl_sha256", "episode_nr"))
        step.done(output=os.path.join(folder, "thumbnail.png"), msg="fallback thumbnail", quality_tier="emergency")
        return
    names = [(f"candidate_{i}.png", image) for i, (_, image) in enumerate(made, 1)]
    staged = write_pictures(step, folder, names)
    picture.require_same_cut(folder, args.edl_sha256)
    for failure in failures:
        step.notice(f"One candidate is missing: {failure}.")
    put_in_place(step, folder, staged)
    remove_old_candidates(folder, keep={name for name, _ in names})
    entries = []
    for (name, _), (layout, _) in zip(names, made):
        entry = {"file": name, "quality_tier": "series", "composition": {"layout": layout, "source": "image-model"}}
        if args.edl_sha256:
            entry["edl_sha256"] = args.edl_sha256.lower()
        if episode:
            entry["episode_nr"] = episode
        entries.append(entry)
    first = entries[0]
    write_record(folder, dict(first, candidates=entries), drop=("edl_sha256", "episode_nr"))
    step.done(msg=f"{len(entries)} candidates", quality_tier="series")


def run_safe_mode(step, args, manifest, portrait):
    folder = args.out
    step.start(msg="composing the thumbnail")
    image, composition = safe_picture(step, args, manifest, portrait, args.quality_tier)
    staged = write_pictures(step, folder, [("thumbnail.png", image)])
    picture.require_same_cut(folder, args.edl_sha256)
    put_in_place(step, folder, staged)
    write_record(folder, {"file": "thumbnail.png", "quality_tier": args.quality_tier,
                          "edl_sha256": args.edl_sha256.lower() if args.edl_sha256 else None,
                          "episode_nr": args.episode, "composition": composition},
                 drop=("edl_sha256", "episode_nr"))
    step.done(output=os.path.join(folder, "thumbnail.png"), msg="thumbnail composed", quality_tier=args.quality_tier)


def main(step, argv):
    parser = ArgumentParser(prog="helpers.thumbnail", step=step, description=__doc__.splitlines()[0])
    road = parser.add_mutually_exclusive_group(required=True)
    road.add_argument("--generate", action="store_true", help="ask an image endpoint for candidates")
    road.add_argument("--safe-mode", action="store_true", help="compose the thumbnail from the real portrait")
    parser.add_argument("--face-gate", action="store_true", help="the candidates are gated against the portrait")
    parser.add_argument("--series", help="the series manifest, series.json")
    parser.add_argument("--reference-portrait", required=True, help="the user's portrait")
    parser.add_argument("--out", required=True, help="the edit folder")
    parser.add_argument("--episode", type=int, help="the episode number")
    parser.add_argument("--model", help="the image model")
    parser.add_argument("--base-url", help="the OpenAI-compatible image endpoint")
    parser.add_argument("--edl-sha256", help="the digest of the cut the pictures are made for")
    parser.add_argument("--background", help="a background picture, or auto")
    parser.add_argument("--cutout", help="the person cut out of the portrait (PNG with transparency)")
    parser.add_argument("--quality-tier", choices=("safe", "emergency"), default="safe")
    args = parser.parse_args(argv)
    args.out = os.path.abspath(args.out)
    if not os.path.isdir(args.out):
        raise StepError(f"The edit folder does not exist: {args.out}")
    if args.edl_sha256 is not None and not re.fullmatch(r"[0-9A-Fa-f]{64}", args.edl_sha256):
        raise StepError("--edl-sha256 must be 64 hexadecimal digits.")
    if args.episode is not None and args.episode < 1:
        raise StepError("The episode number must be 1 or more.")
    if args.generate and not args.base_url:
        parser.error("--generate needs --base-url")
    picture.require_pillow()
    key = os.environ.get("OPENROUTER_API_KEY", "").strip()
    try:
        make(step, args)
    except StepError as error:
        raise StepError(secure_http.scrub(str(error), [key]), error.code, error.params, error.status)
    except (KeyboardInterrupt, SystemExit):
        raise
    except Exception as error:
        # No traceback: a library's error may quote a request header, key and all.
        raise StepError(secure_http.scrub(f"internal error: {type(error).__name__}: {error}", [key]))


def make(step, args):
    # A cut already changed before anything was made is refused at once.
    picture.require_same_cut(args.out, args.edl_sha256)
    manifest = load_series(step, args.series)
    portrait = picture.open_picture(args.reference_portrait, "reference portrait")
    if args.generate:
        run_generate(step, args, manifest, portrait)
    else:
        run_safe_mode(step, args, manifest, portrait)


if __name__ == "__main__":
    main_entry(STEP, main)
