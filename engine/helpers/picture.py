"""Pictures for the thumbnail steps: reading them safely, fitting, fonts, writing them whole."""

import hashlib
import io
import os

from . import edl, folder_file
from .step import StepError

try:
    from PIL import Image, ImageDraw, ImageFont
except ImportError:  # pragma: no cover - scripts/setup installs python3-pil
    Image = ImageDraw = ImageFont = None

WIDTH, HEIGHT = 1280, 720
FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
# A picture of more pixels than this is refused before it is decoded (a few 8K frames' worth).
MAX_PIXELS = 80_000_000
# A picture file larger than this is refused before it is read.
PICTURE_CAP = 64 * 1024 * 1024
CUT_NAMES = ("edit.edl.json", "edl.json")
CHANGED = "The cut changed after it was read, so the thumbnail was not kept. Generate the thumbnail again."


def require_pillow():
    if Image is None:
        raise StepError("The picture library is missing: install python3-pil.")
    Image.MAX_IMAGE_PIXELS = MAX_PIXELS


def open_picture(path, what):
    """The picture at ``path`` decoded as RGB or RGBA; a clear error for anything else."""
    require_pillow()
    try:
        data = folder_file.read_bytes(path, PICTURE_CAP)
    except FileNotFoundError:
        raise StepError(f"The {what} does not exist: {path}")
    except OSError as error:
        raise StepError(folder_file.reason(error, f"The {what} could not be read"))
    try:
        with Image.open(io.BytesIO(data)) as image:
            image.load()
            mode = "RGBA" if image.mode in ("RGBA", "LA", "PA") or "transparency" in image.info else "RGB"
            return image.convert(mode)
    except (OSError, ValueError, Image.DecompressionBombError) as error:
        raise StepError(f"The {what} could not be read as a picture: {os.path.basename(path)} ({error})")


def cover(image, width=WIDTH, height=HEIGHT):
    """The picture scaled to fill width × height, cropped around its centre."""
    scale = max(width / image.width, height / image.height)
    resized = image.resize((max(width, round(image.width * scale)), max(height, round(image.height * scale))),
                           Image.LANCZOS)
    left, top = (resized.width - width) // 2, (resized.height - height) // 2
    return resized.crop((left, top, left + width, top + height))


def font(size):
    try:
        return ImageFont.truetype(FONT_BOLD, max(1, int(size)))
    except OSError:
        raise StepError("The font DejaVu Sans Bold is missing: install fonts-dejavu-core.")


def save_png(step, image, path):
    """Writes a PNG through a temporary file in the same folder; returns the staged path and folder."""
    folder = os.path.dirname(os.path.abspath(path))
    work = step.temp_dir("." + os.path.basename(path) + ".", dir=folder)
    temp = os.path.join(work, os.path.basename(path))
    image.save(temp, "PNG")
    with open(temp, "rb") as f:
        os.fsync(f.fileno())
    os.chmod(temp, 0o644 & ~edl._umask())
    return temp, work


def draw_badge(image, text, size, at_right, margin):
    """A red label with white text in a top corner."""
    if not text:
        return
    draw = ImageDraw.Draw(image)
    face = font(size)
    left, top, right, bottom = draw.textbbox((0, 0), text, font=face)
    pad = size * 0.35
    box_w, box_h = right - left + 2 * pad, bottom - top + 2 * pad
    x = image.width - margin - box_w if at_right else margin
    draw.rounded_rectangle((x, margin, x + box_w, margin + box_h), radius=size * 0.3, fill=(229, 57, 53))
    draw.text((x + pad - left, margin + pad - top), text, font=face, fill=(255, 255, 255))


# --- the cut the pictures belong to -----------------------------------------------------------------

def cut_file(folder):
    for name in CUT_NAMES:
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            return path
    return None


def cut_digest(folder):
    path = cut_file(folder)
    if path is None:
        return None
    try:
        return hashlib.sha256(folder_file.read_bytes(path)).hexdigest()
    except OSError:
        return None


def require_same_cut(folder, expected):
    """Refuses to keep pictures made for a cut whose bytes have changed since the run began."""
    if expected and cut_digest(folder) != expected.lower():
        raise StepError(CHANGED)
