"""Reading the files of a project folder, which may have come from anywhere.

A folder received from someone else can hold, under a name a step reads, a pipe nobody writes to
(a plain open waits for ever), a link to an endless device (a plain read grows until the memory
runs out), a file of hundreds of megabytes, or a link to a file outside the folder. Every step
reads the folder's files through this module: a file is opened without following a link at its
name and without waiting on a pipe, must be a regular file, and is read only up to a cap. What is
refused is refused by the file's name, in a message the application shows as it is.

Of the rest of the engine this needs only the step's error class: ``edl`` reads through it.
"""

import errno
import os
import stat

from .step import StepError

# A document the engine writes (a cut, a transcript of hours, the copy) stays far below this.
DOCUMENT_CAP = 64 * 1024 * 1024
# Small side documents: a glossary, texts for a picture, a record of a few fields.
SMALL_CAP = 4 * 1024 * 1024

_OPEN_FLAGS = os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC


# Why a file was refused.
LINK, IRREGULAR, TOO_LARGE, FAILED, OUTSIDE = "link", "irregular", "too_large", "failed", "outside"

_READ_TEXTS = {
    LINK: "{name} was not read: it is a link. Put the file itself in the project folder.",
    IRREGULAR: "{name} was not read: it is not a regular file.",
    TOO_LARGE: "{name} was not read: it is too large ({detail} bytes).",
    FAILED: "{name} could not be read: {detail}.",
    OUTSIDE: "{name} is not a file of the project folder.",
}


class FileRefused(StepError, OSError):
    """A folder file that is not read: ``kind`` says why, ``name`` is the file's name.

    The step's own error class, so that an unhandled refusal becomes the step's fatal error line
    with its text, not an engine fault; and an OSError, so that callers which handle an unreadable
    file handle this one too."""

    def __init__(self, kind, name, detail=None):
        text = _READ_TEXTS[kind].format(name=name, detail=detail)
        StepError.__init__(self, text)
        self.kind, self.name, self.detail = kind, name, detail
        self.errno = errno.EINVAL
        self.strerror = text
        self.filename = None

    def __str__(self):
        return self.strerror


def refused(kind, name, detail=None):
    return FileRefused(kind, name, detail)


def is_refusal(error):
    return isinstance(error, FileRefused)


def reason(error, what):
    """What to say of a file that was not read: a refusal's own words, which name the file, else
    ``what`` and the error."""
    return str(error) if is_refusal(error) else f"{what}: {error}"


def describe(path):
    return os.path.basename(os.path.normpath(path)) or path


def open_regular(path, dir_fd=None, name=None):
    """An open descriptor of the regular file at ``path`` (relative to ``dir_fd`` when given), and
    its size; a link at the name, a pipe, a device or a folder is refused without waiting. A
    missing file raises FileNotFoundError, as a plain open does."""
    shown = name or describe(path)
    try:
        fd = os.open(path, _OPEN_FLAGS, dir_fd=dir_fd)
    except OSError as error:
        if error.errno == errno.ELOOP:
            raise refused(LINK, shown)
        if error.errno == errno.ENOENT:
            raise  # as a plain open says it: callers tell a missing file from a refused one
        raise refused(FAILED, shown, error.strerror)
    try:
        info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode):
            raise refused(IRREGULAR, shown)
        os.set_blocking(fd, True)
    except BaseException:
        os.close(fd)
        raise
    return fd, info.st_size


def _read_capped(fd, size, cap, shown):
    if size > cap:
        raise refused(TOO_LARGE, shown, size)
    parts, have = [], 0
    while True:
        # Never more than the cap and one byte: a file that grows while it is read is refused too.
        part = os.read(fd, min(1024 * 1024, cap + 1 - have))
        if not part:
            return b"".join(parts)
        parts.append(part)
        have += len(part)
        if have > cap:
            raise refused(TOO_LARGE, shown, f"more than {cap}")


def read_bytes(path, cap=DOCUMENT_CAP, name=None):
    """The whole content of a folder file of at most ``cap`` bytes."""
    shown = name or describe(path)
    fd, size = open_regular(path, name=shown)
    try:
        return _read_capped(fd, size, cap, shown)
    finally:
        os.close(fd)


def read_text(path, cap=DOCUMENT_CAP, name=None):
    shown = name or describe(path)
    data = read_bytes(path, cap, shown)
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        raise ValueError(f"{shown} is not UTF-8 text")


def check_regular(path, name=None):
    """Refuses a media file that a tool (ffmpeg) will open by its path unless it is a regular file
    that is not a link: a tool would wait on a pipe or follow the link out of the folder."""
    shown = name or describe(path)
    try:
        info = os.lstat(path)
    except FileNotFoundError:
        raise
    except OSError as error:
        raise refused(FAILED, shown, error.strerror)
    if stat.S_ISLNK(info.st_mode):
        raise refused(LINK, shown)
    if not stat.S_ISREG(info.st_mode):
        raise refused(IRREGULAR, shown)
    return info.st_size


class FolderFile:
    """A regular file of the folder, open: its size is that of the open file, so that what is read
    is what was checked, even when the name is swapped in between the check and the read."""

    def __init__(self, fd, name, size):
        self.fd, self.name, self.size = fd, name, size

    def close(self):
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1

    def read_all(self, cap):
        os.lseek(self.fd, 0, os.SEEK_SET)
        return _read_capped(self.fd, self.size, cap, self.name)


class ProjectFolder:
    """A project folder, opened once; every file taken from it is opened relative to that open
    folder, so a folder renamed or swapped meanwhile gives none of its files."""

    def __init__(self, path):
        self.path = os.path.realpath(path)
        try:
            self.fd = os.open(self.path, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
        except OSError as error:
            raise refused(FAILED, self.path, error.strerror)
        self.opened = []

    def close(self):
        for file in self.opened:
            file.close()
        os.close(self.fd)

    def contains(self, path):
        name = os.path.basename(path)
        return bool(name) and os.path.realpath(os.path.dirname(os.path.abspath(path))) == self.path

    def open(self, path):
        """The folder's file named by ``path``, which must name a file directly in the folder."""
        name = os.path.basename(path)
        if not self.contains(path):
            raise refused(OUTSIDE, name or path)
        fd, size = open_regular(name, dir_fd=self.fd, name=name)
        file = FolderFile(fd, name, size)
        self.opened.append(file)
        return file
