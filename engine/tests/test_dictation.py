import os
import subprocess
import tempfile
import unittest
import wave

from .support import run_step, speak


def to_dictation_wav(source, target):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", source, "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le",
                    target], check=True)


class DictationTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def test_spoken_words_come_back_as_text(self):
        speak("hello world", self.path("said.wav"))
        to_dictation_wav(self.path("said.wav"), self.path("dictation.wav"))
        run = run_step("dictation", self.path("dictation.wav"))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.last()["event"], "done")
        self.assertTrue(run.last()["text"].strip())

    def test_silence_gives_empty_text(self):
        with wave.open(self.path("quiet.wav"), "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(16000)
            out.writeframes(b"\0\0" * 8000)
        run = run_step("dictation", self.path("quiet.wav"))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.last()["text"].strip(), "")

    def test_other_formats_and_models_are_refused(self):
        with wave.open(self.path("stereo.wav"), "wb") as out:
            out.setnchannels(2)
            out.setsampwidth(2)
            out.setframerate(48000)
            out.writeframes(b"\0\0" * 960)
        run = run_step("dictation", self.path("stereo.wav"))
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("16 kHz", run.last()["error"])
        run = run_step("dictation", self.path("stereo.wav"), "--model", "large")
        self.assertTrue(run.last()["fatal"])
        self.assertIn("Unknown speech model", run.last()["error"])
