"""youtube.md: the YouTube texts of a cut, as the application reads them back.

Headings stand alone on their line: "TITEL", "BESCHREIBUNG", "KAPITEL", "TAGS", "THUMBNAIL",
"UPLOAD" (also followed by a space or a slash and more text) and "TITLE", "DESCRIPTION" (only
alone). A "KAPITEL" heading inside the description stays part of it, with the chapter lines after
it. Tags are comma-separated; a line break separates them too.

The file is written with the headings of its output language: German files with "TITEL" and
"BESCHREIBUNG", every other language with "TITLE" and "DESCRIPTION". The chapters are part of the
description as YouTube reads them: a plain label in the output language ("Chapters", "Kapitel"),
no heading, then the timestamp lines. Files written earlier with a "KAPITEL" heading in the
description keep loading; ``public_description`` turns that heading into the label before the
description goes out.
"""

import re
import unicodedata

# The largest youtube.md that is read, as the application reads it: a text people write.
FILE_CAP = 4 * 1024 * 1024
PLACEHOLDER_MARKERS = ("[BRAIN ENDPOINT NEEDED", "[BRAIN-ENDPUNKT NÖTIG")
_KEYWORDS = (("TITEL", "title", True), ("TITLE", "title", False), ("BESCHREIBUNG", "description", True),
             ("DESCRIPTION", "description", False), ("TAGS", "tags", True), ("KAPITEL", "chapters", True),
             ("THUMBNAIL", "skipped", True), ("UPLOAD", "skipped", True))


def _strip_horizontal(text):
    start, end = 0, len(text)
    while start < end and _is_horizontal_space(text[start]):
        start += 1
    while end > start and _is_horizontal_space(text[end - 1]):
        end -= 1
    return text[start:end]


def _is_horizontal_space(c):
    return c == "\t" or unicodedata.category(c) == "Zs"


def _is_white_space(c):
    # Horizontal space, the line breaks "\n" to "\r" and U+0085, and the line and paragraph
    # separators: str.strip() would also take the information separators U+001C to U+001F, which
    # are no white space in a tag.
    return c in "\n\v\f\r\x85" or _is_horizontal_space(c) or unicodedata.category(c) in ("Zl", "Zp")


def _strip_white(text):
    start, end = 0, len(text)
    while start < end and _is_white_space(text[start]):
        start += 1
    while end > start and _is_white_space(text[end - 1]):
        end -= 1
    return text[start:end]


def heading(line):
    """The section a line opens, or None when it is no heading."""
    trimmed = _strip_horizontal(line)
    for keyword, section, with_more in _KEYWORDS:
        if trimmed == keyword or (with_more and (trimmed.startswith(keyword + " ") or trimmed.startswith(keyword + "/"))):
            return keyword, section
    return None


def decode(data):
    """The text of the file's bytes, as the application reads them: UTF-8, a byte order mark at the
    start dropped (editors on some systems write one). Raises UnicodeDecodeError."""
    return bytes(data).decode("utf-8-sig")


def parse(text):
    """(title, description, tags) of a youtube.md text."""
    section = "none"
    titles, description, tag_lines = [], [], []
    for line in text.split("\n"):
        trimmed = _strip_horizontal(line)
        found = heading(line)
        if found is not None:
            keyword, opened = found
            if keyword == "KAPITEL" and section == "description":
                description.append(line)
            else:
                section = opened if opened != "chapters" else "skipped"
            continue
        if section == "title" and trimmed:
            titles.append(trimmed)
        elif section == "description":
            description.append(line)
        elif section == "tags" and trimmed:
            tag_lines.append(trimmed)
    body = "\n".join(description)
    while body.endswith("\n"):
        body = body[:-1]
    tags = [tag for tag in (_strip_white(item) for item in ",".join(tag_lines).split(",")) if tag]
    return (titles[0] if titles else ""), body, tags


def has_placeholder(*texts):
    return any(marker in text for text in texts for marker in PLACEHOLDER_MARKERS)


def clock(seconds):
    """A chapter time as YouTube reads it: M:SS, or H:MM:SS from an hour on."""
    whole = max(0, int(seconds))
    hours, rest = divmod(whole, 3600)
    minutes, secs = divmod(rest, 60)
    return f"{hours}:{minutes:02d}:{secs:02d}" if hours else f"{minutes}:{secs:02d}"


def _single_line(text):
    return " ".join(str(text).split())


def _guard_line(line):
    # A description line that reads as a heading would end the description on reading back; a
    # zero-width space in front is no horizontal white space, so the line stays text.
    return "\u200b" + line if heading(line) is not None else line


_CHAPTER_LABELS = {"de": "Kapitel", "en": "Chapters", "fr": "Chapitres", "es": "Capítulos", "it": "Capitoli",
                   "nl": "Hoofdstukken", "pt": "Capítulos", "pl": "Rozdziały", "sv": "Kapitel", "da": "Kapitler",
                   "nb": "Kapitler", "no": "Kapitler"}


def primary_language(code):
    """The lower-case primary subtag of a language code, "en" when none is given."""
    primary = re.split(r"[-_]", str(code or "").strip().lower(), maxsplit=1)[0]
    return primary if re.fullmatch(r"[a-z]{2,3}", primary) else "en"


def chapter_label(language):
    """The line above the chapter list, in the output language (English where it is not known)."""
    return _CHAPTER_LABELS.get(primary_language(language), "Chapters")


def public_description(description, language):
    """The description as it goes out: a "KAPITEL" heading that an older file kept in the
    description becomes the plain chapter label of ``language``."""
    lines = str(description).split("\n")
    return "\n".join(
        line[:len(line) - len(line.lstrip())] + chapter_label(language)
        if (found := heading(line)) is not None and found[0] == "KAPITEL" else line
        for line in lines)


def render(title, description, chapters, tags, thumbnail_prompt=None, language=None):
    """The file's text in ``language`` (English by default). ``chapters`` holds (seconds, title)
    pairs on the cut's timeline."""
    german = primary_language(language) == "de"
    lines = ["TITEL" if german else "TITLE", _single_line(title), "", "BESCHREIBUNG" if german else "DESCRIPTION"]
    lines += [_guard_line(line) for line in str(description).replace("\r\n", "\n").split("\n")]
    if chapters:
        lines += ["", chapter_label(language)]
        lines += [f"{clock(at)} {_single_line(name)}" for at, name in chapters]
    # A comma inside one tag would split it in two on reading back.
    clean_tags = [_single_line(tag).replace(",", " ").strip() for tag in tags]
    lines += ["", "TAGS", ", ".join(tag for tag in clean_tags if tag)]
    if thumbnail_prompt:
        lines += ["", "THUMBNAIL", _single_line(thumbnail_prompt)]
    return "\n".join(lines) + "\n"


# --- chapters ---------------------------------------------------------------------------------

MIN_CHAPTER_S = 10.0
MAX_CHAPTERS = 12
TITLE_WORDS = 6
_SENTENCE_END = re.compile(r"[.!?]$")


def chapters(placed, length):
    """Chapter marks from the placed words of a cut: [(seconds, title)], the first at 0.

    A chapter begins where speech begins anew (after a pause, a cut or a sentence's end), at
    least ten seconds after the one before and ten before the end, as YouTube wants them.
    """
    if not placed or length <= 0:
        return []
    starts = [0]
    for i in range(1, len(placed)):
        text, start, _, stretch = placed[i]
        previous = placed[i - 1]
        if stretch != previous[3] or start - previous[2] >= 0.7 or _SENTENCE_END.search(previous[0]):
            starts.append(i)
    spacing = max(MIN_CHAPTER_S, length / MAX_CHAPTERS)
    marks = []
    for i in starts:
        at = 0.0 if not marks else placed[i][1]
        if marks and (at < marks[-1][0] + spacing or at > length - MIN_CHAPTER_S):
            continue
        words = [w[0] for w in placed[i:i + TITLE_WORDS]]
        name = " ".join(words).rstrip(".,;:!?")
        marks.append((at, name[:1].upper() + name[1:]))
    return marks
