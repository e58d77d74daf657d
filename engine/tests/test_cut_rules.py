"""What the cut decision removes and keeps, on transcripts and sounds made to order."""

import json
import os
import shutil
import subprocess
import unittest

from helpers import clean_transcript, edl

from . import support
from .support import ENGINE, run_step

# Sentences of 13 and 30 words, said twice whole.
THIRTEEN = "we planted the seeds in rows and covered them with a thin layer"
THIRTY = ("when the summer came the whole family gathered in the garden to pick the ripe tomatoes and to "
          "share the harvest with the neighbours who had helped us all year")

WORD_S = 0.3
WORD_GAP_S = 0.05
PAUSE_S = 1.5


def timed_words(text):
    """Words of 0.3 s with short gaps; "|" stands for a pause of 1.5 s."""
    words = []
    position = 0.5
    for token in text.split():
        if token == "|":
            position += PAUSE_S
            continue
        words.append({"word": token, "start": round(position, 3), "end": round(position + WORD_S, 3)})
        position += WORD_S + WORD_GAP_S
    return words


def write_transcript(folder, words, marked=False, name="transcript.clean.json"):
    duration = round(words[-1]["end"] + 0.5, 3)
    document = {"source": os.path.join(folder, "gone", "clip.mov"), "words": words,
                "source_info": {"duration_s": duration, "fps": 30.0, "sample_rate": 48000, "audio_stream_idx": 1}}
    if marked:
        document["cleaning"] = {}
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        json.dump(document, f)
    return path


def decided_on_sound(test, folder, words, recording, policy="standard"):
    """The cut of a transcript of the given words over a recording of them."""
    output = os.path.join(folder, "edit.edl.json")
    run = run_step("cut_decision", write_transcript(folder, words), "-o", output, "--policy", policy,
                   "--video", recording)
    test.assertEqual(run.returncode, 0, run.stderr + run.stdout)
    with open(output) as f:
        document = json.load(f)
    edl.validate(document)
    return document


def keep_filler(document, filler, decided_by, output):
    """Keeps a cut filler as the app does: records the keep and joins its cut to the content
    before it; writes the cut to output."""
    for entry in document["pause_analysis"]["pauses"]:
        if (entry["start_s"], entry["end_s"]) == (filler["start_s"], filler["end_s"]):
            entry.update(decision="keep", decided_by=decided_by)
    index = document["segments"].index(filler)
    document["segments"][index - 1]["end_s"] = filler["end_s"]
    del document["segments"][index]
    with open(output, "w") as f:
        json.dump(document, f)


def cut_by_hand(document, span, words, output):
    """Cuts an offered passage as the app's one press on "Cut" does: a removed segment of its own in
    the kept segment it lies in (each word going where its middle lies), and the decision recorded
    in the pause analysis; writes the cut to output."""
    segments = []
    for segment in document["segments"]:
        if not (segment["keep"] and segment["start_s"] < span["end_s"] and span["start_s"] < segment["end_s"]):
            segments.append(segment)
            continue
        first, last = segment["word_idx_range"]
        inside = [i for i in range(first, last + 1)
                  if span["start_s"] <= (words[i]["start"] + words[i]["end"]) / 2 <= span["end_s"]]
        if inside[0] > first:
            segments.append(dict(segment, end_s=span["start_s"], word_idx_range=[first, inside[0] - 1]))
        segments.append({"keep": False, "start_s": span["start_s"] if inside[0] > first else segment["start_s"],
                         "end_s": span["end_s"] if inside[-1] < last else segment["end_s"],
                         "word_idx_range": [inside[0], inside[-1]], "reason": "retake", "snapped_to_silence": True})
        if inside[-1] < last:
            segments.append(dict(segment, start_s=span["end_s"], word_idx_range=[inside[-1] + 1, last]))
    document["segments"] = segments
    document.setdefault("pause_analysis", {"pauses": []})["pauses"].append(
        {"start_s": span["start_s"], "end_s": span["end_s"], "freeze_ratio": 1.0, "motion_score": 0.0,
         "class": "dead-air", "decision": "cut", "decided_by": "app"})
    edl.validate(document)
    with open(output, "w") as f:
        json.dump(document, f)


def kept_indices(document):
    kept = set()
    for segment in document["segments"]:
        if segment["keep"]:
            kept.update(range(segment["word_idx_range"][0], segment["word_idx_range"][1] + 1))
    return kept


class CleaningTest(unittest.TestCase):
    CASES = [
        # (spoken, fillers, retakes) by word index
        ("so um today Robin builds | today Robin builds the editor with us", {1}, {2, 3, 4}),
        ("we are going we are going to build it", set(), {0, 1, 2}),
        # A restart shares two content words with the phrase begun again; one is chance.
        ("today we build | today we are going to build it", set(), set()),
        # Words a long pause parts end one sentence and open the next: no phrase said twice.
        ("roads are slightly | the slightly the end", set(), set()),
        ("uh the the plan is fine", {0}, {1}),
        ("that that is fine", set(), set()),
        ("hello | world", set(), set()),
        ("Um, erm... yes", {0, 1}, set()),
        # A sentence said twice, whatever its length.
        (f"{THIRTEEN} | {THIRTEEN} | fine", set(), set(range(13))),
        (f"{THIRTY} {THIRTY}", set(), set(range(30))),
        (f"so {THIRTY} | {THIRTY} | thanks", set(), set(range(1, 31))),
    ]

    def test_marks_fillers_and_retakes_by_index(self):
        for text, fillers, retakes in self.CASES:
            with self.subTest(text):
                words = timed_words(text)
                clean_transcript.mark(words)
                self.assertEqual({i for i, w in enumerate(words) if w.get("filler")}, fillers)
                self.assertEqual({i for i, w in enumerate(words) if w.get("retake")}, retakes)
                self.assertEqual([w["word"] for w in words], [w["word"] for w in timed_words(text)])


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class CutRulesTest(unittest.TestCase):
    def decide(self, folder, transcript, *extra, policy="standard"):
        output = os.path.join(folder, "edit.edl.json")
        run = run_step("cut_decision", transcript, "-o", output, "--policy", policy, "--cut-grade", "standard", *extra)
        return run, output

    def decided(self, folder, transcript, *extra, policy="standard"):
        run, output = self.decide(folder, transcript, *extra, policy=policy)
        self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        with open(output) as f:
            document = json.load(f)
        edl.validate(document)
        return run, document

    def test_fillers_and_retakes_are_removed_with_their_words(self):
        folder = support.temp_folder(self)
        transcript = write_transcript(folder,
                                      timed_words("so um today Robin builds | today Robin builds the editor with us"))
        _, document = self.decided(folder, transcript)
        cut = next(s for s in document["segments"] if not s["keep"] and s["word_idx_range"])
        self.assertEqual(cut["word_idx_range"], [1, 4])
        self.assertEqual(cut["reason"], "retake")
        self.assertEqual(cut["content_risk"], {"word_count": 4, "preview": "um"})
        self.assertEqual(kept_indices(document), {0} | set(range(5, 12)))
        # Three of eleven spoken words went: more than the standard policy's 15 %.
        verify = document["audit"]["preservation_verify"]
        self.assertEqual((verify["global_drop_pct"], verify["ok"]), (27.27, False))

    def test_a_gentle_policy_keeps_retakes_but_not_fillers(self):
        folder = support.temp_folder(self)
        transcript = write_transcript(folder,
                                      timed_words("so um today Robin builds | today Robin builds the editor with us"))
        _, document = self.decided(folder, transcript, policy="gentle")
        cuts = {s["reason"]: s for s in document["segments"] if not s["keep"]}
        self.assertEqual(cuts["filler"]["word_idx_range"], [1, 1])
        self.assertNotIn("content_risk", cuts["filler"])
        self.assertIsNone(cuts["silence"]["word_idx_range"])
        self.assertEqual(kept_indices(document), {0} | set(range(2, 12)))
        filler_pause = [p for p in document["pause_analysis"]["pauses"]
                        if (p["start_s"], p["end_s"]) == (cuts["filler"]["start_s"], cuts["filler"]["end_s"])]
        self.assertEqual(len(filler_pause), 1)

    def test_the_guard_keeps_back_a_retake_of_too_many_words(self):
        folder = support.temp_folder(self)
        words = timed_words(" ".join(f"w{i}" for i in range(13)) + " | " + " ".join(f"v{i}" for i in range(5)))
        for word in words[:13]:
            word["retake"] = True
        transcript = write_transcript(folder, words, marked=True)
        _, document = self.decided(folder, transcript)
        self.assertEqual(kept_indices(document), set(range(18)))
        guard = document["audit"]["removed_words_guard"]
        self.assertEqual(guard["k"], 12)
        self.assertEqual([(s["word_count"], s["preview"]) for s in guard["auto_kept_spans"]], [(13, "w0")])

    def test_a_sentence_said_twice_is_cut_whatever_its_length(self):
        # The guard keeps back long runs the words alone suggest; a sentence said twice word for
        # word is its own evidence.
        for sentence in (THIRTEEN, THIRTY):
            with self.subTest(len(sentence.split())):
                folder = support.temp_folder(self)
                words = timed_words(f"{sentence} | {sentence} | thanks")
                for word in words:
                    word["confidence"] = 0.9
                clean_transcript.mark(words)
                transcript = write_transcript(folder, words, marked=True)
                _, document = self.decided(folder, transcript)
                n = len(sentence.split())
                self.assertEqual(kept_indices(document), set(range(n, 2 * n + 1)))
                cut = [s for s in document["segments"] if not s["keep"] and s["reason"] == "retake"]
                self.assertEqual([s["word_idx_range"] for s in cut], [[0, n - 1]])
                self.assertEqual(document["audit"]["removed_words_guard"]["auto_kept_spans"], [])

    def test_a_sentence_said_twice_is_cut_only_when_the_timing_confirms_it(self):
        # Heard differently each time ("thumbs" as "fans"), of function words mostly.
        first = "or it could be back over there in with your fans"
        second = "or it could be back over there in with your thumbs"
        cases = [
            # (spoken, the words cut, offered as (preview, word count))
            # A word of the first not heard again may be misheard or said differently ("press the
            # left button", "press the right button"): without the sound to tell, offered.
            ("a pause between, the second saying complete", f"{first} | {second} | next", set(), [("or", 11)]),
            ("no pause between", f"{first} {second} | next", set(), []),
            ("the second saying broken off", f"{first} | or it could be back over | next", set(), []),
        ]
        for name, text, cut, offered in cases:
            with self.subTest(name):
                folder = support.temp_folder(self)
                words = timed_words(text)
                clean_transcript.mark(words)
                _, document = self.decided(folder, write_transcript(folder, words, marked=True))
                self.assertEqual(set(range(len(words))) - kept_indices(document), cut)
                spans = document["audit"]["removed_words_guard"]["auto_kept_spans"]
                self.assertEqual([(s["preview"], s["word_count"]) for s in spans], offered)

    def test_a_sure_filler_inside_continuous_speech_is_offered(self):
        # (name, where "ah" lies between "the" (ending at 1.0 s) and "oven" (from 1.3 s), cut)
        cases = [("touching both words", (1.0, 1.3), False), ("touching the word after", (1.1, 1.3), False),
                 ("apart from both", (1.1, 1.2), True)]
        for name, (start, end), cut in cases:
            with self.subTest(name):
                folder = support.temp_folder(self)
                words = [{"word": w, "start": s, "end": e, "confidence": 0.9}
                         for w, s, e in (("heat", 0.5, 0.8), ("the", 0.85, 1.0), ("ah", start, end), ("oven", 1.3, 1.7))]
                _, document = self.decided(folder, write_transcript(folder, words))
                self.assertEqual(kept_indices(document), {0, 1, 3} if cut else {0, 1, 2, 3})
                spans = document["audit"]["removed_words_guard"]["auto_kept_spans"]
                self.assertEqual([(s["preview"], s["word_count"]) for s in spans], [] if cut else [("ah", 1)])

    def test_fillers_and_retakes_the_recogniser_was_unsure_of_stay_as_suggestions(self):
        # (spoken, the posterior of each word by index, kept words, suggestions as (preview, word count))
        cases = [
            ("so um today Robin builds | today Robin builds the editor with us", {1: 0.2},
             {0, 1} | set(range(5, 12)), [("um", 1)]),
            ("so um today Robin builds | today Robin builds the editor with us", {1: 0.9, 2: 0.1, 3: 0.2, 4: 0.3},
             {0} | set(range(2, 12)), [("today", 3)]),
            ("so um today Robin builds | today Robin builds the editor with us", {1: 0.9},
             {0} | set(range(5, 12)), []),
            # One word said twice, or function words alone, is as likely a misheard word as a
            # stutter: without the sound to prove it, it stays, however sure the recogniser was.
            ("uh the the plan is fine", {}, set(range(1, 6)), [("the", 1)]),
            ("the plan was was fine", {}, set(range(5)), [("was", 1)]),
            ("the plan works works fine", {2: 0.95, 3: 0.95}, set(range(5)), [("works", 1)]),
            ("it is on the on the table", {}, set(range(7)), [("on", 2)]),
        ]
        for text, confidences, kept, suggested in cases:
            with self.subTest(text=text, confidences=confidences):
                folder = support.temp_folder(self)
                words = timed_words(text)
                for index, confidence in confidences.items():
                    words[index]["confidence"] = confidence
                _, document = self.decided(folder, write_transcript(folder, words))
                self.assertEqual(kept_indices(document), kept)
                spans = document["audit"]["removed_words_guard"]["auto_kept_spans"]
                self.assertEqual([(s["preview"], s["word_count"]) for s in spans], suggested)
                for span in spans:
                    self.assertTrue(any(s["keep"] and s["start_s"] <= span["start_s"] and span["end_s"] <= s["end_s"]
                                        for s in document["segments"]), span)

    def test_force_cut_and_redacted_spans_of_the_earlier_cut_stay_removed(self):
        folder = support.temp_folder(self)
        words = timed_words("one two three four five six seven eight")
        transcript = write_transcript(folder, words)
        force = {"start": words[1]["start"], "end": words[2]["end"]}
        redact = {"start": words[5]["start"] - 0.01, "end": words[5]["end"] + 0.01}
        with open(os.path.join(folder, "edit.edl.json"), "w") as f:
            json.dump({"audit": {"contract_version": "1.6", "force_cut_spans": [force], "redact_spans": [redact]},
                       "segments": []}, f)
        run, document = self.decided(folder, transcript)
        self.assertEqual(document["audit"]["force_cut_spans"], [force])
        self.assertEqual(document["audit"]["redact_spans"], [redact])
        self.assertEqual(kept_indices(document), {0, 3, 4, 6, 7})
        for segment in document["segments"]:
            if not segment["keep"] and segment["reason"] == "content":
                self.assertNotIn("content_risk", segment)
        self.assertEqual(run.notices(), [])

    def test_an_earlier_cut_without_marks_is_reported(self):
        folder = support.temp_folder(self)
        transcript = write_transcript(folder, timed_words("one two three"))
        path = os.path.join(folder, "edit.edl.json")
        legacy = {"audit": {"contract_version": "1.4"},
                  "segments": [{"keep": False, "start_s": 0, "end_s": 1, "reason": "content"}]}
        for name, content in (("a cut of an older contract", json.dumps(legacy)), ("garbage", "{{{")):
            with self.subTest(name):
                with open(path, "w") as f:
                    f.write(content)
                run, _ = self.decided(folder, transcript)
                notices = run.notices("legacy_redactions_not_carried")
                self.assertEqual(len(notices), 1)
        aside = [n for n in os.listdir(folder) if n.startswith("edit.edl.json.unreadable-")]
        self.assertEqual(len(aside), 1)
        with open(os.path.join(folder, aside[0])) as f:
            self.assertEqual(f.read(), "{{{")

    def test_a_cut_of_a_newer_contract_is_left_alone(self):
        folder = support.temp_folder(self)
        transcript = write_transcript(folder, timed_words("one two three"))
        path = os.path.join(folder, "edit.edl.json")
        content = json.dumps({"audit": {"contract_version": "1.7"}, "segments": []})
        with open(path, "w") as f:
            f.write(content)
        run, _ = self.decide(folder, transcript)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.last()["event"], "error")
        with open(path) as f:
            self.assertEqual(f.read(), content)

    def test_a_pause_map_overrides_the_mechanical_decision(self):
        folder = support.temp_folder(self)
        transcript = write_transcript(folder, timed_words("one two | three four"))
        _, first = self.decided(folder, transcript)
        pause = next(s for s in first["segments"] if not s["keep"] and s["reason"] == "silence"
                     and 0 < s["start_s"])
        pause_map = os.path.join(folder, "pauses.json")
        with open(pause_map, "w") as f:
            json.dump({"pauses": [{"start_s": pause["start_s"], "end_s": pause["end_s"], "decision": "keep"}]}, f)
        _, second = self.decided(folder, transcript, "--pause-map", pause_map)
        self.assertFalse([s for s in second["segments"] if not s["keep"] and s["start_s"] == pause["start_s"]])
        entry = next(p for p in second["pause_analysis"]["pauses"] if p["start_s"] == pause["start_s"])
        self.assertEqual((entry["decision"], entry["decided_by"]), ("keep", "app"))


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class AnomalyTest(unittest.TestCase):
    """A tone stands in for speech: a square-wave bang in a pause, another during speech."""

    # The words before the pause and after it in two voices, as two different phrases sound.
    TONE = "0.1*sin(2*PI*220*t)*lt(t,2)+0.1*sin(2*PI*330*t)*(between(t,5,7)+between(t,7.5,9.5))"
    # A third bang lies amid the tone no words were heard in, as a loud voice clips.
    BANGS = "(between(t,3.4,3.5)+between(t,1.4,1.45)+between(t,8.4,8.5))*if(lt(mod(t*200,1),0.5),1,-1)"

    @classmethod
    def setUpClass(cls):
        import tempfile
        import shutil
        cls.folder = tempfile.mkdtemp(prefix="lumvarde-engine-anomaly-")
        cls.addClassCleanup(shutil.rmtree, cls.folder, True)
        cls.audio = os.path.join(cls.folder, "sound.wav")
        support.ffmpeg("-f", "lavfi", "-i", f"aevalsrc='{cls.TONE}+{cls.BANGS}':s=16000:d=10",
                       "-c:a", "pcm_s16le", cls.audio)
        cls.words = [{"word": "hello", "start": 0.2, "end": 0.9}, {"word": "there", "start": 1.0, "end": 1.8},
                     {"word": "good", "start": 5.2, "end": 5.9}, {"word": "bye", "start": 6.0, "end": 6.8}]

    def decided(self, *extra):
        folder = support.temp_folder(self)
        transcript = write_transcript(folder, [dict(w) for w in self.words])
        output = os.path.join(folder, "edit.edl.json")
        run = run_step("cut_decision", transcript, "-o", output, "--policy", "standard", "--video", self.audio,
                       *extra)
        self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        with open(output) as f:
            document = json.load(f)
        edl.validate(document)
        return run, document

    def test_a_bang_in_a_pause_is_cut_and_one_amid_speech_waits(self):
        for extra, during_speech in (((), "defer"), (("--anomaly-judge", "--anomaly-guard"), "keep")):
            with self.subTest(extra=extra):
                run, document = self.decided(*extra)
                entries = document["anomaly_analysis"]["entries"]
                in_pause = [e for e in entries if 3.3 <= e["start_s"] <= 3.5]
                in_speech = [e for e in entries if 1.3 <= e["start_s"] <= 1.5 or 8.3 <= e["start_s"] <= 8.5]
                self.assertTrue(in_pause and len({round(e["start_s"]) for e in in_speech}) == 2, entries)
                for entry in in_pause:
                    self.assertEqual((entry["overlaps_speech"], entry["decision"], entry["class"]),
                                     (False, "cut", "door-slam"))
                for entry in in_speech:
                    self.assertEqual((entry["overlaps_speech"], entry["decision"]), (True, during_speech))
                cut = next(s for s in document["segments"] if s["start_s"] < 3.45 < s["end_s"])
                self.assertEqual((cut["keep"], cut["reason"]), (False, "anomaly"))
                for at in (1.42, 8.45):
                    speech = next(s for s in document["segments"] if s["start_s"] < at < s["end_s"])
                    self.assertTrue(speech["keep"], at)

    def test_sound_without_words_is_kept_and_reported(self):
        run, document = self.decided()
        notices = run.notices("untranscribed_speech_kept")
        self.assertEqual(len(notices), 1)
        params = notices[0]["params"]
        self.assertAlmostEqual(params["start_s"], 7.5, delta=0.1)
        self.assertAlmostEqual(params["end_s"], 9.5, delta=0.1)
        kept = next(s for s in document["segments"] if s["start_s"] <= 8.5 < s["end_s"])
        self.assertTrue(kept["keep"])


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class SoundBetweenPausesTest(unittest.TestCase):
    """A short sound the recogniser did not hear, between two long pauses of different lengths."""

    def decided(self, before, after):
        folder = support.temp_folder(self)
        sound_at = 2.0 + before
        words_at = sound_at + 0.4 + after
        tone = (f"0.1*sin(2*PI*220*t)*(lt(t,2)+between(t,{sound_at},{sound_at + 0.4}))"
                f"+0.1*sin(2*PI*330*t)*gt(t,{words_at})")
        audio = os.path.join(folder, "sound.wav")
        support.ffmpeg("-f", "lavfi", "-i", f"aevalsrc='{tone}':s=16000:d={words_at + 2.5}",
                       "-c:a", "pcm_s16le", audio)
        words = [{"word": "hello", "start": 0.2, "end": 0.9}, {"word": "there", "start": 1.0, "end": 1.8},
                 {"word": "good", "start": words_at + 0.2, "end": words_at + 0.9},
                 {"word": "bye", "start": words_at + 1.0, "end": words_at + 1.8}]
        document = decided_on_sound(self, folder, words, audio)
        return document, (2.0, sound_at), (sound_at, sound_at + 0.4), (sound_at + 0.4, words_at)

    def test_the_longer_pause_is_shortened_and_the_sound_kept_whole(self):
        for before, after in ((2.5, 1.6), (1.6, 2.5)):
            with self.subTest(before=before, after=after):
                document, first, sound, second = self.decided(before, after)
                removed = [(s["start_s"], s["end_s"]) for s in document["segments"] if not s["keep"]]

                def gone(span):
                    return sum(max(0.0, min(e, span[1]) - max(s, span[0])) for s, e in removed)

                self.assertEqual(gone(sound), 0.0, removed)
                self.assertEqual(kept_indices(document), {0, 1, 2, 3})
                longer, shorter = (first, second) if before > after else (second, first)
                self.assertAlmostEqual(gone(longer), longer[1] - longer[0] - 0.4, delta=0.1)
                self.assertEqual(gone(shorter), 0.0)

    def test_a_soft_word_end_is_not_taken_for_the_pause(self):
        # A word fading out below the silence detector's level (-40 dB for 0.3 s), then silence.
        folder = support.temp_folder(self)
        audio = os.path.join(folder, "fade.wav")
        tone = "sin(2*PI*220*t)*(0.3*(between(t,0.5,1.5)+between(t,4,5))+0.01*between(t,1.5,1.8))"
        support.ffmpeg("-f", "lavfi", "-i", f"aevalsrc='{tone}':s=16000:d=5.5", "-c:a", "pcm_s16le", audio)
        words = [{"word": "hello", "start": 0.5, "end": 1.5}, {"word": "again", "start": 4.0, "end": 5.0}]
        removed = support.removed(decided_on_sound(self, folder, words, audio))
        self.assertEqual(sum(support.overlap((0.5, 1.8), r) for r in removed), 0.0, removed)
        self.assertAlmostEqual(sum(support.overlap((1.8, 4.0), r) for r in removed), 2.2 - 0.4, delta=0.05)


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class RepeatBySoundTest(unittest.TestCase):
    """What only the sound tells (a word said twice, a phrase said again however it was heard)
    is offered, never cut: the sound's measures do not hold in every voice. A word the words alone
    show said twice is offered only where the sound bears the repeat out."""

    @classmethod
    def setUpClass(cls):
        # "Then" said alone, a short break, "Then" again and the rest of the sentence.
        cls.clip = support.SpokenClip(support.temp_folder_for_class(cls), ["Then", "Then", "the settings are simple."],
                                      (0.5, 0.15, 0.05))
        # A phrase broken off and begun again, then another sentence.
        cls.restart = support.SpokenClip(
            support.temp_folder_for_class(cls),
            ["Place the lamp", "Place the lamp behind the screen.", "Good lighting matters."], (0.5, 0.6, 0.8))

    def decided(self, words, clip=None, policy="standard", folder=None):
        return decided_on_sound(self, folder or support.temp_folder(self), words, (clip or self.clip).video, policy)

    def test_a_word_said_twice_is_offered_never_cut(self):
        (a0, a1), (b0, b1), (c0, c1) = self.clip.spoken
        quarter = (c1 - c0) / 4
        # The rest of the sentence, a quarter of it for each word: "the settings are simple".
        the, settings, are, simple = [(c0 + i * quarter, c0 + (i + 1) * quarter) for i in range(4)]
        rest = [("settings", *settings), ("are", *are), ("simple", *simple)]
        middle = (b0 + b1) / 2
        cases = [
            ("the word said twice", [("then", a0, a1), ("then", b0, b1), ("the", *the)] + rest, [("then", 1)]),
            # One word the recogniser cut in two: no break between the halves.
            # The first "Then", alone between silences, stands where a filler would: offered too.
            ("one word heard twice", [("then", a0, a1), ("the", b0, middle), ("the", middle, b1)] + rest,
             [("then", 1), ("the", 1)]),
            # Two different words the recogniser heard alike, with no stop of the voice between
            # them: not offered. The first "Then", heard as nothing, is a sound alone between
            # silences.
            ("different words", [("then", b0, b1), ("then", *the)] + rest, [("", 0)]),
        ]
        for name, heard, suggested in cases:
            with self.subTest(name):
                words = [{"word": w, "start": round(s, 3), "end": round(e, 3), "confidence": 0.95} for w, s, e in heard]
                document = self.decided(words)
                self.assertEqual(kept_indices(document), set(range(len(words))))
                spans = document["audit"]["removed_words_guard"]["auto_kept_spans"]
                self.assertEqual([(s["preview"], s["word_count"]) for s in spans], suggested)

    def misheard_restart(self):
        """The restart's words as a recogniser at its error rate hears them: the takes share none."""
        heard = ["plays a bad", "place of that behind a screen", "good lighting matters"]
        words = []
        for text, (start, end) in zip(heard, self.restart.spoken):
            tokens = text.split()
            step = (end - start) / len(tokens)
            words += [{"word": token, "start": round(start + i * step, 3), "end": round(start + (i + 1) * step, 3),
                       "confidence": 0.3} for i, token in enumerate(tokens)]
        return words

    def test_a_phrase_the_sound_says_was_said_again_is_offered(self):
        for policy, suggested in (("standard", [("plays", 3)]), ("gentle", [])):
            with self.subTest(policy):
                document = self.decided(self.misheard_restart(), clip=self.restart, policy=policy)
                self.assertEqual(kept_indices(document), set(range(12)))
                spans = document["audit"]["removed_words_guard"]["auto_kept_spans"]
                self.assertEqual([(s["preview"], s["word_count"]) for s in spans], suggested)

    def test_a_re_run_reuses_the_comparisons_of_the_last_run(self):
        folder = support.temp_folder(self)
        words = self.misheard_restart()

        def offered():
            document = self.decided(words, clip=self.restart, folder=folder)
            return [(s["preview"], s["word_count"]) for s in document["audit"]["removed_words_guard"]["auto_kept_spans"]]

        self.assertEqual(offered(), [("plays", 3)])
        # The cached samples silenced: only the remembered comparison can still tell the phrase.
        cache = os.path.join(folder, ".analysis-cache")
        samples = next(os.path.join(cache, n) for n in os.listdir(cache) if n.startswith("audio-"))
        with open(samples, "r+b") as f:
            size = f.seek(0, 2)
            f.seek(0)
            f.write(bytes(size))
        self.assertEqual(offered(), [("plays", 3)])


def heard_as(texts, spans, confidence):
    """Words spread evenly over each spoken span, as a recogniser heard them."""
    words = []
    for text, (start, end) in zip(texts, spans):
        tokens = text.split()
        step = (end - start) / len(tokens)
        words += [{"word": token, "start": round(start + i * step, 3), "end": round(start + (i + 1) * step, 3),
                   "confidence": confidence} for i, token in enumerate(tokens)]
    return words


def cut_spans(document):
    return [(s["start_s"], s["end_s"]) for s in document["segments"] if not s["keep"]]


def inside_cuts(document, span):
    return sum(max(0.0, min(e, span[1]) - max(s, span[0])) for s, e in cut_spans(document))


@unittest.skipUnless(ENGINE and shutil.which("flite"), "LUMVARDE_ENGINE_DIR names the laid-out engine; flite speaks")
class SaidTwiceWholeTest(unittest.TestCase):
    """A sentence said twice whole loses its first saying however the recogniser heard the two
    (in a voice it mishears, as different words); sentences of one length that differ in a word
    both stay, however alike the recogniser heard them."""

    VOICES = (None, "flite:awb")

    @classmethod
    def setUpClass(cls):
        cls.twice = {voice: support.SpokenClip(
            support.temp_folder_for_class(cls), ["Check the chain before every ride.", "Check the chain before every ride.",
                     "Oil it once a month."], (0.5, 0.7, 0.8), voice=voice) for voice in cls.VOICES}
        cls.differ = {voice: support.SpokenClip(
            support.temp_folder_for_class(cls), ["Press the left button twice.", "Press the right button twice.", "Then wait a moment."],
            (0.5, 0.7, 0.8), voice=voice) for voice in cls.VOICES}
        # The sayings right beside the pair are short: a phrase broken off before it, an "uh"
        # after it; the sentence that tells how unlike different sentences sound lies further on.
        cls.short_beside = {voice: support.SpokenClip(
            support.temp_folder_for_class(cls), ["Check the", "Check the chain before every ride.",
                                                 "Check the chain before every ride.", "Uh",
                                                 "Then oil it once a month with a few drops."],
            (0.5, 0.6, 0.7, 0.5, 0.6), voice=voice) for voice in cls.VOICES}

    def test_a_sentence_said_twice_loses_its_first_saying_however_it_was_heard(self):
        heard = ["jack the chin be for every right", "check to change before very ride", "oil it once a month"]
        for voice in self.VOICES:
            clip = self.twice[voice]
            for policy in ("standard", "aggressive"):
                with self.subTest(voice=voice, policy=policy):
                    document = decided_on_sound(self, support.temp_folder(self), heard_as(heard, clip.spoken, 0.3),
                                                clip.video, policy)
                    self.assertEqual(kept_indices(document), set(range(7, 18)))
                    first, second, third = clip.spoken
                    self.assertGreater(inside_cuts(document, first), 0.95 * (first[1] - first[0]))
                    self.assertEqual(inside_cuts(document, second) + inside_cuts(document, third), 0.0)

    def test_a_sentence_said_twice_between_short_sayings_loses_its_first_saying(self):
        heard = ["check the", "jack the chin be for every right", "check to change before very ride", "uh",
                 "then oil it once a month with a few drops"]
        for voice in self.VOICES:
            clip = self.short_beside[voice]
            with self.subTest(voice=voice):
                document = decided_on_sound(self, support.temp_folder(self), heard_as(heard, clip.spoken, 0.3),
                                            clip.video, "standard")
                broken, first, second, uh, last = clip.spoken
                self.assertGreater(inside_cuts(document, first), 0.95 * (first[1] - first[0]))
                for span in (broken, second, last):
                    self.assertEqual(inside_cuts(document, span), 0.0)

    def test_sentences_that_differ_in_a_word_both_stay(self):
        cases = [
            ("heard right", ["press the left button twice", "press the right button twice", "then wait a moment"]),
            ("heard alike", ["press the light button twice", "press the right button twice", "then wait a moment"]),
        ]
        for voice in self.VOICES:
            clip = self.differ[voice]
            for name, heard in cases:
                with self.subTest(voice=voice, heard=name):
                    document = decided_on_sound(self, support.temp_folder(self), heard_as(heard, clip.spoken, 0.95),
                                                clip.video, "aggressive")
                    self.assertEqual(kept_indices(document), set(range(14)))
                    for span in clip.spoken:
                        self.assertEqual(inside_cuts(document, span), 0.0)


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class CutByHandTest(unittest.TestCase):
    """What the user cut of the passages the cut offers stays cut when the cut is made again."""

    def test_offered_fillers_cut_by_hand_stay_cut_at_every_level(self):
        folder = support.temp_folder(self)
        # Twelve sentences, each with an "um" the recogniser was unsure of: kept, and offered.
        numbers = "one two three four five six seven eight nine ten eleven twelve".split()
        words = timed_words(" | ".join(f"we um build part {n}" for n in numbers))
        fillers = [i for i, w in enumerate(words) if w["word"] == "um"]
        for index in fillers:
            words[index]["confidence"] = 0.2
        transcript = write_transcript(folder, words)
        output = os.path.join(folder, "edit.edl.json")
        run = run_step("cut_decision", transcript, "-o", output, "--policy", "standard")
        self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        with open(output) as f:
            document = json.load(f)
        offered = document["audit"]["removed_words_guard"]["auto_kept_spans"]
        self.assertEqual([s["preview"] for s in offered], ["um"] * 12)
        self.assertTrue(set(fillers) <= kept_indices(document))
        for span in offered:
            cut_by_hand(document, span, words, output)

        # Each level in turn, each re-run over the cut the one before wrote.
        for policy in edl.POLICIES + ("standard",):
            with self.subTest(policy=policy):
                run = run_step("cut_decision", transcript, "-o", output, "--policy", policy)
                self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
                with open(output) as f:
                    document = json.load(f)
                edl.validate(document)
                self.assertEqual(kept_indices(document) & set(fillers), set())
                self.assertEqual(len(kept_indices(document)), len(words) - 12)
                # Still offered, so the review shows them cut and can keep them again, and the
                # decisions are recorded for the next run.
                self.assertEqual([(s["start_s"], s["end_s"]) for s in document["audit"]["removed_words_guard"]
                                  ["auto_kept_spans"]], [(s["start_s"], s["end_s"]) for s in offered])
                recorded = [(p["start_s"], p["end_s"]) for p in document["pause_analysis"]["pauses"]
                            if (p["decision"], p["decided_by"]) == ("cut", "app")]
                self.assertEqual(recorded, [(s["start_s"], s["end_s"]) for s in offered])


    def test_the_pauses_beside_a_kept_filler_follow_the_level(self):
        folder = support.temp_folder(self)
        words = timed_words("one two | um | three four")
        transcript = write_transcript(folder, words)
        output = os.path.join(folder, "edit.edl.json")
        run = run_step("cut_decision", transcript, "-o", output, "--policy", "standard")
        self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        with open(output) as f:
            document = json.load(f)
        # The filler is cut with the pauses about it, as one stretch; the user keeps it.
        filler = next(s for s in document["segments"] if not s["keep"] and s["reason"] == "filler")
        self.assertLess(filler["start_s"], words[2]["start"] - 1)
        keep_filler(document, filler, "app", output)

        run = run_step("cut_decision", transcript, "-o", output, "--policy", "standard", "--min-silence", "1.3")
        self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        with open(output) as f:
            again = json.load(f)
        self.assertIn(2, kept_indices(again))
        # One decision of the user's: the filler's. The pauses beside it are the level's again.
        decided = [p for p in again["pause_analysis"]["pauses"] if p["decided_by"] == "app"]
        self.assertEqual(len(decided), 1, decided)
        self.assertTrue(decided[0]["start_s"] <= words[2]["start"] and words[2]["end"] <= decided[0]["end_s"])
        self.assertTrue(any(not s["keep"] and s["reason"] == "silence" for s in again["segments"]))


class SoundStandingAloneTest(unittest.TestCase):
    """A short sound alone between silences is where a filler stands in any voice: offered,
    however the recogniser heard it, and never cut."""

    @classmethod
    def setUpClass(cls):
        cls.clip = support.SpokenClip(support.temp_folder_for_class(cls),
                                      ["Open the box.", "Um", "Take out the cable and plug it in."], (0.5, 0.6, 0.4))

    def test_a_filler_heard_as_a_long_word_over_the_silences_is_offered(self):
        (a0, a1), (b0, b1), (c0, c1) = self.clip.spoken
        cases = [
            # A voice the recogniser mishears: one word from the end of the sentence before over
            # the silence and the filler.
            ("heard over the silence", [("open", a0, a0 + 0.3), ("the", a0 + 0.3, a0 + 0.45),
                                        ("jarreau", a0 + 0.45, b1)]),
            ("not heard at all", [("open", a0, a0 + 0.3), ("the", a0 + 0.3, a0 + 0.45), ("box", a0 + 0.45, a1)]),
        ]
        rest = [("take", c0, c0 + 0.3), ("out", c0 + 0.3, c0 + 0.5), ("the", c0 + 0.5, c0 + 0.6),
                ("cable", c0 + 0.6, c1 - 0.9), ("and", c1 - 0.9, c1 - 0.7), ("plug", c1 - 0.7, c1 - 0.4),
                ("it", c1 - 0.4, c1 - 0.25), ("in", c1 - 0.25, c1)]
        for name, heard in cases:
            for policy in ("gentle", "aggressive"):
                with self.subTest(name, policy=policy):
                    words = [{"word": w, "start": round(s, 3), "end": round(e, 3), "confidence": 0.95}
                             for w, s, e in heard + rest]
                    document = decided_on_sound(self, support.temp_folder(self), words, self.clip.video, policy)
                    self.assertEqual(kept_indices(document), set(range(len(words))))
                    for span in self.clip.spoken:
                        self.assertEqual(inside_cuts(document, span), 0.0)
                    offered = [(s["start_s"], s["end_s"]) for s in document["audit"]["removed_words_guard"]
                               ["auto_kept_spans"] if s["end_s"] > b0 and s["start_s"] < b1]
                    self.assertEqual(len(offered), 1, offered)
                    # The filler's sound whole, and nothing of the sentences beside it.
                    self.assertTrue(a1 <= offered[0][0] <= b0 + 0.05 and b1 - 0.05 <= offered[0][1] <= c0, offered)

    def test_a_filler_the_user_kept_is_not_offered_again(self):
        (a0, a1), (b0, b1), (c0, c1) = self.clip.spoken
        words = [{"word": w, "start": round(s, 3), "end": round(e, 3), "confidence": 0.95}
                 for w, s, e in [("open", a0, a0 + 0.3), ("the", a0 + 0.3, a0 + 0.45), ("box", a0 + 0.45, a1),
                                 ("um", b0, b1), ("take", c0, c0 + 0.3), ("out", c0 + 0.3, c1)]]
        clean_transcript.mark(words)
        folder = support.temp_folder(self)
        output = os.path.join(folder, "edit.edl.json")
        document = decided_on_sound(self, folder, words, self.clip.video)
        filler = next(s for s in document["segments"] if not s["keep"] and s["reason"] == "filler")
        keep_filler(document, filler, "app", output)
        again = decided_on_sound(self, folder, words, self.clip.video)
        self.assertEqual([s for s in again["segments"] if not s["keep"] and s["reason"] == "filler"], [])
        self.assertEqual(again["audit"]["removed_words_guard"]["auto_kept_spans"], [])


    def test_a_filler_the_sound_suggests_inside_a_sentence_is_not_offered(self):
        # Listening again took a word in the middle of the sentence for a filler, and the "um"
        # alone between silences: only the "um" stands where the recording bears a filler out.
        (a0, a1), (b0, b1), (c0, c1) = self.clip.spoken
        middle = c0 + 0.45 * (c1 - c0)
        heard = [("open", a0, a0 + 0.3, {}), ("the", a0 + 0.3, a0 + 0.45, {}), ("box", a0 + 0.45, a1, {}),
                 ("uh", b0, b1, {"heard_as": "and", "confidence": 0.3}),
                 ("take", c0, c0 + 0.3, {}), ("out", c0 + 0.3, c0 + 0.5, {}), ("the", c0 + 0.5, middle - 0.3, {}),
                 ("uh", middle - 0.3, middle, {"heard_as": "cable", "confidence": 0.3}),
                 ("and", middle, c1 - 0.7, {}), ("plug", c1 - 0.7, c1 - 0.4, {}), ("it", c1 - 0.4, c1 - 0.25, {}),
                 ("in", c1 - 0.25, c1, {})]
        words = [dict({"word": w, "start": round(s, 3), "end": round(e, 3), "confidence": 0.95}, **extra)
                 for w, s, e, extra in heard]
        clean_transcript.mark(words)
        for policy in ("gentle", "aggressive"):
            with self.subTest(policy=policy):
                document = decided_on_sound(self, support.temp_folder(self), [dict(w) for w in words],
                                            self.clip.video, policy)
                self.assertEqual(kept_indices(document) | {3}, set(range(len(words))))
                self.assertEqual(inside_cuts(document, (c0, c1)), 0.0)
                offered = [(s["start_s"], s["end_s"]) for s in document["audit"]["removed_words_guard"]
                           ["auto_kept_spans"]]
                self.assertEqual(len(offered), 1, offered)
                self.assertTrue(support.overlap(offered[0], (b0, b1)) > 0, offered)


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class WhereAFillerStandsTest(unittest.TestCase):
    """A filler holds the floor before speech goes on, set off from it: the "Bye." that ends a
    recording alone between silences, and the held first vowel of a sentence that runs on into its
    word, are not offered, however they were heard; the "um" before a sentence is, alone between
    silences or only a stop of the voice before it."""

    @classmethod
    def setUpClass(cls):
        folder = support.temp_folder_for_class(cls)
        cls.ending = support.SpokenClip(folder, ["Open the box.", "Um", "Take out the cable.", "Bye."],
                                        (0.5, 0.6, 0.4, 0.6))

    def offered(self, clip, heard):
        """The offers of the cut of the clip heard as (word, start, end, extra fields); nothing spoken
        may be cut."""
        words = [dict({"word": w, "start": round(s, 3), "end": round(e, 3), "confidence": 0.95}, **extra)
                 for w, s, e, extra in heard]
        clean_transcript.mark(words)
        document = decided_on_sound(self, support.temp_folder(self), words, clip.video)
        for span in clip.spoken:
            self.assertEqual(inside_cuts(document, span), 0.0)
        return [(s["start_s"], s["end_s"]) for s in document["audit"]["removed_words_guard"]["auto_kept_spans"]]

    @staticmethod
    def sentences(clip):
        (a0, a1), _, (c0, c1) = clip.spoken[:3]
        quarter = (c1 - c0) / 4
        return ([("open", a0, a0 + 0.3, {}), ("the", a0 + 0.3, a0 + 0.45, {}), ("box", a0 + 0.45, a1, {})],
                [(w, c0 + i * quarter, c0 + (i + 1) * quarter, {})
                 for i, w in enumerate(["take", "out", "the", "cable"])])

    def test_a_last_word_alone_is_not_offered(self):
        first, second = self.sentences(self.ending)
        (b0, b1), (d0, d1) = self.ending.spoken[1], self.ending.spoken[3]
        cases = [
            # (name, how the "um" was heard, how the "Bye." was heard)
            ("bye heard", [], [("bye", d0, d1, {"confidence": 0.5})]),
            ("both taken for fillers", [("uh", b0, b1, {"heard_as": "and", "confidence": 0.3})],
             [("uh", d0, d1, {"heard_as": "by", "confidence": 0.3})]),
        ]
        for name, um, bye in cases:
            with self.subTest(name):
                offered = self.offered(self.ending, first + um + second + bye)
                self.assertEqual(len(offered), 1, offered)
                self.assertGreater(support.overlap(offered[0], (b0, b1)), 0, offered)

    def test_the_first_vowel_of_a_sentence_is_not_offered(self):
        # The held "O" of "Open", which opens the recording, taken for a filler by listening again,
        # as the "um" alone between silences is.
        first, second = self.sentences(self.ending)
        a0 = self.ending.spoken[0][0]
        b0, b1 = self.ending.spoken[1]
        heard = [("uh", a0, a0 + 0.15, {"heard_as": "oh", "confidence": 0.3})] + first[1:] \
            + [("uh", b0, b1, {"heard_as": "and", "confidence": 0.3})] + second
        offered = self.offered(self.ending, heard)
        self.assertEqual(len(offered), 1, offered)
        self.assertGreater(support.overlap(offered[0], (b0, b1)), 0, offered)

    def test_a_held_sound_opening_speech_is_offered_only_with_a_stop_after_it(self):
        # A held tone after a pause, then words (another tone) after a stop of the voice too short
        # for a pause, or none.
        for stop, offered in ((0.28, True), (0.0, False)):
            with self.subTest(stop=stop):
                folder = support.temp_folder(self)
                audio = os.path.join(folder, "sound.wav")
                words_at = 2.3 + stop
                sound = (f"0.2*sin(2*PI*500*t)*between(t,2.0,2.3)+0.2*sin(2*PI*330*t)*(between(t,0.3,1.5)"
                         f"+between(t,{words_at},{words_at + 1.5}))")
                support.ffmpeg("-f", "lavfi", "-i", f"aevalsrc='{sound}':s=16000:d={words_at + 2.0}",
                               "-c:a", "pcm_s16le", audio)
                words = [{"word": w, "start": round(s, 3), "end": round(e, 3), "confidence": 0.95} for w, s, e in
                         (("good", 0.3, 0.9), ("morning", 0.9, 1.5), ("close", words_at, words_at + 0.7),
                          ("it", words_at + 0.8, words_at + 1.5))]
                words.insert(2, {"word": "uh", "start": 2.0, "end": 2.3, "heard_as": "and", "confidence": 0.3})
                document = decided_on_sound(self, folder, words, audio)
                self.assertEqual(kept_indices(document), set(range(5)))
                spans = [(s["start_s"], s["end_s"])
                         for s in document["audit"]["removed_words_guard"]["auto_kept_spans"]]
                self.assertEqual(spans, [(2.0, 2.3)] if offered else [])


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class FaintFillerTest(unittest.TestCase):
    """A filler too brief for the recogniser (an "er" of 0.14 s) or too soft for the silence
    measure (a "hmm" at -50 dBFS) stands alone between pauses: offered, never cut; breath and
    room noise as soft in a pause are not."""

    def test_a_brief_or_soft_voiced_sound_between_pauses_is_offered(self):
        # A voice's hum: a pitch of 120 Hz with its overtones.
        hum = "(sin(2*PI*120*t)+0.6*sin(2*PI*240*t)+0.4*sin(2*PI*360*t)+0.3*sin(2*PI*480*t))"
        words_on = "between(t,0.3,1.8)+between(t,3.0,4.5)+between(t,5.5,7.0)"
        cases = [
            # (name, the sound between the sentences, the filler's span or None)
            ("a brief er", f"0.15*{hum}*between(t,2.3,2.44)", (2.3, 2.44)),
            ("a soft hmm", f"0.0032*{hum}*between(t,4.8,5.2)", (4.8, 5.2)),
            ("a soft breath", "0.006*(random(1)-0.5)*between(t,4.8,5.2)", None),
        ]
        for name, sound, filler in cases:
            with self.subTest(name):
                folder = support.temp_folder(self)
                audio = os.path.join(folder, "sound.wav")
                support.ffmpeg("-f", "lavfi", "-i",
                               f"aevalsrc='0.2*sin(2*PI*330*t)*({words_on})+{sound}':s=16000:d=7.5",
                               "-c:a", "pcm_s16le", audio)
                words = [{"word": w, "start": s, "end": e, "confidence": 0.95} for w, s, e in
                         (("good", 0.3, 1.0), ("morning", 1.1, 1.8), ("open", 3.0, 3.6), ("it", 3.7, 4.5),
                          ("close", 5.5, 6.2), ("it", 6.3, 7.0))]
                document = decided_on_sound(self, folder, words, audio, "standard")
                self.assertEqual(kept_indices(document), set(range(6)))
                spans = [(s["start_s"], s["end_s"])
                         for s in document["audit"]["removed_words_guard"]["auto_kept_spans"]]
                if filler is None:
                    self.assertEqual(spans, [])
                    continue
                self.assertEqual(len(spans), 1, spans)
                self.assertGreater(support.overlap(spans[0], filler), 0.8 * (filler[1] - filler[0]), spans)
                self.assertTrue(1.8 <= spans[0][0] and spans[0][1] <= 5.5, spans)


def voiced_sound(duration, peaks, rng, rough=0.0, echo=False):
    """A voice's sound at 16 kHz: the harmonics of a 110 Hz pitch under a spectral peak that moves
    through ``peaks`` (one for a held sound, several for a word), at -22 dBFS. A rough voice's pitch
    jumps by up to ``rough`` of itself every 10 ms; an echoing room lays the sound over itself
    every 0.1 s, each time softer, for 0.3 s after it ends."""
    import numpy
    rate = 16000
    t = numpy.arange(int(duration * rate)) / rate
    pitch = 110.0 * (1 + rng.uniform(-rough, rough, len(t) // 160 + 1)[(t * 100).astype(int)])
    phase = 2 * numpy.pi * numpy.cumsum(pitch) / rate
    peak = numpy.array(peaks, dtype=float)[numpy.minimum((t / duration * len(peaks)).astype(int), len(peaks) - 1)]
    sound = sum((numpy.exp(-((k * pitch - peak) / 300.0) ** 2)
                 + 0.3 * numpy.exp(-((k * pitch - 2.2 * peak) / 400.0) ** 2) + 0.05 / k) * numpy.sin(k * phase)
                for k in range(1, 60) if k * 110 < 7000)
    sound *= numpy.minimum(1.0, numpy.minimum(t, duration - t) / 0.02)
    if echo:
        delay = rate // 10
        sound = sum(numpy.pad(sound * 0.6 ** i, (i * delay, (3 - i) * delay)) for i in range(4))
    return sound * (32768 * 10 ** (-22 / 20) / numpy.sqrt((sound ** 2).mean()))


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class FillerInARoughOrEchoingVoiceTest(unittest.TestCase):
    """A rough voice, or a room whose echo lays a sound over itself, shakes a held filler from frame
    to frame as much as a clear voice's word. A filler that opens speech, set off from it by a stop
    of the voice too short for a pause, is offered when it is held for this recording's voice; a
    word of the same voice at the same place is not, nor a held sound that closes the recording,
    nor anything spoken cut; fillers around a sentence heard as nothing are offered apart."""

    # Sentences of five words, each word moving through five sounds of its own.
    TEXT = "pour the water slowly now take out a small cable then plug it in again".split()
    SOUNDS = (300, 450, 600, 800, 1000, 1300, 1700, 2200, 2700)

    def decided(self, layout, rough=0.06, echo=True):
        """Decides the cut of the sounds of the layout: "sentence" (heard word by word), "unheard"
        (a sentence the recogniser heard nothing of), or the spectral peaks of a short sound heard
        as an "uh" by listening again (or as the word a third field gives), each with the silence
        after it (0.28 s: a stop of the voice too short for a pause). Returns the offered spans and
        the short sounds' spans; nothing of the sentences may be cut or offered."""
        import numpy
        import wave
        rng = numpy.random.default_rng(5)
        rate = 16000
        parts, words, fillers, sentences = [numpy.zeros(rate // 2)], [], [], []
        position = 0.5
        for what, gap_after, *how in layout:
            heard = how[0] if how else {}
            if what in ("sentence", "unheard"):
                start = position
                for index in range(5):
                    sound = voiced_sound(0.35, rng.choice(self.SOUNDS, 5), rng, rough, echo)
                    if what == "sentence":
                        words.append({"word": self.TEXT[len(words) % len(self.TEXT)], "start": round(position, 3),
                                      "end": round(position + len(sound) / rate, 3), "confidence": 0.9})
                    position += len(sound) / rate
                    parts.append(sound)
                    if index < 4:
                        parts.append(numpy.zeros(rate // 20))
                        position += 0.05
                sentences.append((round(start, 3), round(position, 3)))
            else:
                sound = voiced_sound(0.3, what, rng, rough, echo)
                span = (round(position, 3), round(position + len(sound) / rate, 3))
                fillers.append(span)
                words.append(dict(heard or {"word": "uh", "heard_as": "the", "confidence": 0.3},
                                  start=span[0], end=span[1]))
                position += len(sound) / rate
                parts.append(sound)
            parts.append(numpy.zeros(int(gap_after * rate)))
            position += gap_after
        samples = numpy.concatenate(parts + [numpy.zeros(rate // 2)])
        samples += rng.normal(0.0, 1.0, len(samples))
        folder = support.temp_folder(self)
        audio = os.path.join(folder, "sound.wav")
        with wave.open(audio, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(rate)
            w.writeframes(numpy.clip(samples, -32768, 32767).astype("<i2").tobytes())
        clean_transcript.mark(words)
        document = decided_on_sound(self, folder, words, audio)
        spans = [(s["start_s"], s["end_s"]) for s in document["audit"]["removed_words_guard"]["auto_kept_spans"]]
        for span in sentences:
            self.assertEqual(inside_cuts(document, span), 0.0)
            self.assertFalse(any(support.overlap(o, span) > 0.1 for o in spans), spans)
        return spans, fillers

    def test_a_held_filler_is_offered_and_a_word_is_not(self):
        unsure_ah = {"word": "ah", "confidence": 0.15}
        cases = [
            # (name, roughness, echo, the short sound's spectral peaks, offered, how it was heard)
            ("a filler in a clear voice", 0.0, False, [500], True, {}),
            ("a filler in a rough voice in an echoing room", 0.06, True, [500], True, {}),
            ("a word in a rough voice in an echoing room", 0.06, True, [2200, 600, 1300, 450], False, {}),
            ("a word in a clear voice", 0.0, False, [2200, 600, 1300, 450], False, {}),
            # The recogniser itself heard an unsure "ah" at the edge of the speech: the sound decides.
            ("a filler heard as an unsure ah", 0.0, False, [500], True, unsure_ah),
            ("a word heard as an unsure ah", 0.0, False, [2200, 600, 1300, 450], False, unsure_ah),
        ]
        for name, rough, echo, candidate, offered, heard in cases:
            with self.subTest(name):
                spans, (filler,) = self.decided(
                    [("sentence", 0.6), (candidate, 0.28, heard), ("sentence", 0.8), ("sentence", 0.5)], rough, echo)
                if offered:
                    self.assertEqual(len(spans), 1, spans)
                    self.assertGreater(support.overlap(spans[0], filler), 0.8 * (filler[1] - filler[0]), spans)
                else:
                    self.assertEqual(spans, [])

    def test_a_held_sound_closing_the_recording_is_not_offered(self):
        # Nothing is said after it: a last word, not a hesitation, however it was heard.
        for heard in ({}, {"word": "ah", "confidence": 0.57}):
            with self.subTest(heard=heard):
                spans, _ = self.decided([("sentence", 0.8), ("sentence", 0.6), ("sentence", 0.28),
                                         ([500], 0.0, heard)])
                self.assertEqual(spans, [])

    def test_fillers_around_a_sentence_heard_as_nothing_are_offered_apart(self):
        spans, fillers = self.decided([("sentence", 0.6), ([500], 0.28), ("unheard", 0.28), ([450], 0.6),
                                       ("sentence", 0.8), ("sentence", 0.5)])
        self.assertEqual(len(spans), 2, spans)
        for span, filler in zip(spans, fillers):
            self.assertGreater(support.overlap(span, filler), 0.8 * (filler[1] - filler[0]), spans)


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class SureFillerOverAWordTest(unittest.TestCase):
    """The recogniser hears the end of a word as a filler it is sure of ("box" as "ah"): the
    sound moves through the word, where a filler is one sound held, and it lies inside the
    sentence, so it is neither cut nor offered."""

    def test_the_word_end_stays(self):
        clip = support.SpokenClip(support.temp_folder(self), ["Throw the old ones into the box.", "Then wipe the top."],
                                  (0.5, 0.8))
        (a0, a1), (b0, b1) = clip.spoken
        words = heard_as(["throw the old ones into the recycling", "then wipe the top"],
                         [(a0, a1 - 0.3), (b0, b1)], 0.9)
        words.insert(7, {"word": "ah", "start": round(a1 - 0.25, 3), "end": round(a1, 3), "confidence": 0.9})
        clean_transcript.mark(words)
        document = decided_on_sound(self, support.temp_folder(self), words, clip.video, "aggressive")
        self.assertEqual(inside_cuts(document, (a0, a1)), 0.0)
        self.assertEqual(document["audit"]["removed_words_guard"]["auto_kept_spans"], [])


@unittest.skipUnless(ENGINE and shutil.which("flite"), "LUMVARDE_ENGINE_DIR names the laid-out engine; flite speaks")
class SpokenCorrectlyTest(unittest.TestCase):
    """Sentences spoken correctly, in voices the engine was not tuned on, that a recogniser hears
    with a word said twice: "once it sits evenly" heard as "once it's it's evenly". Nothing of
    them is cut, nor offered: the voice does not stop between the two "it's"."""

    SENTENCE = "Now check the tyre. Once it sits evenly, pump it up to the mark."
    # As the engine's recogniser hears each voice saying it, timed on the voice's own recording.
    HEARD = {
        "slt": [("now", 0.21, 0.36), ("check", 0.36, 0.65), ("the", 0.65, 0.73), ("tire", 0.73, 1.16),
                ("once", 1.19, 1.48), ("it's", 1.48, 1.70), ("it's", 1.70, 1.96), ("evenly", 1.96, 2.46),
                ("can", 2.63, 2.87), ("pick", 2.87, 3.04), ("up", 3.04, 3.19), ("to", 3.19, 3.33),
                ("the", 3.33, 3.48), ("mark", 3.48, 3.96)],
        "awb": [("not", 0.23, 0.47), ("check", 0.47, 0.74), ("the", 0.74, 0.83), ("tiger", 0.83, 1.28),
                ("woods", 1.41, 1.69), ("it's", 1.69, 1.88), ("it's", 1.88, 2.08), ("even", 2.08, 2.37),
                ("lay", 2.37, 2.64), ("on", 2.83, 3.00), ("pickup", 3.00, 3.37), ("to", 3.37, 3.51),
                ("the", 3.51, 3.60), ("mark", 3.60, 4.09)],
    }

    def test_it_sits_heard_as_its_its_stays_whole(self):
        for voice, heard in self.HEARD.items():
            with self.subTest(voice):
                folder = support.temp_folder(self)
                audio = os.path.join(folder, "sentence.wav")
                subprocess.run(["flite", "-voice", voice, "-t", self.SENTENCE, "-o", audio], check=True,
                               stdin=subprocess.DEVNULL)
                words = [{"word": w, "start": s, "end": e, "confidence": 0.9} for w, s, e in heard]
                clean_transcript.mark(words)
                for policy in ("standard", "aggressive"):
                    document = decided_on_sound(self, folder, [dict(w) for w in words], audio, policy=policy)
                    self.assertEqual([s for s in document["segments"] if not s["keep"] and s["word_idx_range"]], [],
                                     policy)
                    self.assertEqual(document["audit"]["removed_words_guard"]["auto_kept_spans"], [], policy)


@unittest.skipUnless(ENGINE and shutil.which("flite"), "LUMVARDE_ENGINE_DIR names the laid-out engine; flite speaks")
class RepeatInOtherVoicesTest(unittest.TestCase):
    """The sound check holds in voices it was not tuned on: two different words a recogniser
    heard as one word twice ("can, and" heard as "can can") stay, suggested."""

    VOICES = ("flite:rms", "flite:awb", "flite:slt")

    @classmethod
    def setUpClass(cls):
        cls.misheard = {voice: support.SpokenClip(support.temp_folder_for_class(cls),
                                                  ["can", "and", "the rake as well."], (0.5, 0.12, 0.05), voice=voice)
                        for voice in cls.VOICES}

    def test_different_words_heard_alike_stay(self):
        for voice in self.VOICES:
            with self.subTest(voice):
                clip = self.misheard[voice]
                (a0, a1), (b0, b1), (c0, c1) = clip.spoken
                quarter = (c1 - c0) / 4
                words = [("can", a0, a1), ("can", b0, b1)] + [
                    (w, c0 + i * quarter, c0 + (i + 1) * quarter) for i, w in enumerate(["the", "rake", "as", "well"])]
                words = [{"word": w, "start": round(s, 3), "end": round(e, 3), "confidence": 0.95} for w, s, e in words]
                clean_transcript.mark(words)
                document = decided_on_sound(self, support.temp_folder(self), words, clip.video)
                self.assertEqual(kept_indices(document), set(range(6)))
                spans = document["audit"]["removed_words_guard"]["auto_kept_spans"]
                self.assertEqual([(s["preview"], s["word_count"]) for s in spans][:1], [("can", 1)])
                # The second "can" ("and"), where the voice leaves silence around it, stands alone
                # where a filler would: offered too, and nothing else.
                for span in spans[1:]:
                    self.assertTrue(b0 - 0.3 <= span["start_s"] and span["end_s"] <= b1 + 0.3, span)


if __name__ == "__main__":
    unittest.main()
