"""The protocol every step speaks with the application.

With ``LUMVARDE_PROGRESS=1`` standard output carries one JSON object per line, each with
"event" ("start", "progress", "done" or "error") and "step"; nothing else is printed there.
Without it the same events go to standard error as plain lines, for a person at a terminal.

A step ends with status 0 after its ``done`` line, with 1 after a fatal ``error`` line, with 2
after a usage error, and with 128 + the signal number when it is interrupted (130 for SIGINT,
143 for SIGTERM). An interrupted step takes its child processes along and leaves no temporary
file behind: outputs only ever appear complete, through a rename.
"""

import argparse
import ctypes
import fcntl
import json
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback

from . import heap

# How often a running step says it is alive; LUMVARDE_HEARTBEAT_SECONDS overrides it.
HEARTBEAT_SECONDS = 5.0

try:
    _libc = ctypes.CDLL(None, use_errno=True)
    _prctl = _libc.prctl
except (OSError, AttributeError):  # not Linux
    _prctl = None
_PR_SET_PDEATHSIG = 1


def _child_setup(parent):
    # Runs in the forked child before exec: the tool dies with us even when we are killed
    # outright, since it lives in its own process group where our signals do not reach.
    # The signal follows the forking thread, so tools are only ever started from the main one.
    if _prctl is not None:
        _prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
    # We may have gone before the signal was armed: then the tool must not start at all.
    if os.getppid() != parent:
        os._exit(127)


def is_secret_name(name):
    """Whether an environment variable's name is that of a secret, by the application's rule: it
    holds TOKEN, SECRET, PASSWORD or PASSWD, ends in KEY, or begins with AWS_. Such a name is never
    passed on by the list below, whatever it begins with."""
    upper = name.upper()
    return (any(word in upper for word in ("TOKEN", "SECRET", "PASSWORD", "PASSWD"))
            or upper.endswith("KEY") or upper.startswith("AWS_"))


# What a tool may get of the step's environment: the list the application gives its own children
# by (support/ProcessEnvironment.cpp), with the engine's own settings. Any other variable (the keys
# the step was handed by name above all) stays with the step.
_LISTED_NAMES = frozenset({
    "PATH", "HOME", "USER", "LOGNAME", "SHELL", "LANG", "LANGUAGE", "TZ", "TMPDIR", "TERM",
    "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "DESKTOP_SESSION",
    "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID", "XMODIFIERS", "NO_AT_BRIDGE",
    "AT_SPI_BUS_ADDRESS", "DESKTOP_STARTUP_ID",
    "BROWSER", "PYTHONPATH", "PYTHONDONTWRITEBYTECODE", "NUMBA_CACHE_DIR", "LD_LIBRARY_PATH",
    "SSL_CERT_FILE", "SSL_CERT_DIR", "http_proxy", "https_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY",
    "NO_PROXY",
    "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS",
})
_LISTED_PREFIXES = (
    "XDG_", "LC_", "LUMVARDE_", "QT_", "QML_", "QML2_", "QSG_", "QV4_", "GST_", "PULSE_", "PIPEWIRE_", "ALSA_",
    "MESA_", "LIBGL_", "GALLIUM_", "__GLX_", "__EGL_", "LIBVA_", "VDPAU_", "VK_", "FONTCONFIG_", "XCURSOR_",
    "GTK_", "GDK_", "GIO_", "GSETTINGS_",
)


def is_listed(name):
    """Whether a variable may stand in a tool's environment."""
    if is_secret_name(name):
        return False
    return name in _LISTED_NAMES or any(name.startswith(p) and len(name) > len(p) for p in _LISTED_PREFIXES)


def tool_environment():
    """The step's environment as a tool (ffmpeg, a browser) gets it: only the listed names, none of
    the keys the step itself was handed."""
    return {name: value for name, value in os.environ.items() if is_listed(name)}


# Temporary files that a write is filling right now, each renamed into place once complete: an
# interrupted step removes them. Re-entrant: the signal handler runs on the main thread, perhaps
# while it holds the lock. The step stands below every module it runs, which register here.
_pending_lock = threading.RLock()
_pending = set()


def track_temporary(path):
    """Marks ``path`` as a temporary file being written, removed should the step be interrupted."""
    with _pending_lock:
        _pending.add(path)


def untrack_temporary(path):
    """The temporary file ``path`` has been renamed into place or removed."""
    with _pending_lock:
        _pending.discard(path)


def remove_pending_temporaries():
    """Removes temporary files of writes that an interruption cut short."""
    with _pending_lock:
        paths = list(_pending)
    for temp in paths:
        try:
            os.unlink(temp)
        except OSError:
            pass


class StepError(Exception):
    """A failure the step reports as its fatal error line (optionally with a message code)."""

    def __init__(self, message, code=None, params=None, status=1):
        super().__init__(message)
        self.code = code
        self.params = params
        self.status = status


class ArgumentParser(argparse.ArgumentParser):
    """An argument parser whose usage errors are reported as the step's fatal error line."""

    def __init__(self, *args, step=None, **kwargs):
        super().__init__(*args, **kwargs)
        self._step = step

    def error(self, message):
        if self._step is not None:
            self._step.emit("error", error=f"{self.prog}: {message}", fatal=True)
        self.print_usage(sys.stderr)
        sys.stderr.write(f"{self.prog}: error: {message}\n")
        sys.exit(2)


def _clean(value):
    """Replaces floats that JSON cannot carry; the protocol never sends NaN or infinity."""
    if isinstance(value, float) and not math.isfinite(value):
        return None
    return value


class Step:
    def __init__(self, name):
        self.name = name
        self.json_lines = os.environ.get("LUMVARDE_PROGRESS") == "1"
        self._out_lock = threading.Lock()
        # Re-entrant: the signal handler runs on the main thread, perhaps while it holds the lock.
        self._children_lock = threading.RLock()
        self._children = set()
        self._starting = False
        self._pending_signal = None
        self._temp_dirs = set()
        # Open descriptors of our work folders, each locked: a lock nobody holds marks a folder
        # that a killed step left behind.
        self._work_holders = {}
        # Folders that hold work folders and go once they are empty (see remove_when_empty).
        self._emptied_parents = []
        self._heartbeat_stop = threading.Event()
        self._heartbeat_thread = None
        self._last_pct = None
        # Set once the final line (done, or a fatal error) is out: nothing may follow it.
        self._finished = False

    # --- progress lines -------------------------------------------------------------------

    def emit(self, event, **fields):
        record = {"event": event, "step": self.name}
        for key, value in fields.items():
            value = _clean(value)
            if value is not None:
                record[key] = value
        final = event == "done" or (event == "error" and record.get("fatal") is not False)
        if self.json_lines:
            line = json.dumps(record, ensure_ascii=False, allow_nan=False, separators=(",", ":"))
            stream = sys.stdout
        else:
            text = " ".join(f"{k}={v}" for k, v in record.items() if k not in ("event", "step"))
            line = f"{self.name}: {event} {text}"
            stream = sys.stderr
        with self._out_lock:
            # A heartbeat racing the final line must not come after it.
            if self._finished:
                return
            self._finished = final
            stream.write(line + "\n")
            stream.flush()

    def start(self, msg=None, **fields):
        self.emit("start", msg=msg, **fields)

    def progress(self, pct=None, msg=None, force=False, **fields):
        """Reports progress; a percentage that moved by less than half a point is not repeated."""
        if pct is not None:
            pct = max(0.0, min(100.0, round(float(pct), 1)))
            if not force and msg is None and not fields and self._last_pct is not None \
                    and abs(pct - self._last_pct) < 0.5:
                return
            self._last_pct = pct
        self.emit("progress", pct=pct, msg=msg, **fields)

    def notice(self, error, code=None, params=None):
        """A non-fatal error: the application shows it as a notice or a warning of the step."""
        self.emit("error", error=error, fatal=False, msg_code=code, params=params)

    def done(self, output=None, msg=None, **fields):
        self.stop_heartbeat()
        self.emit("done", output=output, msg=msg, **fields)

    # --- liveness -------------------------------------------------------------------------

    def start_heartbeat(self):
        if self._heartbeat_thread is not None:
            return
        try:
            interval = float(os.environ.get("LUMVARDE_HEARTBEAT_SECONDS", HEARTBEAT_SECONDS))
        except ValueError:
            interval = HEARTBEAT_SECONDS
        interval = max(0.05, interval) if math.isfinite(interval) else HEARTBEAT_SECONDS

        def beat():
            while not self._heartbeat_stop.wait(interval):
                self.emit("progress", heartbeat=True)

        self._heartbeat_thread = threading.Thread(target=beat, name="heartbeat", daemon=True)
        self._heartbeat_thread.start()

    def stop_heartbeat(self):
        self._heartbeat_stop.set()

    # --- children and temporary files -----------------------------------------------------

    def popen(self, argv, **kwargs):
        """Starts a tool in its own process group, with no standard input."""
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        kwargs.setdefault("env", tool_environment())
        parent = os.getpid()
        # A stop signal that comes while the tool is being started waits until the tool is
        # known, so that the stop ends it too; otherwise it would outlive the step.
        self._starting = True
        try:
            proc = subprocess.Popen(argv, start_new_session=True,
                                    preexec_fn=lambda: _child_setup(parent), **kwargs)
            with self._children_lock:
                self._children.add(proc)
        except OSError as error:
            raise StepError(f"{os.path.basename(argv[0])} could not be started: {error.strerror}")
        finally:
            self._starting = False
            if self._pending_signal is not None:
                self._stop(self._pending_signal)
        return proc

    def reap(self, proc):
        proc.wait()
        with self._children_lock:
            self._children.discard(proc)
        return proc.returncode

    def temp_dir(self, prefix, dir=None):
        """A private folder removed when the step ends, however it ends; ``dir`` keeps it on
        the output's file system, so that a finished file can be renamed into place. Work
        folders of the same name that a killed step left there are removed first."""
        if dir is not None:
            remove_stale_work_folders(dir, prefix)
        path, holder = _held_work_folder(prefix, dir)
        self._temp_dirs.add(path)
        self._work_holders[path] = holder
        return path

    def remove_when_empty(self, path):
        """Removes the folder ``path`` when the step ends, however it ends, if nothing is left in
        it then (a folder made only to hold this step's work folders)."""
        self._emptied_parents.append(path)

    def _remove_emptied_parents(self):
        for path in self._emptied_parents:
            try:
                os.rmdir(path)
            except OSError:
                pass

    def remove_temp_dir(self, path):
        shutil.rmtree(path, ignore_errors=True)
        self._temp_dirs.discard(path)
        holder = self._work_holders.pop(path, None)
        if holder is not None:
            os.close(holder)

    def _stop_children(self):
        with self._children_lock:
            children = list(self._children)
        for proc in children:
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        for proc in children:
            try:
                os.waitpid(proc.pid, 0)
            except ChildProcessError:
                pass

    def _remove_temporaries(self):
        for path in list(self._temp_dirs):
            shutil.rmtree(path, ignore_errors=True)
        self._remove_emptied_parents()
        remove_pending_temporaries()

    def _on_signal(self, signum, _frame):
        if self._starting:
            self._pending_signal = signum
            return
        self._stop(signum)

    def _stop(self, signum):
        self._stop_children()
        self._remove_temporaries()
        os._exit(128 + signum)

    def install_signal_handlers(self):
        signal.signal(signal.SIGINT, self._on_signal)
        signal.signal(signal.SIGTERM, self._on_signal)

    def wait_for(self, thread, poll=0.1):
        """Joins a worker thread in short steps, so that a signal is handled at once."""
        while thread.is_alive():
            thread.join(poll)


# A work folder is named <prefix><8 random characters> (tempfile.mkdtemp's own shape); it only
# takes that name once it is locked, so that no sweep can take it for a stale one in between.
_WORK_SUFFIX = re.compile(r"[a-z0-9_]{8}")
_PENDING_SUFFIX = ".pending"


def locked_temporary(folder, prefix, suffix=".tmp"):
    """A new temporary file in ``folder`` and its open descriptor, locked before it takes its name.

    The application's sweep removes a temporary that nobody holds, so it must never find one
    between its creation and its lock: the file is made under a pending name, locked, then
    renamed. On a file system without locks it stays unlocked; the sweep cannot lock it either."""
    fd, pending = tempfile.mkstemp(prefix=prefix, suffix=suffix + _PENDING_SUFFIX, dir=folder)
    # An interruption before the rename removes the pending file as any temporary of the step.
    track_temporary(pending)
    try:
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            pass
        path = pending[:-len(_PENDING_SUFFIX)]
        os.rename(pending, path)
    except BaseException:
        os.close(fd)
        try:
            os.unlink(pending)
        except OSError:
            pass
        raise
    finally:
        untrack_temporary(pending)
    return fd, path


def _held_work_folder(prefix, dir):
    """A new work folder and the open, locked descriptor that marks it as in use."""
    pending = tempfile.mkdtemp(prefix=prefix, suffix=_PENDING_SUFFIX, dir=dir)
    holder = os.open(pending, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    try:
        fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
        path = pending[:-len(_PENDING_SUFFIX)]
        os.rename(pending, path)
    except BaseException:
        os.close(holder)
        shutil.rmtree(pending, ignore_errors=True)
        raise
    return path, holder


def remove_stale_work_folders(folder, prefix):
    """Removes the work folders named ``prefix`` + 8 characters in ``folder`` that no running
    step holds: what a step killed outright (kill -9, a power cut) left behind. Folders of other
    names, links and folders of other accounts are left alone."""
    try:
        names = os.listdir(folder)
    except OSError:
        return
    for name in names:
        if not name.startswith(prefix):
            continue
        # A folder still pending its lock is not ours to judge.
        if not _WORK_SUFFIX.fullmatch(name[len(prefix):]):
            continue
        path = os.path.join(folder, name)
        try:
            holder = os.open(path, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC)
        except OSError:
            continue
        try:
            if os.fstat(holder).st_uid != os.getuid():
                continue
            try:
                fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except OSError:
                continue  # a running step holds it
            shutil.rmtree(path, ignore_errors=True)
        finally:
            os.close(holder)


def run(name, main, argv=None):
    """Runs ``main(step, argv)`` under the protocol and returns the exit status."""
    heap.reuse_freed_memory()
    step = Step(name)
    step.install_signal_handlers()
    try:
        status = main(step, sys.argv[1:] if argv is None else argv)
        return 0 if status is None else status
    except StepError as error:
        step.emit("error", error=str(error), fatal=True, msg_code=error.code, params=error.params)
        return error.status
    except SystemExit:
        raise
    except RecursionError:
        # Only input nested beyond reason gets this deep: say so instead of reporting a fault.
        step.emit("error", error="The input is nested too deeply to be read, so it was refused as malformed.",
                  fatal=True)
        return 1
    except Exception as error:  # an engine fault still ends with a readable error line
        traceback.print_exc(file=sys.stderr)
        step.emit("error", error=f"internal error: {type(error).__name__}: {error}", fatal=True)
        return 1
    finally:
        step.stop_heartbeat()
        step._stop_children()
        step._remove_temporaries()


def main_entry(name, main):
    sys.exit(run(name, main))


def elapsed_since(t0):
    return time.monotonic() - t0
