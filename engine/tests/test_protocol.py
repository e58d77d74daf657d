"""How steps end: interrupted, refused, misused."""

import ast
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import threading
import time
import unittest
import unittest.mock

from . import support
from .support import ENGINE, run_step


def children_of(pid):
    """Process ids whose parent is pid, read from /proc."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat.rsplit(")", 1)[1].split()
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def processes_with(setting):
    """Live processes whose environment holds ``setting`` (NAME=value)."""
    wanted = setting.encode("utf-8")
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if wanted in f.read().split(b"\0") and alive(int(entry)):
                    found.append(int(entry))
        except (OSError, ValueError):
            continue
    return found


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode("utf-8", "replace")
    except OSError:
        return ""


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return False
    return state != "Z"


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class InterruptTest(unittest.TestCase):
    """SIGINT ends a step with 130 at once, its tools with it, and leaves no partial file."""

    @classmethod
    def setUpClass(cls):
        cls.clip = support.proposal_clip()

    def start_transcription(self, slow_tools):
        folder = support.temp_folder(self)
        self.tmp = os.path.join(folder, "tmp")
        self.out = os.path.join(folder, "edit")
        os.makedirs(self.tmp)
        os.makedirs(self.out)
        extra = None
        if slow_tools:
            # The real ffmpeg, reading its input at playing speed, so that it is caught running.
            extra = os.path.join(folder, "bin")
            os.makedirs(extra)
            with open(os.path.join(extra, "ffmpeg"), "w") as f:
                f.write(f"#!/bin/sh\nexec {shutil.which('ffmpeg')} -re \"$@\"\n")
            os.chmod(os.path.join(extra, "ffmpeg"), 0o755)
        env = support.engine_env(extra_path=extra, TMPDIR=self.tmp, LUMVARDE_HEARTBEAT_SECONDS="0.2")
        proc = subprocess.Popen(support.engine_argv("transcribe", [self.clip.video, "-o",
                                                                   os.path.join(self.out, "transcript.json")]),
                                cwd=ENGINE, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                stdin=subprocess.DEVNULL, text=True)
        self.addCleanup(proc.stdout.close)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(line) for line in proc.stdout], daemon=True).start()
        return proc, lines

    # Every timeout here only guards against a hang: a loaded machine may take its time.
    def wait_for(self, lines, what, matches, timeout=120):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                event = json.loads(lines.get(timeout=0.5))
            except queue.Empty:
                continue
            if matches(event):
                return
        self.fail(f"never reported {what}")

    def wait_for_message(self, lines, message):
        self.wait_for(lines, repr(message), lambda event: event.get("msg") == message)

    def interrupt(self, proc):
        proc.send_signal(signal.SIGINT)
        return proc.wait(timeout=120)

    def children_once_started(self, proc, named=""):
        """The step's children once one whose command line holds ``named`` runs."""
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and proc.poll() is None:
            found = children_of(proc.pid)
            if any(named in command_line(pid) for pid in found):
                return found
            time.sleep(0.05)
        return []

    def assert_nothing_left(self):
        self.assertEqual(os.listdir(self.out), [])
        self.assertEqual(os.listdir(self.tmp), [])

    def test_interrupt_while_extracting_audio_stops_ffmpeg(self):
        proc, lines = self.start_transcription(slow_tools=True)
        self.wait_for_message(lines, "extracting audio track")
        tools = self.children_once_started(proc, named="ffmpeg")
        self.assertTrue(tools, "ffmpeg never started")
        # A long tool run is no silence: the step keeps saying it is alive.
        self.wait_for(lines, "a heartbeat", lambda event: event.get("heartbeat") is True)
        self.assertEqual(self.interrupt(proc), 130)
        # The step has ended; the tools it started must have ended before it.
        for pid in tools:
            self.assertFalse(alive(pid), f"tool {pid} outlived the step")
        self.assert_nothing_left()

    def test_interrupt_while_decoding_speech(self):
        proc, lines = self.start_transcription(slow_tools=False)
        self.wait_for_message(lines, "unit 1/1")
        decoders = self.children_once_started(proc)
        self.assertTrue(decoders, "no decoder was running")
        self.assertEqual(self.interrupt(proc), 130)
        for pid in decoders:
            self.assertFalse(alive(pid), f"decoder {pid} outlived the step")
        self.assert_nothing_left()


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class RefusalTest(unittest.TestCase):
    def unreadable_transcripts(self, folder):
        cases = {
            "missing": None,
            "not JSON": "{\"words\": [",
            "no words": "{\"language\": \"en\"}",
            "a word without a time": "{\"words\": [{\"word\": \"hi\", \"start\": null, \"end\": 1}]}",
        }
        for name, text in cases.items():
            path = os.path.join(folder, name.replace(" ", "_") + ".json")
            if text is not None:
                with open(path, "w") as f:
                    f.write(text)
            yield name, path

    def assert_refused(self, run, code):
        self.assertNotEqual(run.returncode, 0)
        for line in run.lines:
            self.assertIsInstance(json.loads(line), dict)
        last = run.last()
        self.assertEqual((last["event"], last["fatal"], last.get("msg_code")), ("error", True, code))

    def test_an_unreadable_transcript_is_refused_by_every_reader(self):
        folder = support.temp_folder(self)
        edl_path = os.path.join(folder, "edit.edl.json")
        for name, path in self.unreadable_transcripts(folder):
            with self.subTest(transcript=name):
                run = run_step("cut_decision", path, "-o", edl_path, "--policy", "standard", "--cut-grade", "standard")
                self.assert_refused(run, "transcript_unreadable")
                self.assertEqual(run.last()["step"], "cut_decision")
                self.assertFalse(os.path.exists(edl_path))
                run = run_step("clean_transcript", path, "-o", os.path.join(folder, "clean.json"))
                self.assert_refused(run, "transcript_unreadable")
        run = run_step("pack_transcripts", "--edit-dir", folder)
        self.assert_refused(run, "transcript_unreadable")

    def test_usage_errors_are_reported_as_a_fatal_line(self):
        run = run_step("cut_decision", "transcript.clean.json", "--policy", "Standard")
        self.assertEqual(run.returncode, 2)
        self.assertEqual((run.last()["event"], run.last()["step"], run.last()["fatal"]),
                         ("error", "cut_decision", True))

    def test_a_source_without_sound_is_refused_and_leaves_no_decoder(self):
        folder = support.temp_folder(self)
        video = os.path.join(folder, "silent.mp4")
        support.ffmpeg("-f", "lavfi", "-i", "testsrc2=size=160x90:rate=5", "-t", "2", "-an", video)
        # Every child of the step carries this folder in its environment.
        marker = os.path.join(folder, "tmp")
        os.makedirs(marker)
        run = run_step("transcribe", video, "-o", os.path.join(folder, "t.json"),
                       env=support.engine_env(TMPDIR=marker))
        self.assertEqual(run.returncode, 1)
        self.assertIn("has no audio track", run.last()["error"])
        self.assertEqual(sorted(os.listdir(folder)), ["silent.mp4", "tmp"])
        self.assertEqual(processes_with(f"TMPDIR={marker}"), [])

    def test_a_missing_source_fails_with_its_reason(self):
        folder = support.temp_folder(self)
        run = run_step("transcribe", os.path.join(folder, "nothing.mov"), "-o", os.path.join(folder, "t.json"))
        self.assertEqual(run.returncode, 1)
        self.assertIn("does not exist", run.last()["error"])
        self.assertEqual(os.listdir(folder), [])


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class EnvironmentCheckTest(unittest.TestCase):
    def test_the_speech_library_imports_under_the_checked_name(self):
        # The application's environment check imports the recogniser under this name.
        result = subprocess.run(support.engine_argv("edl", ["--version"])[:1] + ["-c", "import mlx_whisper"],
                                cwd=ENGINE, env=support.engine_env(), capture_output=True, text=True,
                                timeout=60, stdin=subprocess.DEVNULL)
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()


class FinalLineTest(unittest.TestCase):
    def test_nothing_follows_done_even_a_racing_heartbeat(self):
        # A heartbeat thread that wakes just after the step printed "done" must stay silent.
        script = (
            "import io, sys\n"
            "from helpers.step import Step\n"
            "step = Step('x')\n"
            "step.start()\n"
            "step.done()\n"
            "step.emit('progress', heartbeat=True)\n"
        )
        result = subprocess.run([os.path.join(ENGINE, "python", "bin", "python3"), "-c", script],
                                cwd=ENGINE, capture_output=True, text=True, timeout=60,
                                stdin=subprocess.DEVNULL, env={**os.environ, "LUMVARDE_PROGRESS": "1"})
        self.assertEqual(result.returncode, 0, result.stderr)
        events = [json.loads(line)["event"] for line in result.stdout.splitlines()]
        self.assertEqual(events, ["start", "done"])


class LockedTemporaryTest(unittest.TestCase):
    """The application's sweep removes a temporary nobody holds. A temporary must never carry its
    sweepable name without its lock, or a sweep while a step runs takes the step's file."""

    def test_the_name_appears_only_with_the_lock(self):
        import fcntl
        import tempfile as tempfiles
        from helpers import edl, step
        sweepable = re.compile(r"^\..+\.[a-z0-9_]{8}\.tmp$")
        with tempfiles.TemporaryDirectory() as folder:
            seen = []
            real_rename = os.rename

            def sweep_at_every_rename(src, dst):
                # What a sweep would find at this moment: each temporary by its name, held or not.
                for name in os.listdir(folder):
                    if sweepable.match(name):
                        probe = os.open(os.path.join(folder, name), os.O_RDONLY)
                        try:
                            fcntl.flock(probe, fcntl.LOCK_EX | fcntl.LOCK_NB)
                            seen.append(name)
                        except OSError:
                            pass
                        finally:
                            os.close(probe)
                real_rename(src, dst)

            with unittest.mock.patch.object(os, "rename", sweep_at_every_rename), \
                    unittest.mock.patch.object(os, "replace", sweep_at_every_rename):
                fd, path = step.locked_temporary(folder, ".audio.")
                self.assertRegex(os.path.basename(path), sweepable)
                sweep_at_every_rename(path, path)
                edl.write_json_atomically(os.path.join(folder, "edit.edl.json"), {"a": 1})
            os.close(fd)
            self.assertEqual(seen, [])
            self.assertEqual(sorted(os.listdir(folder)), [".audio." + path.rsplit(".audio.", 1)[1],
                                                          "edit.edl.json"])


HELPERS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "helpers")


class ImportOrderTest(unittest.TestCase):
    def engine_imports(self):
        """Which engine module imports which, at the top or late inside a function."""
        modules = {name[:-3] for name in os.listdir(HELPERS) if name.endswith(".py")}
        graph = {}
        for module in modules:
            with open(os.path.join(HELPERS, module + ".py"), encoding="utf-8") as f:
                tree = ast.parse(f.read())
            found = set()
            for node in ast.walk(tree):
                if isinstance(node, ast.ImportFrom) and node.level == 1:
                    found.update([node.module.split(".")[0]] if node.module else [a.name for a in node.names])
                elif isinstance(node, ast.ImportFrom) and (node.module or "").startswith("helpers"):
                    parts = node.module.split(".")
                    found.update([parts[1]] if len(parts) > 1 else [a.name for a in node.names])
                elif isinstance(node, ast.Import):
                    found.update(a.name.split(".")[1] for a in node.names if a.name.startswith("helpers."))
            graph[module] = found & modules - {module}
        return graph

    def test_no_engine_module_imports_itself_through_others(self):
        graph = self.engine_imports()
        state = {}

        def circle_from(module, path):
            state[module] = "open"
            for used in sorted(graph[module]):
                if state.get(used) == "open":
                    return path[path.index(used):] + [used]
                if used not in state:
                    found = circle_from(used, path + [used])
                    if found:
                        return found
            state[module] = "done"
            return None

        for module in sorted(graph):
            if module not in state:
                circle = circle_from(module, [module])
                self.assertIsNone(circle, " imports ".join(circle or []))


APPLICATION_LIST = os.path.join(os.path.dirname(HELPERS), "..", "src", "support", "ProcessEnvironment.cpp")


class ToolEnvironmentListTest(unittest.TestCase):
    def test_a_tool_gets_only_listed_names(self):
        from helpers import step
        given = {"PATH": "/usr/bin", "HOME": "/home/u", "LC_ALL": "C.UTF-8", "LUMVARDE_PROGRESS": "1",
                 "XDG_RUNTIME_DIR": "/run/user/1", "OPENROUTER_API_KEY": "sk-or-given",
                 "YOUTUBE_CLIENT_SECRET": "/tmp/client.json", "OPENAI_API_KEY_BACKUP": "sk-backup",
                 "GH_PAT": "ghp_pat", "DATABASE_URL": "postgres://app:pw@db/app", "SENTRY_DSN": "https://k@s/1",
                 "GOOGLE_APPLICATION_CREDENTIALS": "/home/u/creds.json", "XDG_SESSION_TOKEN": "t"}
        with unittest.mock.patch.dict(os.environ, given, clear=True):
            self.assertEqual(step.tool_environment(),
                             {"PATH": "/usr/bin", "HOME": "/home/u", "LC_ALL": "C.UTF-8", "LUMVARDE_PROGRESS": "1",
                              "XDG_RUNTIME_DIR": "/run/user/1"})

    def test_the_list_is_the_applications(self):
        # The application gives its children the same list (src/support/ProcessEnvironment.cpp).
        from helpers import step
        with open(APPLICATION_LIST, encoding="utf-8") as f:
            source = f.read()

        def strings_of(function):
            body = source[source.index(function):]
            body = body[:body.index("return ")]
            return re.findall(r'u"([^"]+)"_s', body)

        self.assertEqual(set(strings_of("listedNames()")), set(step._LISTED_NAMES))
        self.assertEqual(set(strings_of("listedPrefixes()")), set(step._LISTED_PREFIXES))
