"""The read-only verbs behind the `lumvarde` command: a cut's summary and the check of a render."""

import json
import os
import unittest

from tests import support
from tests.test_edl_checks import base


def write_cut(folder, document=None, name="edit.edl.json"):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(document or base(), f)
    return path


def clip(folder, name, seconds, audio=True):
    path = os.path.join(folder, name)
    args = ["-f", "lavfi", "-i", f"{support.MOVING_PICTURE}:duration={seconds}"]
    if audio:
        args += ["-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}", "-c:a", "aac"]
    support.ffmpeg(*args, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-shortest", path)
    return path


class GetEdlTest(unittest.TestCase):
    def test_summary_lists_kept_and_cut_spans_with_totals(self):
        folder = support.temp_folder(self)
        run = support.run_step("agent_cli", "get-edl", "--edl", write_cut(folder), "--mode", "summary")
        self.assertEqual(run.returncode, 0, run.stderr)
        summary = json.loads(run.stdout)
        self.assertEqual([(s["start_s"], s["end_s"]) for s in summary["kept"]], [(0, 2), (3.5, 6)])
        self.assertEqual([(s["start_s"], s["reason"]) for s in summary["cut"]], [(2, "silence")])
        self.assertEqual(summary["totals"], {"kept_s": 4.5, "cut_s": 1.5, "kept_segments": 2, "cut_segments": 1})
        self.assertFalse(summary["approved"])

    def test_unusable_inputs(self):
        folder = support.temp_folder(self)
        broken = base()
        del broken["segments"]
        cases = {
            "missing": (["--edl", os.path.join(folder, "none.json")], 1),
            "invalid": (["--edl", write_cut(folder, broken, "broken.json")], 1),
            "no cut named": ([], 2),
            "unknown option": (["--edl", write_cut(folder), "--out", "r.json"], 2),
        }
        for name, (args, status) in cases.items():
            with self.subTest(name):
                run = support.run_step("agent_cli", "get-edl", *args)
                self.assertEqual(run.returncode, status, run.stderr)
                self.assertEqual(run.stdout, "")


class QaTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = support.temp_folder_for_class(cls)
        cls.cut = write_cut(cls.folder)
        cls.matching = clip(cls.folder, "render.mp4", 4.5)
        cls.long = clip(cls.folder, "long.mp4", 6)
        cls.silent = clip(cls.folder, "silent.mp4", 4.5, audio=False)

    def test_a_render_of_the_cut_passes_and_the_report_is_written(self):
        report_path = os.path.join(self.folder, "report.json")
        run = support.run_step("agent_cli", "qa", self.matching, "--edl", self.cut, "--out", report_path,
                               "--contact-sheet")
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(report_path, encoding="utf-8") as f:
            report = json.load(f)
        self.assertTrue(report["ok"], report)
        self.assertEqual(report["expected_duration_s"], 4.5)
        self.assertEqual(report["render"]["video_streams"], 1)
        self.assertTrue(os.path.getsize(report["contact_sheet"]) > 0)

    def test_a_render_that_differs_from_the_cut_fails(self):
        cases = {"too long": (self.long, "duration"), "no sound": (self.silent, "no audio stream")}
        for name, (video, problem) in cases.items():
            with self.subTest(name):
                run = support.run_step("agent_cli", "qa", video, "--edl", self.cut)
                self.assertEqual(run.returncode, 1, run.stderr)
                report = json.loads(run.stdout)
                self.assertFalse(report["ok"])
                self.assertTrue(any(p.startswith(problem) for p in report["problems"]), report["problems"])

    def test_refusals(self):
        cases = {
            "missing render": (["qa", os.path.join(self.folder, "none.mp4"), "--edl", self.cut], 1),
            "sheet without report": (["qa", self.matching, "--edl", self.cut, "--contact-sheet"], 1),
            "no cut": (["qa", self.matching], 2),
        }
        for name, (args, status) in cases.items():
            with self.subTest(name):
                self.assertEqual(support.run_step("agent_cli", *args).returncode, status)


if __name__ == "__main__":
    unittest.main()
