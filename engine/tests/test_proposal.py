"""The proposal road on spoken speech: transcribe, clean, pack, cut decision."""

import json
import os
import shutil
import unittest

from helpers import edl

from . import support
from .support import ENGINE, run_step

GRADES = {
    "gentle": ["--policy", "standard", "--min-silence", "1.3", "--breathing-room", "0.45"],
    "standard": ["--policy", "standard", "--min-silence", "1.2", "--breathing-room", "0.4"],
    "aggressive": ["--policy", "aggressive"],
}
KINDS = {"start", "progress", "done", "error"}


def cut_decision_argv(edit, video, grade):
    """The cut decision's arguments as the proposal pipeline passes them."""
    return [os.path.join(edit, "transcript.clean.json"), "-o", os.path.join(edit, "edit.edl.json"),
            *GRADES[grade], "--cut-grade", grade, "--video", video, "--content-profile", "auto",
            "--pause-vision"]


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class ProposalRoadTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.clip = support.proposal_clip()
        cls.edit = os.path.join(cls.clip.folder, "edit")
        os.makedirs(cls.edit, exist_ok=True)
        cls.runs = {
            "transcribe": run_step("transcribe", cls.clip.video, "-o", os.path.join(cls.edit, "transcript.json")),
        }
        cls.runs["clean_transcript"] = run_step("clean_transcript", os.path.join(cls.edit, "transcript.json"),
                                                "-o", os.path.join(cls.edit, "transcript.clean.json"))
        cls.runs["pack_transcripts"] = run_step("pack_transcripts", "--edit-dir", cls.edit)
        cls.runs["cut_decision"] = run_step("cut_decision", *cut_decision_argv(cls.edit, cls.clip.video, "standard"))

    def read(self, name):
        with open(os.path.join(self.edit, name), encoding="utf-8") as f:
            return json.load(f)

    def test_every_step_speaks_the_protocol_and_ends_done(self):
        for step, run in self.runs.items():
            with self.subTest(step=step):
                self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
                self.assertTrue(run.lines)
                for line in run.lines:
                    event = json.loads(line)
                    self.assertIsInstance(event, dict, line)
                    self.assertIn(event.get("event"), KINDS, line)
                    self.assertEqual(event.get("step"), step, line)
                events = run.events()
                self.assertEqual(events[0]["event"], "start")
                self.assertEqual(events[-1]["event"], "done")
                self.assertFalse([e for e in events if e["event"] == "error" and e.get("fatal") is not False])
                if "output" in events[-1]:
                    self.assertTrue(os.path.isfile(events[-1]["output"]), events[-1])

    def test_transcription_reports_its_phases(self):
        events = self.runs["transcribe"].events()
        messages = [e.get("msg") for e in events]
        self.assertIn("extracting audio track", messages)
        loading = next(e for e in events if e.get("msg") == "loading model")
        self.assertIs(loading["model_cached"], True)
        percents = [e["pct"] for e in events if "pct" in e]
        self.assertEqual(percents, sorted(percents))
        self.assertEqual(self.runs["cut_decision"].last()["output"], os.path.join(self.edit, "edit.edl.json"))

    def test_transcript_words_are_timed_in_order_and_mostly_recognised(self):
        words = self.read("transcript.json")["words"]
        self.assertTrue(words)
        starts = [w["start"] for w in words]
        self.assertEqual(starts, sorted(starts))
        for word in words:
            self.assertLessEqual(word["start"], word["end"])
            self.assertLessEqual(word["end"], self.clip.duration + 0.5)
        recognised, spoken = support.word_errors(" ".join(self.clip.sentences), [w["word"] for w in words])
        self.assertGreaterEqual(recognised / spoken, 0.5, f"{recognised} of {spoken} words recognised")
        # Cleaning marks words; it never drops or moves them.
        clean = self.read("transcript.clean.json")["words"]
        self.assertEqual([(w["word"], w["start"]) for w in clean], [(w["word"], w["start"]) for w in words])

    def test_cut_passes_every_schema_check(self):
        edl.validate(self.read("edit.edl.json"))
        run = support.run_step("edl", "--check", os.path.join(self.edit, "edit.edl.json"))
        self.assertEqual(run.returncode, 0, run.stderr)

    def test_cut_removes_the_long_gap_and_no_spoken_word(self):
        document = self.read("edit.edl.json")
        cuts = support.removed(document)
        gap = support.gap(self.clip)
        self.assertGreaterEqual(max(support.overlap(c, gap) for c in cuts), 2.5, cuts)
        for spoken in self.clip.spoken:
            for cut in cuts:
                self.assertEqual(support.overlap(cut, spoken), 0.0, (cut, spoken))
        words = self.read("transcript.clean.json")["words"]
        for word in words:
            for cut in cuts:
                self.assertEqual(support.overlap(cut, (word["start"], word["end"])), 0.0, (cut, word))
        kept_words = set()
        for segment in document["segments"]:
            if segment["keep"]:
                first, last = segment["word_idx_range"]
                kept_words.update(range(first, last + 1))
        spoken = {i for i, w in enumerate(words) if not w.get("filler") and not w.get("retake")}
        self.assertLessEqual(spoken, kept_words)

    def test_cut_records_its_grade_contract_and_pauses(self):
        document = self.read("edit.edl.json")
        audit = document["audit"]
        self.assertEqual(audit["contract_version"], "1.6")
        self.assertEqual(audit["cut_grade"], "standard")
        self.assertEqual(audit["cut_grade_min_silence_s"], 1.2)
        self.assertEqual(audit["cut_grade_breathing_room_s"], 0.4)
        self.assertEqual(document["policy"], "standard")
        self.assertEqual(document["transcript_ref"], "transcript.clean.json")
        self.assertAlmostEqual(document["source"]["duration_s"], self.clip.duration, delta=0.2)
        # A still picture makes a screencast; its silent pauses are dead air.
        self.assertEqual(audit["content_profile"], "screencast-demo")
        gap = support.gap(self.clip)
        cut = next(s for s in document["segments"] if not s["keep"] and support.overlap((s["start_s"], s["end_s"]), gap) > 2)
        pause = next(p for p in document["pause_analysis"]["pauses"]
                     if (p["start_s"], p["end_s"]) == (cut["start_s"], cut["end_s"]))
        self.assertEqual((pause["class"], pause["decision"], pause["decided_by"]), ("dead-air", "cut", "mechanical"))
        self.assertEqual(pause["freeze_ratio"], 1.0)
        self.assertEqual(document["anomaly_analysis"]["entries"], [])

    def test_gentler_grades_keep_more(self):
        kept = {}
        for grade in GRADES:
            folder = support.temp_folder(self)
            for name in ("transcript.clean.json", "transcript.packed.json"):
                shutil.copy(os.path.join(self.edit, name), folder)
            run = run_step("cut_decision", *cut_decision_argv(folder, self.clip.video, grade))
            self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
            with open(os.path.join(folder, "edit.edl.json")) as f:
                document = json.load(f)
            edl.validate(document)
            self.assertEqual(document["audit"]["cut_grade"], grade)
            kept[grade] = support.kept_duration(document)
        self.assertGreater(kept["gentle"], kept["standard"])
        self.assertGreater(kept["standard"], kept["aggressive"])

    def test_marathon_pool_matches_the_keep_demo_trims(self):
        pool = self.read("marathon_pool.json")
        self.assertEqual(set(pool), {"source_duration_s", "min_marathon_s", "marathon_pool_s", "remaining_s_by_n"})
        self.assertEqual(len(pool["marathon_pool_s"]), 1)
        self.assertGreaterEqual(pool["marathon_pool_s"][0], 3.0)
        self.assertEqual(len(pool["remaining_s_by_n"]), 2)
        for n in (0, 1):
            folder = support.temp_folder(self)
            for name in ("transcript.clean.json", "transcript.packed.json"):
                shutil.copy(os.path.join(self.edit, name), folder)
            run = run_step("cut_decision", os.path.join(folder, "transcript.clean.json"),
                           "-o", os.path.join(folder, "edit.edl.json"), *GRADES["standard"],
                           "--cut-grade", "standard", "--video", self.clip.video,
                           "--content-profile", "screencast-demo", "--keep-demo-trim-marathons", str(n))
            self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
            with open(os.path.join(folder, "edit.edl.json")) as f:
                document = json.load(f)
            edl.validate(document)
            self.assertAlmostEqual(support.kept_duration(document), pool["remaining_s_by_n"][n], delta=0.002)
        self.assertAlmostEqual(pool["remaining_s_by_n"][0], pool["source_duration_s"], delta=0.002)
        self.assertLess(pool["remaining_s_by_n"][1], pool["remaining_s_by_n"][0] - 2.5)

    def test_pause_vision_keeps_a_pause_with_screen_activity_in_a_demo(self):
        moving = self.clip.mux(support.MOVING_PICTURE, "moving.mp4")
        gap = support.gap(self.clip)
        for profile, gap_removed in (("screencast-demo", False), ("talking-head", True)):
            with self.subTest(profile=profile):
                folder = support.temp_folder(self)
                shutil.copy(os.path.join(self.edit, "transcript.clean.json"), folder)
                run = run_step("cut_decision", os.path.join(folder, "transcript.clean.json"),
                               "-o", os.path.join(folder, "edit.edl.json"), *GRADES["standard"],
                               "--video", moving, "--content-profile", profile, "--pause-vision")
                self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
                with open(os.path.join(folder, "edit.edl.json")) as f:
                    document = json.load(f)
                edl.validate(document)
                removed = max((support.overlap(c, gap) for c in support.removed(document)), default=0.0)
                self.assertEqual(removed > 2.5, gap_removed)
                pauses = [p for p in document["pause_analysis"]["pauses"]
                          if support.overlap((p["start_s"], p["end_s"]), gap) > 2]
                self.assertEqual(len(pauses), 1)
                self.assertEqual(pauses[0]["class"], "visual-activity")
                self.assertEqual(pauses[0]["decision"], "cut" if gap_removed else "keep")


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class SpeechModelTest(unittest.TestCase):
    def test_status_reports_the_model_present(self):
        run = run_step("speech_model", "--status")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.last()["event"], "done")
        self.assertIs(run.last()["cached"], True)

    def test_ensure_loads_the_model_once(self):
        run = run_step("speech_model", "--ensure")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("warming up speech model", [e.get("msg") for e in run.events()])
        self.assertIs(run.last()["cached"], True)

    def test_status_reports_a_missing_library(self):
        # An interpreter that cannot see the system's packages has no recogniser.
        env = support.engine_env()
        folder = support.temp_folder(self)
        with open(os.path.join(folder, "pocketsphinx.py"), "w") as f:
            f.write("raise ImportError('not here')\n")
        env["PYTHONPATH"] = folder + os.pathsep + env["PYTHONPATH"]
        run = run_step("speech_model", "--status", env=env)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIs(run.last()["cached"], False)
        run = run_step("speech_model", "--ensure", env=env)
        self.assertNotEqual(run.returncode, 0)
        self.assertEqual((run.last()["event"], run.last()["fatal"]), ("error", True))
        self.assertIn("python3-pocketsphinx and pocketsphinx-en-us", run.last()["error"])

    def test_a_missing_model_package_fails_ensure_with_the_install_hint(self):
        # The recogniser is there, its model folder is empty.
        env = support.engine_env()
        folder = support.temp_folder(self)
        empty = os.path.join(folder, "model")
        os.makedirs(os.path.join(folder, "pocketsphinx"))
        os.makedirs(empty)
        with open(os.path.join(folder, "pocketsphinx", "__init__.py"), "w") as f:
            f.write(f"def get_model_path():\n    return {empty!r}\n")
        with open(os.path.join(folder, "pocketsphinx", "pocketsphinx.py"), "w") as f:
            f.write("")
        env["PYTHONPATH"] = folder + os.pathsep + env["PYTHONPATH"]
        run = run_step("speech_model", "--status", env=env)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIs(run.last()["cached"], False)
        run = run_step("speech_model", "--ensure", env=env)
        self.assertNotEqual(run.returncode, 0)
        self.assertEqual(run.last()["event"], "error")
        self.assertIn("The speech model is not installed", run.last()["error"])
        self.assertIn("python3-pocketsphinx and pocketsphinx-en-us", run.last()["error"])
        self.assertNotIn("warming up speech model", [e.get("msg") for e in run.events()])


if __name__ == "__main__":
    unittest.main()
