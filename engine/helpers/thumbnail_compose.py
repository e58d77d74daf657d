"""Puts a headline, a red accent word and a badge on one half of a thumbnail.

    python3 -m helpers.thumbnail_compose PICTURE --texts-json P --side left|right --main-size 150
        --badge-size 46 -o thumbnail_composed.png

The texts are {"main", "accent", "badge"}; in "main" the two characters backslash and "n" break
the line. Sizes are in pixels of a 1280-wide picture and scale with the picture; a headline that
does not fit its half is made smaller. Only the chosen half of the picture changes. The output
is written whole through a temporary file, so the input may also be the output.
"""

import os
import re

from . import edl, folder_file, picture
from .step import ArgumentParser, StepError, main_entry

STEP = "thumbnail_compose"
MAX_TEXTS_BYTES = 64 * 1024
ACCENT = (229, 57, 53)
WHITE = (255, 255, 255)


def read_texts(path):
    try:
        texts = edl.read_json(path, MAX_TEXTS_BYTES)
    except (OSError, ValueError, UnicodeDecodeError) as error:
        raise StepError(folder_file.reason(error, "The thumbnail texts could not be read"))
    if not isinstance(texts, dict) or not all(isinstance(texts.get(k), str) for k in ("main", "accent", "badge")):
        raise StepError("The thumbnail texts must hold \"main\", \"accent\" and \"badge\" as texts.")
    return texts["main"].replace("\\n", "\n"), texts["accent"].strip(), texts["badge"].strip()


def _bare(word):
    return re.sub(r"\W+", "", word).casefold()


def headline_lines(main, accent):
    """Lines of (word, is_accent); an accent word the headline lacks gets a line of its own."""
    target = _bare(accent)
    lines, found = [], False
    for line in main.split("\n"):
        words = line.split()
        if not words:
            continue
        marked = []
        for word in words:
            hit = bool(target) and _bare(word) == target
            found = found or hit
            marked.append((word, hit))
        lines.append(marked)
    if accent and not found:
        lines.append([(accent, True)])
    return lines


def layout(draw, lines, size, width, height):
    """The largest font size up to ``size`` at which every line fits the box."""
    while True:
        face = picture.font(size)
        space = draw.textlength(" ", font=face)
        widths = [sum(draw.textlength(w, font=face) for w, _ in line) + space * (len(line) - 1) for line in lines]
        line_h = size * 1.12
        if (max(widths, default=0) <= width and line_h * len(lines) <= height) or size <= 12:
            return face, space, widths, line_h
        size = max(12, int(size * 0.9))


def compose(image, main, accent, badge, side, main_size, badge_size):
    from PIL import ImageDraw
    image = image.convert("RGB")
    scale = image.width / picture.WIDTH
    half_w = image.width // 2
    x0 = 0 if side == "left" else image.width - half_w
    # Drawing on a copy of the half and pasting it back keeps the other half exactly as it was.
    half = image.crop((x0, 0, x0 + half_w, image.height))
    shade = ImageDraw.Draw(half, "RGBA")
    shade.rectangle((0, 0, half.width, half.height), fill=(0, 0, 0, 70))
    margin = round(40 * scale)
    badge_px = max(8, round(badge_size * scale))
    picture.draw_badge(half, badge, badge_px, at_right=side == "right", margin=margin)
    lines = headline_lines(main, accent)
    if lines:
        draw = ImageDraw.Draw(half)
        top_free = margin + (badge_px * 1.8 + margin if badge else 0)
        face, space, widths, line_h = layout(draw, lines, max(12, round(main_size * scale)),
                                              half.width - 2 * margin, half.height - top_free - margin)
        y = max(top_free, (half.height - line_h * len(lines)) * 0.6)
        stroke = max(1, round(face.size * 0.05))
        for line, line_w in zip(lines, widths):
            x = margin if side == "left" else half.width - margin - line_w
            for word, hit in line:
                draw.text((x, y), word, font=face, fill=ACCENT if hit else WHITE,
                          stroke_width=stroke, stroke_fill=(0, 0, 0))
                x += draw.textlength(word, font=face) + space
            y += line_h
    image.paste(half, (x0, 0))
    return image


def run(step, args):
    source = os.path.abspath(args.picture)
    output = os.path.abspath(args.output)
    if not os.path.isdir(os.path.dirname(output)):
        raise StepError(f"The folder for the picture does not exist: {os.path.dirname(output)}")
    if args.main_size <= 0 or args.badge_size <= 0:
        raise StepError("Text sizes must be greater than 0.")
    main, accent, badge = read_texts(args.texts_json)
    step.start(msg="adding the text")
    image = picture.open_picture(source, "thumbnail")
    result = compose(image, main, accent, badge, args.side, args.main_size, args.badge_size)
    temp, work = picture.save_png(step, result, output)
    os.replace(temp, output)
    step.remove_temp_dir(work)
    step.done(output=output, msg="text added")


def main(step, argv):
    parser = ArgumentParser(prog="helpers.thumbnail_compose", step=step, description=__doc__.splitlines()[0])
    parser.add_argument("picture", help="the thumbnail to write on")
    parser.add_argument("--texts-json", required=True, help="{\"main\", \"accent\", \"badge\"}")
    parser.add_argument("--side", choices=("left", "right"), required=True)
    parser.add_argument("--main-size", type=int, default=150)
    parser.add_argument("--badge-size", type=int, default=46)
    parser.add_argument("-o", "--output", required=True, help="the composed picture")
    picture.require_pillow()
    run(step, parser.parse_args(argv))


if __name__ == "__main__":
    main_entry(STEP, main)
