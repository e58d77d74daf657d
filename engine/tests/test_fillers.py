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

    def test_fillers_between_words_are_cut_or_offered_and_every_spoken_word_kept(self):
        for run in self.runs:
            self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        with open(self.cut) as f:
            document = json.load(f)
        removed = support.removed(document)
        offered = [(s["start_s"], s["end_s"]) for s in document["audit"]["removed_words_guard"]["auto_kept_spans"]]
        for index, (text, span) in enumerate(zip(SENTENCES, self.clip.spoken)):
            gone = sum(support.overlap(span, r) for r in removed)
            with self.subTest(text):
                if index in FILLERS:
                    self.assertTrue(gone >= 0.8 * (span[1] - span[0])
                                    or any(support.overlap(span, o) > 0 for o in offered), self.words)
                else:
                    self.assertEqual(gone, 0.0)

    def test_a_word_taken_for_a_filler_keeps_what_was_heard_first(self):
        for word in self.words:
            if "heard_as" in word:
                self.assertIn(word["word"], ("um", "uh", "ah", "er", "hmm", "mm", "eh"))
                self.assertTrue(any(support.overlap((word["start"], word["end"]), self.clip.spoken[i]) > 0
                                    for i in FILLERS), word)


def cached_samples(folder, media):
    """The 16 kHz mono samples of a recording as the analysis cache holds them, with the 10 ms
    frame energies transcription computes from them."""
    from helpers import speech
    path = os.path.join(folder, "audio.s16")
    support.ffmpeg("-i", media, "-map", "0:a:0", "-ac", "1", "-ar", "16000", "-f", "s16le", path)
    with open(path, "rb") as f:
        energies = speech.frame_energies(f.read())
    return path, energies


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class ListeningAgainTest(unittest.TestCase):
    """Which short words are listened to again, and how sure the filler found in them is."""

    def test_a_sound_found_in_a_word_is_only_offered_as_a_filler(self):
        from helpers import fillers
        # The long words beside the short one are not listened to again.
        cases = [
            # (name, the sound, the words heard, index of the word taken for a filler)
            # A held tone, where the grammar and the steadiness both hear a filler.
            ("between pauses", "0.2*sin(2*PI*500*t)*(between(t,0.5,0.8)+between(t,1.2,1.5)+between(t,1.9,2.3))",
             [("yesterday", 0.5, 0.8, 0.95), ("the", 1.2, 1.5, 0.2), ("wonderful", 1.9, 2.3, 0.95)], 1),
            # Right after a word with no break: maybe that word's last sound held.
            ("ending a phrase", "0.2*sin(2*PI*500*t)*(between(t,0.5,1.1)+between(t,1.9,2.3))",
             [("yesterday", 0.5, 0.8, 0.95), ("the", 0.8, 1.1, 0.2), ("wonderful", 1.9, 2.3, 0.95)], 1),
            # A low hum that moves, heard as a sure word: no measure of the sound calls it a
            # filler in this voice, but it stands alone between pauses, where fillers stand.
            ("a low hum alone", "0.2*sin(2*PI*(110+300*t)*t)*between(t,1.2,1.55)+0.2*sin(2*PI*500*t)"
             "*(between(t,0.5,0.8)+between(t,1.9,2.3))",
             [("yesterday", 0.5, 0.8, 0.95), ("am", 1.2, 1.55, 0.9), ("wonderful", 1.9, 2.3, 0.95)], 1),
        ]
        for name, sound, heard, index in cases:
            with self.subTest(name):
                folder = support.temp_folder(self)
                audio = os.path.join(folder, "sound.wav")
                support.ffmpeg("-f", "lavfi", "-i", f"aevalsrc='{sound}':s=16000:d=2.8", "-c:a", "pcm_s16le", audio)
                path, energies = cached_samples(folder, audio)
                words = [{"word": w, "start": s, "end": e, "confidence": c} for w, s, e, c in heard]
                found = fillers.Listener(path, energies).listen(words, [(0, len(energies))])
                self.assertEqual(found[index]["heard_as"], heard[index][0])
                self.assertIn(found[index]["word"], fillers.FILLER_WORDS)
                self.assertEqual(found[index]["confidence"], fillers.UNSURE)
                self.assertEqual([w["word"] for w in found[:index] + found[index + 1:]],
                                 [w for w, *_ in heard[:index] + heard[index + 1:]])


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class FillerHeardAsWordTest(unittest.TestCase):
    """A filler the recogniser heard confidently as a word, and only in part, between pauses."""

    def test_it_is_listened_to_again_and_taken_whole_with_its_tail(self):
        from helpers import fillers
        folder = support.temp_folder(self)
        clip = support.SpokenClip(folder, ["Today we build a small editor.", "Um", "Okay, that is all for today."],
                                  (0.5, 0.4, 0.3))
        path, energies = cached_samples(folder, clip.video)
        (a0, a1), (u0, u1), (b0, b1) = clip.spoken
        words = [{"word": "today", "start": round(a0, 3), "end": round(a1, 3), "confidence": 0.9},
                 # "um" heard as a sure "and" over its first part; its hum left out
                 {"word": "and", "start": round(u0, 3), "end": round(u0 + 0.6 * (u1 - u0), 3), "confidence": 0.8},
                 {"word": "okay", "start": round(b0, 3), "end": round(b1, 3), "confidence": 0.9}]
        found = fillers.Listener(path, energies).listen(words, [(0, len(energies))])
        self.assertEqual([w["word"] in fillers.FILLER_WORDS for w in found], [False, True, False], found)
        self.assertEqual((found[1]["heard_as"], found[1]["confidence"]), ("and", fillers.UNSURE))
        self.assertLessEqual(found[1]["start"], u0 + 0.02)
        self.assertGreaterEqual(found[1]["end"], u1 - 0.02)
