"""The copy prompt, youtube.md and the series rotation."""

import hashlib
import json
import os
import re
import unittest

from helpers import youtube_md

from . import support
from .support import ENGINE, run_step
from .test_review_steps import WORDS, whole_cut, write_cut

SHARED_CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "publish", "data",
                            "youtube_md_cases.json")

# One minute of speech, a word every half second, a sentence every ten words, silent from 20 to 40 s.
LONG_WORDS = [{"word": f"v{i}" + ("." if i % 10 == 9 else ""), "start": 0.5 * i, "end": 0.5 * i + 0.4}
              for i in range(120) if not 20.0 <= 0.5 * i < 40.0]


def write_long_cut(folder):
    path = write_cut(folder, [], words=LONG_WORDS)
    with open(path) as f:
        document = json.load(f)
    before = sum(1 for w in LONG_WORDS if w["start"] < 20.0)
    document["source"]["duration_s"] = 60.0
    document["segments"] = [
        {"keep": True, "start_s": 0.0, "end_s": 20.0, "word_idx_range": [0, before - 1], "reason": "content",
         "snapped_to_silence": True},
        {"keep": False, "start_s": 20.0, "end_s": 40.0, "word_idx_range": None, "reason": "silence",
         "snapped_to_silence": True},
        {"keep": True, "start_s": 40.0, "end_s": 60.0, "word_idx_range": [before, len(LONG_WORDS) - 1],
         "reason": "content", "snapped_to_silence": True}]
    with open(path, "w") as f:
        json.dump(document, f)
    return path


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def chapter_times(description, label="Chapters"):
    lines = description.split("\n")
    start = lines.index(label)
    times = []
    for line in lines[start + 1:]:
        match = re.match(r"(\d+):(\d\d) ", line)
        if match:
            times.append(int(match.group(1)) * 60 + int(match.group(2)))
    return times


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class CopyPromptTest(unittest.TestCase):
    def test_a_redacted_word_is_not_in_the_prompt_and_nothing_else_is_printed(self):
        folder = support.temp_folder(self)
        segments = [{"keep": True, "start_s": 0.0, "end_s": 10.95, "word_idx_range": [0, 20], "reason": "content",
                     "snapped_to_silence": True},
                    {"keep": False, "start_s": 10.95, "end_s": 11.45, "word_idx_range": [21, 21], "reason": "content",
                     "snapped_to_silence": True},
                    {"keep": True, "start_s": 11.45, "end_s": 20.0, "word_idx_range": [22, 38], "reason": "content",
                     "snapped_to_silence": True}]
        path = write_cut(folder, segments, redact_spans=[{"start": 10.95, "end": 11.45}])
        series = os.path.join(folder, "series.json")
        with open(series, "w") as f:
            json.dump({"series": {"channel": "Test Channel", "name_locked": "Workbench"},
                       "episodes": [{"nr": 6, "final_title": "The sixth one"}]}, f)
        run = run_step("copy_gen", "--transcript", os.path.join(folder, "transcript.json"), "--edl", path,
                       "--series", series, "--dump-prompt", "--episode", "7", "--output-language", "de")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        words = run.stdout.split()
        self.assertNotIn("w21", words)
        self.assertIn("w20", words)
        self.assertIn("w22", words)
        for expected in ("Workbench", "episode 7", "The sixth one", "German"):
            self.assertIn(expected, run.stdout)
        for line in run.lines:
            self.assertFalse(line.lstrip().startswith("{"), line)

    def test_a_cut_that_keeps_no_words_is_refused(self):
        folder = support.temp_folder(self)
        path = write_cut(folder, whole_cut(), words=[])
        run = run_step("copy_gen", "--transcript", os.path.join(folder, "transcript.json"), "--edl", path,
                       "--dump-prompt")
        self.assertEqual(run.returncode, 1)

    def test_a_transcript_the_cut_cannot_use_is_refused_with_its_code(self):
        """The application reads the refusal's code from the fatal line to say what to do."""
        cases = {"missing": (None, "transcript_unreadable"), "unreadable": ("{{{", "transcript_unreadable"),
                 "another transcript": (json.dumps({"words": WORDS[:5]}), "copy_edl_mismatch")}
        for name, (content, code) in cases.items():
            with self.subTest(name):
                folder = support.temp_folder(self)
                path = write_cut(folder, whole_cut())
                transcript = os.path.join(folder, "transcript.json")
                if content is None:
                    os.remove(transcript)
                else:
                    with open(transcript, "w") as f:
                        f.write(content)
                run = run_step("copy_gen", "--transcript", transcript, "--edl", path, "--dump-prompt")
                self.assertEqual((run.returncode, run.last()["event"], run.last().get("msg_code")),
                                 (1, "error", code), run.stdout + run.stderr)


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class YoutubeAssetsTest(unittest.TestCase):
    def setUp(self):
        self.folder = support.temp_folder(self)
        self.edl = write_long_cut(self.folder)
        self.transcript = os.path.join(self.folder, "transcript.json")
        self.md = os.path.join(self.folder, "youtube.md")

    def assets(self, *extra):
        return run_step("youtube_assets", "--edl", self.edl, "--transcript", self.transcript, *extra)

    def read_md(self):
        with open(self.md, encoding="utf-8") as f:
            return f.read()

    def test_placeholders_and_chapters_on_the_cut_timeline(self):
        run = self.assets("--no-model-calls", "--output-language", "en")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(run.last()["output"], self.md)
        self.assertIs(run.last()["copy_degraded"], True)
        title, description, tags = youtube_md.parse(self.read_md())
        self.assertTrue(title.startswith("[BRAIN ENDPOINT NEEDED"))
        self.assertTrue(tags)
        times = chapter_times(description)
        self.assertEqual(times[0], 0)
        self.assertGreaterEqual(len(times), 3)
        self.assertEqual(times, sorted(set(times)))
        # The cut keeps 40 of the recording's 60 seconds.
        self.assertTrue(all(t < 40 for t in times), times)
        self.assertTrue(all(b - a >= 10 for a, b in zip(times, times[1:])), times)

    def test_copy_written_for_this_cut_is_used(self):
        copy = os.path.join(self.folder, "copy.json")
        with open(copy, "w") as f:
            json.dump({"title": "Building a bench", "description": "How the bench came together.\nTAGS",
                       "tags": ["wood", "bench, oak"], "edl_sha256": digest(self.edl).upper()}, f)
        run = self.assets("--copy-json", copy, "--no-model-calls")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIs(run.last()["copy_degraded"], False)
        title, description, tags = youtube_md.parse(self.read_md())
        self.assertEqual(title, "Building a bench")
        self.assertTrue(description.startswith("How the bench came together.\n\u200bTAGS\n"))
        # No output language: English headings, the chapters under their English label.
        self.assertIn("\n\nChapters\n0:00 ", description)
        self.assertNotIn("KAPITEL", self.read_md())
        self.assertTrue(self.read_md().startswith("TITLE\nBuilding a bench\n\nDESCRIPTION\n"))
        self.assertEqual(tags, ["wood", "bench  oak"])

    def test_headings_follow_the_output_language(self):
        for language, first, label in (("en", "TITLE\n", "\nChapters\n0:00 "), ("de", "TITEL\n", "\nKapitel\n0:00 "),
                                       ("fr-CA", "TITLE\n", "\nChapitres\n0:00 ")):
            with self.subTest(language=language):
                run = self.assets("--no-model-calls", "--output-language", language)
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                text = self.read_md()
                self.assertTrue(text.startswith(first), text)
                self.assertNotIn("KAPITEL", text)
                self.assertNotIn("BESCHREIBUNG" if language != "de" else "DESCRIPTION", text)
                self.assertIn(label, youtube_md.parse(text)[1])

    def test_copy_for_another_cut_leaves_youtube_md_alone(self):
        with open(self.md, "w") as f:
            f.write("TITEL\nMine\n")
        copy = os.path.join(self.folder, "copy.json")
        with open(copy, "w") as f:
            json.dump({"title": "T", "description": "D", "tags": ["a"], "edl_sha256": "0" * 64}, f)
        run = self.assets("--copy-json", copy, "--no-model-calls")
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("changed after it was read", run.last()["error"])
        self.assertEqual(self.read_md(), "TITEL\nMine\n")
        self.assertEqual([n for n in os.listdir(self.folder) if n.startswith(".")], [])

    def test_copy_nested_beyond_reason_is_malformed_input(self):
        copy = os.path.join(self.folder, "copy.json")
        with open(copy, "w") as f:
            f.write("[" * 30000 + "]" * 30000)
        run = self.assets("--copy-json", copy, "--no-model-calls", "--output-language", "en")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIs(run.last()["copy_degraded"], True)
        self.assertIn("holds no JSON object", " ".join(n["error"] for n in run.notices()))
        self.assertNotIn("internal error", run.stdout)

    def test_the_picked_thumbnail_is_recorded_in_the_series(self):
        series = os.path.join(self.folder, "series.json")
        with open(series, "w") as f:
            json.dump({"series": {"channel": "C", "custom": 1},
                       "episodes": [{"nr": 3, "final_title": "Third", "mood": "calm"}], "other": {"a": 1}}, f)
        record = os.path.join(self.folder, "thumbnail.json")
        with open(record, "w") as f:
            json.dump({"file": "candidate_2.png", "quality_tier": "series", "edl_sha256": "ab" * 32,
                       "composition": {"layout": "portrait-right"}, "candidates": []}, f)
        run = self.assets("--series", series, "--episode", "3", "--persist-rotation-from", record)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        with open(series) as f:
            document = json.load(f)
        self.assertEqual(document["other"], {"a": 1})
        self.assertEqual(document["series"]["custom"], 1)
        (episode,) = document["episodes"]
        self.assertEqual(episode["final_title"], "Third")
        self.assertEqual(episode["thumbnail"]["file"], "candidate_2.png")
        self.assertEqual(episode["thumbnail"]["composition"], {"layout": "portrait-right"})
        self.assertEqual(document["series"]["thumbnail_rotation"], [{"layout": "portrait-right", "episode": 3}])
        self.assertFalse(os.path.exists(self.md))

    def test_an_unreadable_series_is_not_replaced(self):
        series = os.path.join(self.folder, "series.json")
        with open(series, "w") as f:
            f.write("{not json")
        record = os.path.join(self.folder, "thumbnail.json")
        with open(record, "w") as f:
            json.dump({"file": "thumbnail.png"}, f)
        run = self.assets("--series", series, "--episode", "3", "--persist-rotation-from", record)
        self.assertEqual(run.returncode, 1)
        with open(series) as f:
            self.assertEqual(f.read(), "{not json")


class YoutubeMdGrammarTest(unittest.TestCase):
    def test_headings_sections_and_tags(self):
        text = ("ignored\nTITEL\n\n  First title \nsecond\nBESCHREIBUNG\n\n  indented\nKAPITEL\n0:00 Start\n\n\n"
                "TAGS\na, b,, c\n d\nKAPITEL\n0:10 lost\nTITLE: no heading\nTHUMBNAIL prompt\nskipped\n")
        title, description, tags = youtube_md.parse(text)
        self.assertEqual(title, "First title")
        self.assertEqual(description, "\n  indented\nKAPITEL\n0:00 Start")
        self.assertEqual(tags, ["a", "b", "c", "d"])

    def test_written_texts_read_back(self):
        text = youtube_md.render("A  title\nsplit", "Line one\n\nDESCRIPTION\nlast", [(0, "start"), (75.9, "later")],
                                 ["x", "y,z"], "prompt")
        title, description, tags = youtube_md.parse(text)
        self.assertEqual(title, "A title split")
        self.assertEqual(description, "Line one\n\n\u200bDESCRIPTION\nlast\n\nChapters\n0:00 start\n1:15 later")
        self.assertEqual(tags, ["x", "y z"])
        german = youtube_md.render("Titel", "Text\nKAPITEL", [(0, "Anfang")], ["a"], language="de")
        self.assertEqual(youtube_md.parse(german), ("Titel", "Text\n\u200bKAPITEL\n\nKapitel\n0:00 Anfang", ["a"]))

    def test_the_shared_table_reads_as_the_application_reads_it(self):
        # The same table runs through the application's reader: both must take the same fields.
        with open(SHARED_CASES, encoding="utf-8") as f:
            cases = json.load(f)["cases"]
        self.assertTrue(cases)
        for case in cases:
            with self.subTest(case["name"]):
                expected = (case["title"], case["description"], case["tags"])
                self.assertEqual(youtube_md.parse(case["text"]), expected)
                data = (b"\xef\xbb\xbf" if case.get("bom") else b"") + case["text"].encode("utf-8")
                self.assertEqual(youtube_md.parse(youtube_md.decode(data)), expected)

    def test_a_stored_chapter_heading_goes_out_as_the_label(self):
        stored = "TITEL\nT\nBESCHREIBUNG\nText\n\n  KAPITEL\n0:00 Start\n\nTAGS\na\n"
        _, description, _ = youtube_md.parse(stored)
        self.assertEqual(youtube_md.public_description(description, "en"), "Text\n\n  Chapters\n0:00 Start")
        self.assertEqual(youtube_md.public_description(description, "de-AT"), "Text\n\n  Kapitel\n0:00 Start")
        self.assertEqual(youtube_md.public_description("KAPITEL 3 was long", "en"), "Chapters")


if __name__ == "__main__":
    unittest.main()
