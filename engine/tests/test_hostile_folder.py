"""A received project folder holding, under a name a step reads, a pipe nobody writes to, a link
to an endless device, a sparse file of 300 MB or a link out of the folder: every step that reads
the name ends soon, says which file it refused, and keeps its memory small."""

import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest

from . import support
from .support import ENGINE, engine_argv, engine_env
from .test_review_steps import WORDS, whole_cut, write_cut

HUGE = 300 * 1024 * 1024
MEMORY_CAP = 100 * 1024 * 1024
# Only a guard against a hang; what a step takes is printed, not judged.
GUARD_S = 300

PLANTS = ("pipe", "link to /dev/zero", "300 MB", "link out")


def plant(path, kind, outside):
    """Puts `kind` at `path`; a link out leads to a copy, outside the folder, of what was there."""
    if os.path.lexists(path):
        if kind == "link out":
            shutil.copyfile(path, outside)
        os.unlink(path)
    elif kind == "link out":
        with open(outside, "w") as f:
            f.write("{}")
    if kind == "pipe":
        os.mkfifo(path)
    elif kind == "link to /dev/zero":
        os.symlink("/dev/zero", path)
    elif kind == "300 MB":
        with open(path, "wb") as f:
            f.truncate(HUGE)
    else:
        os.symlink(outside, path)


def run_measured(module, args):
    """Runs a step; its exit status (None when it had to be stopped), its output and its own peak
    memory in bytes (its children, such as ffmpeg, apart)."""
    proc = subprocess.Popen(engine_argv(module, args), cwd=ENGINE, env=engine_env(), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = []
    reader = threading.Thread(target=lambda: output.append(proc.stdout.read()), daemon=True)
    reader.start()
    guard = threading.Timer(GUARD_S, proc.kill)
    guard.start()
    _, status, usage = os.wait4(proc.pid, 0)
    guard.cancel()
    proc.returncode = os.waitstatus_to_exitcode(status)
    reader.join()
    proc.stdout.close()
    stopped = os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGKILL
    return None if stopped else proc.returncode, b"".join(output).decode("utf-8", "replace"), usage.ru_maxrss * 1024


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class HostileFolderTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.clip = os.path.join(support.temp_folder_for_class(cls), "clip.mp4")
        support.ffmpeg("-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=48000", "-t", "20", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                       "-c:a", "aac", "-shortest", cls.clip)

    def folder_with_everything(self):
        folder = support.temp_folder(self)
        shutil.copyfile(self.clip, os.path.join(folder, "clip.mp4"))
        write_cut(folder, whole_cut())
        files = {
            "transcript.clean.json": {"words": WORDS, "cleaning": {}},
            "copy.json": {"title": "T", "description": "D", "tags": ["t"]},
            "glossary.json": {"w1": "W1"},
            "texts.json": {"main": "Main", "accent": "Accent", "badge": "1"},
            "note.json": {"text": "A note."},
        }
        for name, document in files.items():
            with open(os.path.join(folder, name), "w") as f:
                json.dump(document, f)
        with open(os.path.join(folder, "final.srt"), "w") as f:
            f.write("1\n00:00:00,500 --> 00:00:01,000\nw0\n")
        with open(os.path.join(folder, "project.md"), "w") as f:
            f.write("# Project notes\n")
        shutil.copyfile(self.clip, os.path.join(folder, "render.mp4"))
        support.ffmpeg("-f", "lavfi", "-i", "color=c=gray:size=320x180", "-frames:v", "1",
                       os.path.join(folder, "thumbnail.png"))
        return folder

    def cases(self, folder):
        """(the step, its arguments, the name it reads that is planted)."""
        f = lambda name: os.path.join(folder, name)  # noqa: E731
        edl, transcript, clean = f("edit.edl.json"), f("transcript.json"), f("transcript.clean.json")
        return [
            ("edl", ["--check", edl], "edit.edl.json"),
            ("approve", ["--edl", edl, "--approver", "ann", "--source", f("clip.mp4")], "edit.edl.json"),
            ("render", [edl, "-o", f("out.mp4"), "--source", f("clip.mp4")], "edit.edl.json"),
            ("export_captions", [edl, "-o", f("final"), "--format", "both"], "edit.edl.json"),
            ("export_captions", [edl, "-o", f("final"), "--format", "both"], "transcript.clean.json"),
            ("export_captions", [edl, "-o", f("final"), "--format", "both", "--glossary"], "glossary.json"),
            ("clean_transcript", [transcript, "-o", f("cleaned.json")], "transcript.json"),
            ("pack_transcripts", ["--edit-dir", folder], "transcript.clean.json"),
            ("cut_decision", [clean, "-o", edl, "--video", f("clip.mp4")], "transcript.clean.json"),
            ("cut_decision", [clean, "-o", edl, "--video", f("clip.mp4")], "edit.edl.json"),
            ("copy_gen", ["--transcript", transcript, "--edl", edl, "--dump-prompt"], "transcript.json"),
            ("youtube_assets", ["--edl", edl, "--transcript", transcript, "--no-model-calls"], "edit.edl.json"),
            ("youtube_assets", ["--edl", edl, "--transcript", transcript, "--no-model-calls", "--copy-json",
                                f("copy.json")], "copy.json"),
            ("redact", ["apply", "--edl", edl, "--force-cut", "0.5", "0.8"], "edit.edl.json"),
            ("project_md", [folder, "--feedback-json", f("note.json")], "project.md"),
            ("project_md", [folder, "--feedback-json", f("note.json")], "note.json"),
            ("translate_captions", [f("final.srt"), "--to", "de", "--dump-requests"], "final.srt"),
            ("thumbnail_compose", [f("thumbnail.png"), "--texts-json", f("texts.json"), "--side", "left", "-o",
                                   f("composed.png")], "thumbnail.png"),
            ("thumbnail_compose", [f("thumbnail.png"), "--texts-json", f("texts.json"), "--side", "left", "-o",
                                   f("composed.png")], "texts.json"),
            ("music_bed", ["--in", f("render.mp4"), "--out", f("render.music.mp4")], "render.mp4"),
        ]

    def test_each_step_refuses_a_planted_file_by_name_soon_and_small(self):
        outside = support.temp_folder(self)
        for index in range(len(self.cases("/"))):
            for kind in PLANTS:
                folder = self.folder_with_everything()
                module, args, name = self.cases(folder)[index]
                with self.subTest(step=module, file=name, plant=kind):
                    plant(os.path.join(folder, name), kind, os.path.join(outside, name))
                    started = time.monotonic()
                    status, output, peak = run_measured(module, args)
                    took = time.monotonic() - started
                    print(f"\n{module} with {name} as {kind}: {took:.2f} s, {peak / 2 ** 20:.0f} MB",
                          file=sys.stderr)
                    self.assertIsNotNone(status, f"{module} did not end")
                    # A file the step cannot do without ends it; one it can (the copy) is a notice.
                    self.assertTrue(any(name in line and '"event":"error"' in line for line in output.splitlines())
                                    or (status != 0 and name in output), output)
                    self.assertLess(peak, MEMORY_CAP)
                shutil.rmtree(folder, ignore_errors=True)


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class ToolEnvironmentTest(unittest.TestCase):
    def test_a_tool_of_a_step_gets_none_of_the_keys_the_step_was_handed(self):
        folder = support.temp_folder(self)
        video = os.path.join(folder, "render.mp4")
        support.ffmpeg("-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=48000", "-t", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                       "-c:a", "aac", "-shortest", video)
        tools = os.path.join(folder, "bin")
        os.makedirs(tools)
        seen = os.path.join(folder, "seen")
        for name in ("ffmpeg", "ffprobe"):
            with open(os.path.join(tools, name), "w") as f:
                f.write(f"#!/bin/sh\nenv >> '{seen}'\nexec {shutil.which(name)} \"$@\"\n")
            os.chmod(os.path.join(tools, name), 0o755)
        keys = {name: "canary-" + name for name in ("OPENROUTER_API_KEY", "YOUTUBE_CLIENT_SECRET", "HF_TOKEN",
                                                    "AWS_SECRET_ACCESS_KEY", "DATABASE_PASSWORD")}
        proc = subprocess.run(engine_argv("music_bed", ["--in", video, "--out", os.path.join(folder, "m.mp4")]),
                              cwd=ENGINE, env=engine_env(extra_path=tools, **keys), capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, timeout=GUARD_S)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        with open(seen) as f:
            environments = f.read()
        self.assertIn("PATH=", environments)
        self.assertNotIn("canary-", environments)


if __name__ == "__main__":
    unittest.main()
