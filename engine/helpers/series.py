"""The channel's series manifest, series.json, as the publishing and thumbnail steps read it.

{"series": {"episode_badge": "#{nr}", "name_locked": …, "channel": …, "episode_prefixes": […]},
 "episodes": [{"nr": 12, "final_title": …, "narrative_thread": {"today": …}, "mood": …,
               "video_id": …, "thumbnail": {…}}]}
Anything else in the file belongs to its owner and is kept when a step writes the file.
"""

import os

from . import edl, folder_file
from .step import StepError

NEUTRAL_BADGE = "#{nr}"


class Series:
    def __init__(self, document=None):
        document = document if isinstance(document, dict) else {}
        series = document.get("series") if isinstance(document.get("series"), dict) else {}
        badge = series.get("episode_badge")
        self.episode_badge = badge if isinstance(badge, str) and badge else NEUTRAL_BADGE
        self.name_locked = series.get("name_locked") if isinstance(series.get("name_locked"), str) else ""
        self.channel = series.get("channel") if isinstance(series.get("channel"), str) else ""
        episodes = document.get("episodes")
        self.episodes = [e for e in episodes if isinstance(e, dict)] if isinstance(episodes, list) else []

    def badge(self, episode):
        return self.episode_badge.replace("{nr}", str(episode)) if episode else ""

    def episode(self, number):
        for entry in self.episodes:
            if _number(entry.get("nr")) == number:
                return entry
        return None

    def earlier_episodes(self, number, count=3):
        earlier = [e for e in self.episodes if _number(e.get("nr")) and (number is None or _number(e["nr"]) < number)]
        earlier.sort(key=lambda e: _number(e["nr"]))
        return earlier[-count:]


def _number(value):
    if isinstance(value, bool):
        return None
    if isinstance(value, int):
        return value if value >= 1 else None
    if isinstance(value, float) and value.is_integer() and value >= 1:
        return int(value)
    return None


def load(step, path):
    """The manifest at ``path``; a missing or unreadable one gives neutral values and a notice."""
    if not path:
        return Series()
    try:
        document = edl.read_json(path, folder_file.SMALL_CAP)
    except (OSError, ValueError, UnicodeDecodeError) as error:
        step.notice(f"The series manifest could not be read, neutral values are used: {error}")
        return Series()
    if not isinstance(document, dict):
        step.notice("The series manifest is not a JSON object, neutral values are used.")
        return Series()
    return Series(document)


def read_for_update(path):
    """The whole manifest document for a write-back; a file that cannot be read is never replaced."""
    try:
        document = edl.read_json(path, folder_file.SMALL_CAP)
    except FileNotFoundError:
        raise StepError(f"The series manifest does not exist: {path}")
    except (OSError, ValueError, UnicodeDecodeError) as error:
        raise StepError(f"The series manifest could not be read, so it was not changed: {error}")
    if not isinstance(document, dict):
        raise StepError("The series manifest is not a JSON object, so it was not changed.")
    return document


def write(path, document):
    mode = None
    try:
        mode = os.stat(path).st_mode & 0o777
    except OSError:
        pass
    edl.write_json_atomically(path, document)
    if mode is not None:
        os.chmod(path, mode)
