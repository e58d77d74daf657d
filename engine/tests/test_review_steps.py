"""Redaction, captions, subtitles, project notes and re-runs of the cut decision."""

import http.server
import json
import os
import threading
import unittest

from helpers import edl

from . import support
from .support import ENGINE, run_step
from .test_cut_rules import keep_filler, timed_words, write_transcript

TOLERANCE = 1e-6
# Words every half second from 0.5 s to 19.5 s, each 0.4 s long; "w21" spans 10.7-11.1 s.
WORDS = [{"word": f"w{i}", "start": round(0.5 + 0.5 * i, 3), "end": round(0.9 + 0.5 * i, 3)} for i in range(39)]
DURATION = 20.0


def write_cut(folder, segments, words=WORDS, name="edit.edl.json", **audit):
    document = {"version": 1, "source": {"path": os.path.join(folder, "clip.mp4"), "fps": 25.0,
                                         "duration_s": DURATION, "sample_rate": 48000},
                "transcript_ref": "transcript.json", "policy": "standard", "segments": segments,
                "render": {"reencode": True},
                "audit": dict({"proposed_by": "test", "contract_version": edl.CONTRACT_VERSION}, **audit)}
    if words is not None:
        with open(os.path.join(folder, "transcript.json"), "w") as f:
            json.dump({"words": words}, f)
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        json.dump(document, f)
    return path


def whole_cut():
    return [{"keep": True, "start_s": 0.0, "end_s": DURATION, "word_idx_range": [0, len(WORDS) - 1],
             "reason": "content", "snapped_to_silence": True}]


def read_back_failure(document, start, end):
    """The application's proof of a redaction: nothing kept inside, marks covering the range."""
    for segment in document["segments"]:
        if segment["keep"] and segment["start_s"] < end - TOLERANCE and start + TOLERANCE < segment["end_s"]:
            return "still keeps"
    duration = document["source"]["duration_s"]
    low, high = max(0.0, min(start, duration)), min(end, duration)
    if high <= low:
        return None
    cursor = low
    for span in sorted(document["audit"].get("redact_spans") or [], key=lambda s: s["start"]):
        if cursor + TOLERANCE < span["start"]:
            break
        cursor = max(cursor, span["end"])
        if cursor >= high - TOLERANCE:
            return None
    return "does not mark"


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class RedactTest(unittest.TestCase):
    def redact(self, folder, *ranges, words=WORDS, **audit):
        path = write_cut(folder, whole_cut(), words=words, **audit)
        arguments = ["apply", "--edl", path]
        for start, end in ranges:
            arguments += ["--force-cut", str(start), str(end)]
        run = run_step("redact", *arguments)
        self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        return run, edl.read_json(path)

    def test_ranges_are_removed_marked_and_pass_the_checks(self):
        folder = support.temp_folder(self)
        run, document = self.redact(folder, (10.0, 12.0), (18.5, 25.0), approved_by="Robin", approved_digest="sha256:0",
                                    source_fingerprint=[{"role": "source", "name": "clip.mp4", "size_bytes": 1,
                                                         "duration_s": 20.0, "algorithm": "sha256", "sha256": "0"}])
        edl.validate(document)
        for start, end in ((10.0, 12.0), (18.5, 25.0)):
            self.assertIsNone(read_back_failure(document, start, end), (start, end))
        for key in ("approved_by", "approved_digest", "source_fingerprint"):
            self.assertNotIn(key, document["audit"])
        kept = [w for s in document["segments"] if s["keep"]
                for w in WORDS[s["word_idx_range"][0]:s["word_idx_range"][1] + 1]]
        self.assertFalse([w for w in kept if w["end"] > 10.0 and w["start"] < 12.0])
        self.assertEqual(run.notices("redact_edge_word_boundary"), [])

    def test_an_edge_inside_a_word_moves_to_its_boundary(self):
        folder = support.temp_folder(self)
        # Words that run into each other leave no pause to put the edge in.
        packed = [{"word": f"p{i}", "start": 0.4 * i, "end": 0.4 * (i + 1)} for i in range(50)]
        run, document = self.redact(folder, (10.1, 12.1), words=packed)
        edl.validate(document)
        self.assertIsNone(read_back_failure(document, 10.1, 12.1))
        cut = next(s for s in document["segments"] if not s["keep"])
        self.assertEqual((cut["start_s"], cut["end_s"]), (10.0, 12.4))
        (notice, *_) = run.notices("redact_edge_word_boundary")
        self.assertEqual(notice["params"], {"start_s": 10.1, "end_s": 12.1, "reason": "no_pause"})

    def test_without_a_transcript_the_edges_stay_raw(self):
        folder = support.temp_folder(self)
        run, document = self.redact(folder, (10.0, 12.0), words=None)
        edl.validate(document)
        self.assertIsNone(read_back_failure(document, 10.0, 12.0))
        self.assertEqual(len(run.notices("redact_edge_raw_no_transcript")), 1)

    def test_a_reversed_range_is_refused_and_nothing_changes(self):
        folder = support.temp_folder(self)
        path = write_cut(folder, whole_cut())
        with open(path, "rb") as f:
            before = f.read()
        run = run_step("redact", "apply", "--edl", path, "--force-cut", "12.0", "10.0")
        self.assertEqual(run.returncode, 1)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), before)


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class CaptionsTest(unittest.TestCase):
    GAP = [{"keep": True, "start_s": 0.0, "end_s": 5.0, "word_idx_range": [0, 8], "reason": "content",
            "snapped_to_silence": True},
           {"keep": False, "start_s": 5.0, "end_s": 8.0, "word_idx_range": [9, 14], "reason": "silence",
            "snapped_to_silence": True},
           {"keep": True, "start_s": 8.0, "end_s": DURATION, "word_idx_range": [15, 38], "reason": "content",
            "snapped_to_silence": True}]

    def export(self, folder, segments=GAP):
        path = write_cut(folder, segments)
        base = os.path.join(folder, "final")
        run = run_step("export_captions", path, "--format", "both", "-o", base)
        self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        return run, path, base

    def test_cues_follow_the_cut(self):
        folder = support.temp_folder(self)
        run, _, base = self.export(folder)
        with open(base + ".srt") as f:
            srt = f.read()
        with open(base + ".vtt") as f:
            vtt = f.read()
        self.assertTrue(vtt.startswith("WEBVTT\n"))
        self.assertEqual(run.last()["n_cues"], srt.count(" --> "))
        from helpers import export_captions
        cues = export_captions.parse_srt(srt)
        text = " ".join(t for _, _, t in cues).split()
        # The words of the removed stretch are gone; w15 (8.0 s in the source) follows 3 s earlier.
        self.assertEqual(text, [f"w{i}" for i in range(39) if not 9 <= i <= 14])
        first = next(a for a, _, t in cues if t.startswith("w15"))
        self.assertAlmostEqual(first, 5.0, places=2)

    def test_dump_merge_and_stale_captions(self):
        folder = support.temp_folder(self)
        _, cut, base = self.export(folder)
        srt = base + ".srt"
        run = run_step("translate_captions", srt, "--to", "en", "--glossary", "--source-edl", cut, "--dump-requests")
        self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        self.assertEqual(len(run.lines), 1, "a dump is one object and nothing else")
        dump = json.loads(run.lines[0])
        self.assertTrue(dump["source_digest"])
        (language,) = dump["languages"]
        self.assertEqual(language["code"], "en")
        counts = [batch["count"] for batch in language["batches"]]
        self.assertTrue(counts and min(counts) >= 1)
        self.assertEqual(language["batches"][0]["schema"]["properties"]["translations"]["maxItems"], counts[0])

        answers = os.path.join(folder, "translations.json")
        lines = [[f"line {b}-{i}" for i in range(count)] for b, count in enumerate(counts)]
        for digest, code in ((dump["source_digest"], None), ("sha256:other", "caption_source_stale")):
            with self.subTest(digest=digest):
                with open(answers, "w") as f:
                    json.dump({"source_digest": digest, "translations": {"en": lines}}, f)
                run = run_step("translate_captions", srt, "--to", "en", "--glossary", "--format", "both",
                               "--translations-json", answers, "--source-edl", cut)
                if code:
                    self.assertEqual((run.returncode, run.last().get("msg_code")), (1, code))
                    continue
                self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
                from helpers import export_captions
                with open(srt) as f:
                    original = export_captions.parse_srt(f.read())
                with open(base + ".en.srt") as f:
                    translated = export_captions.parse_srt(f.read())
                self.assertEqual([(a, b) for a, b, _ in translated], [(a, b) for a, b, _ in original])
                self.assertEqual([t for _, _, t in translated], [line for batch in lines for line in batch])
                self.assertTrue(os.path.isfile(base + ".en.vtt"))

        # A redaction after the export makes the captions belong to an earlier cut.
        self.assertEqual(run_step("redact", "apply", "--edl", cut, "--force-cut", "2.0", "3.0").returncode, 0)
        run = run_step("translate_captions", srt, "--to", "en", "--source-edl", cut, "--dump-requests")
        self.assertEqual((run.returncode, run.last().get("msg_code")), (1, "caption_source_stale"))

    def test_the_engine_endpoint_road(self):
        folder = support.temp_folder(self)
        _, cut, base = self.export(folder)
        asked = []

        class Endpoint(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
                asked.append((self.path, body))
                count = body["response_format"]["json_schema"]["schema"]["properties"]["translations"]["maxItems"]
                # The first answer of every batch is one line short, as assistants sometimes are.
                short = sum(1 for _, b in asked if b["messages"] == body["messages"]) == 1
                content = json.dumps({"translations": [f"EN {i}" for i in range(count - (1 if short else 0))]})
                reply = json.dumps({"choices": [{"message": {"role": "assistant", "content": content}}]}).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Endpoint)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        url = f"http://127.0.0.1:{server.server_port}/v1"
        run = run_step("translate_captions", base + ".srt", "--to", "en", "--glossary", "--format", "both",
                       "--base-url", url, "--model", "local-model", "--zero-cloud", "--source-edl", cut)
        self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        self.assertTrue(asked)
        self.assertEqual({(path, body["model"]) for path, body in asked}, {("/v1/chat/completions", "local-model")})
        with open(base + ".en.srt") as f:
            self.assertIn("EN 0", f.read())

        run = run_step("translate_captions", base + ".srt", "--to", "en", "--base-url", "http://example.com/v1",
                       "--zero-cloud")
        self.assertEqual(run.returncode, 1)
        self.assertIn("--zero-cloud", run.last()["error"])

    def test_an_endless_answer_of_the_endpoint_is_refused(self):
        folder = support.temp_folder(self)
        _, _, base = self.export(folder)
        stop = threading.Event()
        self.addCleanup(stop.set)

        class Endless(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_POST(self):
                self.rfile.read(int(self.headers["Content-Length"]))
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.end_headers()
                self.close_connection = True
                # Far more than an answer holds, yet bounded: a step that read it all would not take
                # the machine's memory.
                try:
                    for _ in range(1024):
                        if stop.is_set():
                            break
                        self.wfile.write(b" " * 65536)
                except OSError:
                    pass  # the step went

            def log_message(self, *args):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Endless)
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        run = run_step("translate_captions", base + ".srt", "--to", "en",
                       "--base-url", f"http://127.0.0.1:{server.server_port}/v1", timeout=120)
        self.assertEqual(run.returncode, 1, run.stderr + run.stdout)
        self.assertIn("The translation endpoint's answer was refused: the service at 127.0.0.1 sent an answer of "
                      "more than 4 MB", run.last()["error"])


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class ProjectNotesTest(unittest.TestCase):
    def test_feedback_is_appended_and_the_autonomy_replaced(self):
        folder = support.temp_folder(self)
        notes = os.path.join(folder, "project.md")
        for text, outcome in (("Cut approved by Robin.", "approved"), ("Keep the intro", None)):
            payload = os.path.join(folder, "note.json")
            with open(payload, "w") as f:
                json.dump({"text": text} if outcome is None else {"text": text, "outcome": outcome}, f)
            run = run_step("project_md", folder, "--feedback-json", payload)
            self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        for level in ("aggressive", "auto"):
            self.assertEqual(run_step("project_md", folder, "--set-autonomy", level).returncode, 0)
        with open(notes) as f:
            text = f.read()
        self.assertIn("Cut approved by Robin.", text)
        self.assertIn("Keep the intro", text)
        self.assertIn(": approved\n", text)
        self.assertEqual([line for line in text.splitlines() if line.startswith("Autonomy:")], ["Autonomy: auto"])

        with open(payload, "w") as f:
            f.write("{not json")
        run = run_step("project_md", folder, "--feedback-json", payload)
        self.assertEqual(run.returncode, 1)
        with open(notes) as f:
            self.assertEqual(f.read(), text)
        self.assertEqual(sorted(os.listdir(folder)), ["note.json", "project.md"])


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class CutRerunTest(unittest.TestCase):
    def test_a_rerun_keeps_the_profile_marks_and_decisions_of_the_earlier_cut(self):
        folder = support.temp_folder(self)
        transcript = write_transcript(folder, timed_words("one two three | four five six | seven eight"),
                                      marked=True)
        output = os.path.join(folder, "edit.edl.json")
        args = [transcript, "-o", output, "--policy", "standard", "--min-silence", "1.2", "--breathing-room",
                "0.4", "--cut-grade", "standard"]
        self.assertEqual(run_step("cut_decision", *args).returncode, 0)
        document = edl.read_json(output)
        pauses = [p for p in document["pause_analysis"]["pauses"] if p["decision"] == "cut"]
        self.assertEqual(len(pauses), 2)
        # The user keeps the first pause, a judge rules on nothing else; the profile was overridden.
        pauses[0].update(decision="keep", decided_by="app")
        document["audit"]["content_profile"] = "mixed"
        document["audit"]["redact_spans"] = [{"start": 0.5, "end": 0.8}]
        with open(output, "w") as f:
            json.dump(document, f)

        run = run_step("cut_decision", *args)
        self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        again = edl.read_json(output)
        edl.validate(again)
        self.assertEqual(again["audit"]["content_profile"], "mixed")
        self.assertEqual(again["audit"]["redact_spans"], [{"start": 0.5, "end": 0.8}])
        first_pause = (pauses[0]["start_s"], pauses[0]["end_s"])
        self.assertFalse([s for s in again["segments"] if not s["keep"] and s["reason"] == "silence"
                          and s["start_s"] < first_pause[1] and first_pause[0] < s["end_s"]])
        self.assertTrue([s for s in again["segments"] if not s["keep"] and s["reason"] == "silence"])

    def test_a_rerun_at_another_level_keeps_the_fillers_the_user_or_a_judge_kept(self):
        folder = support.temp_folder(self)
        words = timed_words("one um two three | four uh five six")
        for word in words:
            word["filler"] = word["word"] in ("um", "uh")
        transcript = write_transcript(folder, words, marked=True)
        output = os.path.join(folder, "edit.edl.json")
        standard = [transcript, "-o", output, "--policy", "standard", "--cut-grade", "standard"]
        self.assertEqual(run_step("cut_decision", *standard).returncode, 0)
        document = edl.read_json(output)
        fillers = [s for s in document["segments"] if not s["keep"] and s["reason"] == "filler"]
        self.assertEqual(len(fillers), 2)
        kept = fillers[0]
        # A judge kept the first filler; the app merged its cut into the content before it.
        keep_filler(document, kept, "claude-terminal", output)

        for level in (["--policy", "aggressive", "--cut-grade", "aggressive"],
                      ["--policy", "standard", "--cut-grade", "standard"]):
            run = run_step("cut_decision", transcript, "-o", output, *level)
            self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
            again = edl.read_json(output)
            edl.validate(again)
            cut = [(s["start_s"], s["end_s"]) for s in again["segments"] if not s["keep"] and s["reason"] == "filler"]
            self.assertEqual(cut, [(fillers[1]["start_s"], fillers[1]["end_s"])])
            # The keep stays recorded, with who made it, for the next run and the review.
            self.assertIn({"start_s": kept["start_s"], "end_s": kept["end_s"], "decision": "keep",
                           "decided_by": "claude-terminal"},
                          [{k: e[k] for k in ("start_s", "end_s", "decision", "decided_by")}
                           for e in again["pause_analysis"]["pauses"]])

    def test_a_rerun_keeps_the_keep_more_trim_of_the_earlier_cut(self):
        folder = support.temp_folder(self)
        transcript = write_transcript(folder, timed_words("one two three | four five six | seven eight"),
                                      marked=True)
        output = os.path.join(folder, "edit.edl.json")
        level = ["--policy", "standard", "--min-silence", "1.2", "--breathing-room", "0.4"]
        run = run_step("cut_decision", transcript, "-o", output, *level, "--keep-demo-trim-marathons", "1")
        self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        self.assertEqual(edl.read_json(output)["audit"]["keep_demo_trim_marathons"], 1)

        run = run_step("cut_decision", transcript, "-o", output, "--policy", "aggressive", "--cut-grade",
                       "aggressive")
        self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        again = edl.read_json(output)
        edl.validate(again)
        self.assertEqual(again["audit"]["keep_demo_trim_marathons"], 1)

        run = run_step("cut_decision", transcript, "-o", output, "--keep-demo-trim-marathons", "0")
        self.assertEqual(edl.read_json(output)["audit"]["keep_demo_trim_marathons"], 0)


if __name__ == "__main__":
    unittest.main()
