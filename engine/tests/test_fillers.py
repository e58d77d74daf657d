"""Fillers found by their sound, on a recording the recogniser hears them in poorly."""

import json
import os
import unittest

from . import support
from .support import ENGINE, run_step

SENTENCES = ["Today we are going to build a small video editor.", "Um", "Okay, that is all for today.", "Uh",
             "The quick brown fox jumps over the lazy dog.", "Er", "Thank you for watching."]
SILENCES = (0.5, 0.4, 0.3, 1.0, 0.25, 0.5, 0.6)
FILLERS = {1, 3, 5}


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class FillersBySoundTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        folder = support.temp_folder_for_class(cls)
        cls.clip = support.SpokenClip(folder, SENTENCES, SILENCES)
        cls.edit = os.path.join(folder, "edit")
        os.makedirs(cls.edit)
        transcript, clean = os.path.join(cls.edit, "transcript.json"), os.path.join(cls.edit, "transcript.clean.json")
        cls.cut = os.path.join(cls.edit, "edit.edl.json")
        cls.runs = [run_step("transcribe", cls.clip.video, "-o", transcript),
                    run_step("clean_transcript", transcript, "-o", clean),
                    run_step("cut_decision", clean, "-o", cls.cut, "--policy", "standard", "--video", cls.clip.video)]
        with open(transcript) as f:
            cls.words = json.load(f)["words"]

    def test_fillers_between_words_are_cut_and_every_spoken_word_kept(self):
        for run in self.runs:
            self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        with open(self.cut) as f:
            removed = support.removed(json.load(f))
        for index, (text, span) in enumerate(zip(SENTENCES, self.clip.spoken)):
            gone = sum(support.overlap(span, r) for r in removed)
            with self.subTest(text):
                if index in FILLERS:
                    self.assertGreaterEqual(gone, 0.8 * (span[1] - span[0]), self.words)
                else:
                    self.assertEqual(gone, 0.0)

    def test_a_word_taken_for_a_filler_keeps_what_was_heard_first(self):
        for word in self.words:
            if "heard_as" in word:
                self.assertIn(word["word"], ("um", "uh", "ah", "er", "hmm", "mm", "eh"))
                self.assertTrue(any(support.overlap((word["start"], word["end"]), self.clip.spoken[i]) > 0
                                    for i in FILLERS), word)
