"""Approval, render, master, music bed and the enhanced version, on a generated clip."""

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

from helpers import approve, edl, step

from . import support
from .support import ENGINE, run_step
from .test_protocol import alive, children_of

CLIP_S = 12.0
# Kept 0-4 and 7-12: the render is 9 s long.
SEGMENTS = [
    {"keep": True, "start_s": 0.0, "end_s": 4.0, "word_idx_range": [0, 1], "reason": "content", "snapped_to_silence": True},
    {"keep": False, "start_s": 4.0, "end_s": 7.0, "word_idx_range": None, "reason": "silence", "snapped_to_silence": True},
    {"keep": True, "start_s": 7.0, "end_s": 12.0, "word_idx_range": [2, 3], "reason": "content", "snapped_to_silence": True},
]
KEPT_S = 9.0
WORDS = [{"word": "hello", "start": 0.5, "end": 1.0}, {"word": "there", "start": 1.5, "end": 2.0},
         {"word": "after", "start": 8.0, "end": 8.5}, {"word": "gap", "start": 9.0, "end": 9.4}]


def make_clip(path, seconds=CLIP_S, size="160x120", rate=25, sound_s=None, sound_gap=None):
    """A test picture with a tone; ``sound_s`` ends the tone early, ``sound_gap`` = (from, to)
    drops the tone's samples there while its clock runs on, so that sound drifts from picture."""
    sound = "sine=f=330:r=48000" + (f":d={sound_s}" if sound_s else "")
    gap = ["-af", f"aselect='not(between(t,{sound_gap[0]},{sound_gap[1]}))'"] if sound_gap else []
    support.ffmpeg("-f", "lavfi", "-i", f"testsrc=size={size}:rate={rate}", "-f", "lavfi",
                   "-i", sound, "-t", str(seconds), *gap, "-c:v", "libx264", "-preset", "ultrafast",
                   "-pix_fmt", "yuv420p", "-c:a", "aac", path)


def stream_lengths(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-print_format", "json", "-show_streams", path],
                         capture_output=True, text=True, check=True).stdout
    return {s["codec_type"]: float(s["duration"]) for s in json.loads(out)["streams"]}


def loudest_db(path, start, seconds):
    """The peak level (dBFS) of a file's sound from ``start`` for ``seconds``."""
    err = subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-ss", str(start), "-t", str(seconds), "-i", path,
                          "-map", "0:a:0", "-af", "volumedetect", "-f", "null", "-"],
                         capture_output=True, text=True, check=True, stdin=subprocess.DEVNULL).stderr
    return float(re.search(r"max_volume:\s*(-?[0-9.]+|-inf) dB", err).group(1))


def make_cut(folder, source, segments=SEGMENTS, duration=CLIP_S):
    document = {"version": 1, "source": {"path": source, "fps": 25.0, "duration_s": duration, "sample_rate": 48000,
                                         "audio_stream_idx": 1},
                "transcript_ref": "transcript.json", "policy": "standard", "segments": segments,
                "render": {"reencode": True, "loudnorm_lufs": -14.0, "avoid_negative_ts": "make_zero"},
                "audit": {"proposed_by": "test", "contract_version": edl.CONTRACT_VERSION},
                "pause_analysis": {"pauses": []}}
    path = os.path.join(folder, "edit.edl.json")
    with open(path, "w") as f:
        json.dump(document, f)
    with open(os.path.join(folder, "transcript.json"), "w") as f:
        json.dump({"words": WORDS}, f)
    return path


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-print_format", "json", "-show_format", "-show_streams", path],
                         capture_output=True, text=True, check=True).stdout
    info = json.loads(out)
    return float(info["format"]["duration"]), {s["codec_type"]: s["codec_name"] for s in info["streams"]}


def integrated_loudness(path):
    """The integrated loudness (LUFS) of a file's sound, as ffmpeg's EBU R128 meter reads it."""
    err = subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-i", path, "-map", "0:a:0",
                          "-af", "ebur128=framelog=verbose", "-f", "null", "-"],
                         capture_output=True, text=True, check=True, stdin=subprocess.DEVNULL).stderr
    summary = err[err.rindex("Summary:"):]
    return float(re.search(r"I:\s*(-?[0-9.]+) LUFS", summary).group(1))


def true_peak(path):
    """The true peak (dBFS) of a file's sound, as ffmpeg's EBU R128 meter reads it."""
    err = subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-i", path, "-map", "0:a:0",
                          "-af", "ebur128=peak=true", "-f", "null", "-"],
                         capture_output=True, text=True, check=True, stdin=subprocess.DEVNULL).stderr
    summary = err[err.rindex("Summary:"):]
    return float(re.search(r"Peak:\s*(-?[0-9.]+) dBFS", summary).group(1))


def video_packets(path):
    return subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-c", "copy", "-f", "md5", "-"],
                          capture_output=True, text=True, check=True, stdin=subprocess.DEVNULL).stdout


def leftovers(folder):
    return [name for name in os.listdir(folder) if name.startswith(".")]


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class ApproveRenderTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.shared = support.temp_folder_for_class(cls)
        cls.source = os.path.join(cls.shared, "clip.mp4")
        make_clip(cls.source)

    def setUp(self):
        self.folder = support.temp_folder(self)
        self.edl = make_cut(self.folder, self.source)

    def approve(self, *extra):
        run = run_step("approve", "--edl", self.edl, "--approver", "Robin", *extra)
        self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        return run

    def render(self, *extra, name="render.mp4"):
        out = os.path.join(self.folder, name)
        return run_step("render", self.edl, "-o", out, "--require-approval", *extra), out

    def test_a_cut_of_many_short_stretches_renders_to_its_kept_length(self):
        # 150 kept stretches of a frame, a frame removed after each: a long talk cut at every pause
        # keeps as many.
        frame = 1 / 25
        segments = []
        for index in range(300):
            keep = index % 2 == 0
            segments.append({"keep": keep, "start_s": round(index * frame, 3), "end_s": round((index + 1) * frame, 3),
                             "word_idx_range": [index // 2] * 2 if keep else None, "reason": "content" if keep else "silence",
                             "snapped_to_silence": True})
        self.edl = make_cut(self.folder, self.source, segments=segments)
        self.approve()
        run, out = self.render()
        self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        self.assertAlmostEqual(probe(out)[0], 150 * frame, delta=0.1)

    def test_an_approved_cut_renders_to_its_kept_length(self):
        self.approve()
        document = edl.read_json(self.edl)
        audit = document["audit"]
        self.assertEqual(audit["approved_by"], "Robin")
        self.assertTrue(audit["approved_digest"].startswith("sha256:"))
        (stamp,) = audit["source_fingerprint"]
        self.assertEqual((stamp["name"], stamp["size_bytes"], stamp["sha256"]),
                         ("clip.mp4", os.path.getsize(self.source), approve.file_sha256(self.source)))
        edl.validate(document)

        run, out = self.render("--crf", "14", "--loudness-profile", "youtube")
        self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        self.assertEqual((run.last()["event"], run.last()["output"]), ("done", out))
        # The line the application shows follows the render from stage to stage: the loudness is
        # measured first, and the picture's encode, the longest stage, says so once it is at work.
        said = [e["msg"] for e in run.events() if e["event"] == "progress" and e.get("msg")]
        self.assertIn("measuring loudness", said)
        self.assertIn("encoding the picture", said[said.index("measuring loudness"):])
        self.assertEqual(said[-1], "checking the render")
        duration, codecs = probe(out)
        self.assertLess(abs(duration - KEPT_S), 0.1)
        self.assertEqual(codecs, {"video": "h264", "audio": "aac"})
        self.assertEqual(leftovers(self.folder), [])

    def test_a_cut_keeping_everything_keeps_the_picture_as_it_is(self):
        self.edl = make_cut(self.folder, self.source, segments=[dict(SEGMENTS[0], end_s=CLIP_S, word_idx_range=[0, 3])])
        self.approve()
        run, out = self.render("--crf", "14")
        self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        self.assertEqual(video_packets(out), video_packets(self.source))
        self.assertLess(abs(probe(out)[0] - CLIP_S), 0.1)

    def test_sound_ending_before_the_picture_is_filled_with_silence(self):
        source = os.path.join(self.folder, "short-sound.mp4")
        make_clip(source, sound_s=CLIP_S - 1)
        self.edl = make_cut(self.folder, source)
        self.approve()
        run, out = self.render("--loudness-profile", "youtube")
        self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        lengths = stream_lengths(out)
        self.assertLess(abs(lengths["video"] - KEPT_S), 0.1)
        self.assertLess(abs(lengths["audio"] - lengths["video"]), 0.1)
        # Kept 7-12 of the source: its last second, past the end of the tone, is silence.
        self.assertLess(loudest_db(out, KEPT_S - 0.8, 0.6), -60)
        self.assertGreater(loudest_db(out, KEPT_S - 2.0, 0.6), -30)

    def test_drifting_picture_and_sound_refuse_the_mp4_but_not_the_master(self):
        source = os.path.join(self.folder, "drifting-sound.mp4")
        make_clip(source, sound_gap=(1, 3))
        self.edl = make_cut(self.folder, source)
        self.approve()
        run, out = self.render()
        self.assertEqual(run.returncode, 1)
        self.assertRegex(run.stderr, r"refusing to publish it: video/audio differ by\s+[+-]?[0-9]+(?:\.[0-9]+)?s\b")
        self.assertNotIn("expected", run.last()["error"])
        self.assertFalse(os.path.exists(out))
        run, out = self.render("--master", name="master.mov")
        self.assertEqual(run.returncode, 0, run.stderr + run.stdout)

    def test_the_master_is_prores(self):
        self.approve()
        run, out = self.render("--master", name="master.mov")
        self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        duration, codecs = probe(out)
        self.assertLess(abs(duration - KEPT_S), 0.1)
        self.assertEqual(codecs["video"], "prores")

    def test_refusals_leave_no_render(self):
        other = os.path.join(self.folder, "elsewhere")
        os.makedirs(other)
        impostor = os.path.join(other, "clip.mp4")
        make_clip(impostor, seconds=CLIP_S - 1)

        def unapproved():
            pass

        def changed_after_approval():
            self.approve()
            document = edl.read_json(self.edl)
            document["segments"][1]["reason"] = "filler"
            edl.write_json_atomically(self.edl, document)

        def another_clip():
            self.approve()
            return ["--source", impostor]

        for name, arrange, text in (("unapproved", unapproved, "is not approved"),
                                    ("changed", changed_after_approval, "digest mismatch"),
                                    ("another clip", another_clip, "is not the approved clip")):
            with self.subTest(name):
                self.edl = make_cut(self.folder, self.source)
                extra = arrange() or []
                run, out = self.render(*extra)
                self.assertEqual(run.returncode, 1)
                self.assertIn(text, run.stderr)
                self.assertIn(text, run.last()["error"])
                self.assertFalse(os.path.exists(out))
                self.assertEqual(leftovers(self.folder), [])

    def test_what_the_application_rewrites_keeps_the_approval(self):
        # The application writes whole numbers back as reals, sorts spans and changes the pause
        # analysis without withdrawing the approval; the render must accept all of that.
        document = edl.read_json(self.edl)
        document["audit"]["force_cut_spans"] = [{"start": 5, "end": 6}, {"start": 4.5, "end": 5.0}]
        edl.write_json_atomically(self.edl, document)
        self.approve()
        document = edl.read_json(self.edl)
        document["audit"]["force_cut_spans"] = list(reversed(document["audit"]["force_cut_spans"])) * 2
        for segment in document["segments"]:
            segment["start_s"] = float(segment["start_s"])
        document["pause_analysis"]["pauses"].append({"start_s": 4.0, "end_s": 7.0, "freeze_ratio": 0.0,
                                                     "motion_score": 0.0, "class": "dead-air", "decision": "cut",
                                                     "decided_by": "app"})
        document["render"].pop("avoid_negative_ts")
        self.assertEqual(approve.content_digest(document), document["audit"]["approved_digest"])
        document["render"]["loudnorm_lufs"] = -16.0
        self.assertNotEqual(approve.content_digest(document), document["audit"]["approved_digest"])


PROJECT_DATA = os.path.join(os.path.dirname(__file__), "..", "..", "tests", "project", "data")
APP_FIXTURE = os.path.join(PROJECT_DATA, "approved.edl.json")
# Made by this engine's cut decision, redaction and approval. The application's project tests
# decode it, check it and carry its approval over a rewrite; here the render must accept it.
ENGINE_FIXTURE = os.path.join(PROJECT_DATA, "engine-approved.edl.json")


def as_the_application_writes_it(document):
    """The cut as the application writes it back: every default spelled out, every real a float."""
    def real(record, *keys):
        for key in keys:
            if isinstance(record.get(key), int):
                record[key] = float(record[key])

    for segment in document["segments"]:
        segment.setdefault("word_idx_range", None)
        real(segment, "start_s", "end_s")
    real(document["source"], "fps", "duration_s")
    for zone in document["music_plan"]["zones"]:
        zone.setdefault("gain_db", -20.0)
        zone.setdefault("fade_in_s", 0.0)
        zone.setdefault("fade_out_s", 0.0)
        real(zone, "start_s", "end_s")
    for insert in document["broll"]["inserts"]:
        for key, value in (("mode", "fullscreen"), ("pos", "bottom-right"), ("scale", 0.35), ("opacity", 1.0),
                           ("fade_in_s", 0.0), ("fade_out_s", 0.0), ("decided_by", "mechanical")):
            insert.setdefault(key, value)
    return document


class ApprovalDigestTest(unittest.TestCase):
    """The digest covers what the application's approval carry-over compares, and nothing else."""

    ROWS = [
        # (what the rewrite changes, change, approval still holds)
        ("nothing", lambda d: None, True),
        ("a pause decision", lambda d: d["pause_analysis"]["pauses"][0].update(decision="keep"), True),
        ("an anomaly decision", lambda d: d["anomaly_analysis"]["entries"][0].update(decision="cut"), True),
        ("policy, transcript, frame rate", lambda d: d.update(policy="aggressive", transcript_ref="t.json")
         or d["source"].update(fps=25.0), True),
        ("the source's folder", lambda d: d["source"].update(path="/elsewhere/talk.mov"), True),
        ("force-cut spans twice, reversed", lambda d: d["audit"].update(
            force_cut_spans=d["audit"]["force_cut_spans"] * 2), True),
        ("the audit's provenance", lambda d: d["audit"].update(proposed_by="someone", cut_grade="custom"), True),
        ("a segment's reason", lambda d: d["segments"][1].update(reason="filler"), False),
        ("a music zone's gain", lambda d: d["music_plan"]["zones"][0].update(gain_db=-12.0), False),
        ("a b-roll insert's opacity", lambda d: d["broll"]["inserts"][0].update(opacity=0.5), False),
        ("the loudness target", lambda d: d["render"].update(loudnorm_lufs=-16.0), False),
        ("one more redaction", lambda d: d["audit"]["redact_spans"].append({"start": 8.0, "end": 9.0}), False),
        ("the source's length", lambda d: d["source"].update(duration_s=11.0), False),
        ("the source's name", lambda d: d["source"].update(path="/videos/other.mov"), False),
    ]

    def test_the_cut_the_application_accepts_is_one_the_render_accepts(self):
        document = edl.read_json(ENGINE_FIXTURE)
        edl.validate(document)
        self.assertEqual(approve.content_digest(document), document["audit"]["approved_digest"])
        document["pause_analysis"]["pauses"][0].update(decision="keep", decided_by="app")
        self.assertEqual(approve.content_digest(document), document["audit"]["approved_digest"])

    def test_rewrites_of_the_application(self):
        with open(APP_FIXTURE) as f:
            original = json.load(f)
        stamped = approve.content_digest(original)
        for name, change, holds in self.ROWS:
            with self.subTest(name):
                document = as_the_application_writes_it(json.loads(json.dumps(original)))
                change(document)
                self.assertEqual(approve.content_digest(document) == stamped, holds)


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class SlowRenderTest(unittest.TestCase):
    """Renders caught while they run."""

    def start_render(self, seconds):
        folder = support.temp_folder(self)
        source = os.path.join(folder, "clip.mp4")
        make_clip(source, seconds=seconds)
        edit = os.path.join(folder, "edit")
        os.makedirs(edit)
        cut = make_cut(edit, source, segments=[dict(SEGMENTS[0], end_s=seconds - 1.0, word_idx_range=[0, 3]),
                                               dict(SEGMENTS[1], start_s=seconds - 1.0, end_s=float(seconds))],
                       duration=float(seconds))
        self.assertEqual(run_step("approve", "--edl", cut, "--approver", "Robin").returncode, 0)
        # The real ffmpeg, reading at playing speed, so that the render is caught running.
        tools = os.path.join(folder, "bin")
        os.makedirs(tools)
        with open(os.path.join(tools, "ffmpeg"), "w") as f:
            f.write(f"#!/bin/sh\nexec {shutil.which('ffmpeg')} -re \"$@\"\n")
        os.chmod(os.path.join(tools, "ffmpeg"), 0o755)
        out = os.path.join(edit, "render.mp4")
        proc = subprocess.Popen(support.engine_argv("render", [cut, "-o", out, "--require-approval"]), cwd=ENGINE,
                                env=support.engine_env(extra_path=tools), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
        self.addCleanup(proc.stderr.close)
        self.addCleanup(proc.stdout.close)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(line) for line in proc.stdout], daemon=True).start()
        deadline = time.monotonic() + 60
        running = []
        while not running and time.monotonic() < deadline:
            try:
                event = json.loads(lines.get(timeout=0.5))
            except queue.Empty:
                continue
            if event.get("event") == "progress" and (event.get("pct") or 0) > 1:
                running = children_of(proc.pid)
        self.assertTrue(running, "the render never got under way")
        return proc, cut, out, edit, running

    def test_sigint_during_a_render_ends_it_with_nothing_left(self):
        proc, _, out, edit, running = self.start_render(10)
        proc.send_signal(signal.SIGINT)
        # The timeout only guards against a hang: a loaded machine may take its time.
        self.assertEqual(proc.wait(timeout=120), 130)
        for pid in running:
            self.assertFalse(alive(pid), f"tool {pid} outlived the render")
        self.assertFalse(os.path.exists(out))
        self.assertEqual(leftovers(edit), [])

    def test_work_a_killed_render_left_is_removed_by_the_next_one_and_no_sooner(self):
        proc, cut, out, edit, running = self.start_render(10)
        work = leftovers(edit)
        self.assertEqual(len(work), 1, work)
        # A sweep while the render runs leaves its work alone.
        step.remove_stale_work_folders(edit, ".render.mp4.")
        self.assertEqual(leftovers(edit), work)
        proc.kill()
        proc.wait(timeout=60)
        self.assertEqual(leftovers(edit), work)
        run = run_step("render", cut, "-o", out, "--require-approval")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertTrue(os.path.exists(out))
        self.assertEqual(leftovers(edit), [])

    def test_a_cut_changed_while_rendering_is_not_published(self):
        proc, cut, out, edit, _ = self.start_render(3)
        # The same cut, written again by someone else: the bytes read at the start no longer stand.
        document = edl.read_json(cut)
        with open(cut, "w") as f:
            json.dump(document, f, indent=4)
        self.assertEqual(proc.wait(timeout=120), 1)
        self.assertIn("changed after it was read", proc.stderr.read())
        self.assertFalse(os.path.exists(out))
        self.assertEqual(leftovers(edit), [])


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class LoudnessTest(unittest.TestCase):
    """Peaky speech with pauses: one limited pass misses the stated loudness by more than 1 LU."""

    @classmethod
    def setUpClass(cls):
        cls.clip = support.SpokenClip(support.temp_folder_for_class(cls), support.SENTENCES, (0.3, 2.0, 1.0))
        cls.source = cls.clip.mux("testsrc=size=160x120:rate=25", "clip25.mp4")

    def test_the_render_and_the_music_bed_reach_the_stated_loudness(self):
        folder = support.temp_folder(self)
        end = round(self.clip.duration - 0.2, 3)
        cut = make_cut(folder, self.source, duration=self.clip.duration, segments=[
            dict(SEGMENTS[0], end_s=end, word_idx_range=[0, 3]),
            dict(SEGMENTS[1], start_s=end, end_s=self.clip.duration)])
        document = edl.read_json(cut)
        document["render"]["loudnorm_lufs"] = -18.0
        with open(cut, "w") as f:
            json.dump(document, f)
        cases = [("youtube", ["--loudness-profile", "youtube"], -14.0, -1.0),
                 ("podcast", ["--loudness-profile", "podcast"], -16.0, -1.5),
                 ("the cut's own", [], -18.0, -1.0)]
        for name, extra, target, ceiling in cases:
            with self.subTest(name):
                out = os.path.join(folder, f"render-{name}.mp4")
                run = run_step("render", cut, "-o", out, *extra)
                self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
                self.assertLessEqual(abs(integrated_loudness(out) - target), 0.5)
                # The stated ceiling holds for the true peak of the encoded sound.
                self.assertLessEqual(true_peak(out), ceiling)
        # Square-edged bursts: the encoder rings on their edges far over the limited samples.
        square = os.path.join(folder, "square.mp4")
        support.ffmpeg("-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-f", "lavfi", "-i",
                       "aevalsrc='0.05*sgn(sin(2*PI*180*t))*lt(mod(t,1),0.3)+0.9*sgn(sin(2*PI*2500*t))*lt(mod(t,1),0.02)'"
                       ":s=48000:d=12", "-t", "12", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                       "-c:a", "aac", "-b:a", "192k", square)
        out = os.path.join(folder, "render-square.mp4")
        run = run_step("render", make_cut(support.temp_folder(self), square), "-o", out,
                       "--loudness-profile", "youtube")
        self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        self.assertLessEqual(true_peak(out), -1.0)
        # The bed under the voice brings its own loudness, and the mix still lands on -14.
        bedded = os.path.join(folder, "music.mp4")
        run = run_step("music_bed", "--in", os.path.join(folder, "render-podcast.mp4"), "--out", bedded,
                       "--mood", "calm", "--bed-volume", "0.8")
        self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        self.assertLessEqual(abs(integrated_loudness(bedded) - -14.0), 1.0)


    def test_speech_under_loud_clicks_reaches_the_stated_loudness_with_one_encode_of_its_sound(self):
        # Loud keyboard clicks over a soft voice: the limiter holds each click down and the speech
        # around it with it, several LU in all. That is found before the encode, not on the
        # encoded file.
        folder = support.temp_folder(self)
        source = os.path.join(folder, "clicks.mp4")
        support.ffmpeg("-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-i", self.clip.audio, "-f", "lavfi",
                       "-i", "aevalsrc='0.9*lt(mod(t,0.2),0.0005)':s=22050", "-filter_complex",
                       "[1:a]volume=-10dB[v];[v][2:a]amix=inputs=2:duration=first:normalize=0[a]", "-map", "0:v", "-map", "[a]",
                       "-t", f"{self.clip.duration:.3f}", "-c:v", "libx264", "-preset", "ultrafast",
                       "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k", source)
        end = round(self.clip.duration - 0.2, 3)
        cut = make_cut(folder, source, duration=self.clip.duration, segments=[
            dict(SEGMENTS[0], end_s=end, word_idx_range=[0, 3]),
            dict(SEGMENTS[1], start_s=end, end_s=self.clip.duration)])
        out = os.path.join(folder, "render.mp4")
        run = run_step("render", cut, "-o", out, "--loudness-profile", "youtube")
        self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        self.assertNotIn("making the sound again", run.stdout)
        self.assertLessEqual(abs(integrated_loudness(out) - -14.0), 0.5)
        self.assertLessEqual(true_peak(out), -1.0)


class LoudnessToleranceTest(unittest.TestCase):
    """The delivered sound is measured once; it is made again only when it lies more than 0.5 LU
    from the stated loudness."""

    def test_the_sound_is_made_again_only_outside_the_tolerance(self):
        from unittest import mock

        from helpers import render

        class Quiet:
            def progress(self, **_):
                pass

        # (first measured loudness, whether the sound is made again)
        cases = [(-14.3, False), (-13.55, False), (-14.7, True), (-13.2, True)]
        for found, again in cases:
            with self.subTest(found=found):
                made, measured = [], []

                def measure(_step, _path, _expected, first=found):
                    measured.append(True)
                    return (first if len(measured) == 1 else -14.0), -2.0

                with mock.patch.object(render, "delivered_loudness", measure):
                    render._reach_the_target(Quiet(), "out.mp4", "work", 10.0, (-14.0, -1.0), 3.0, made.append)
                self.assertEqual(made, [3.0 + (-14.0 - found)] if again else [])
                self.assertEqual(len(measured), 2 if again else 1)


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class MusicAndEnhanceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.shared = support.temp_folder_for_class(cls)
        cls.source = os.path.join(cls.shared, "clip.mp4")
        make_clip(cls.source)

    def test_a_music_bed_keeps_the_picture_and_the_length(self):
        folder = support.temp_folder(self)
        bed = os.path.join(folder, "bed.mp3")
        support.ffmpeg("-f", "lavfi", "-i", "sine=f=220:r=44100", "-t", "2", bed)
        for name, extra in (("mood", ["--mood", "energetic", "--bed-volume", "0.4"]), ("file", ["--bed", bed])):
            with self.subTest(name):
                out = os.path.join(folder, f"music-{name}.mp4")
                run = run_step("music_bed", "--in", self.source, "--out", out, *extra)
                self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
                duration, codecs = probe(out)
                self.assertLess(abs(duration - CLIP_S), 0.1)
                self.assertEqual(codecs, {"video": "h264", "audio": "aac"})
        run = run_step("music_bed", "--in", self.source, "--out", os.path.join(folder, "loud.mp4"),
                       "--bed-volume", "9.0")
        self.assertEqual(run.returncode, 1)
        self.assertFalse(os.path.exists(os.path.join(folder, "loud.mp4")))
        self.assertEqual(leftovers(folder), [])

    def test_enhance_shows_long_pauses_as_a_timelapse_with_cards(self):
        folder = support.temp_folder(self)
        segments = [dict(SEGMENTS[0], end_s=2.0), dict(SEGMENTS[1], start_s=2.0, end_s=10.0),
                    dict(SEGMENTS[2], start_s=10.0)]
        cut = make_cut(folder, self.source, segments=segments)
        cards = os.path.join(folder, "cards")
        os.makedirs(cards)
        support.ffmpeg("-f", "lavfi", "-i", "color=c=blue:size=320x240", "-frames:v", "1",
                       os.path.join(cards, "intro.png"))
        out = os.path.join(folder, "enhanced.mp4")
        arguments = ["--source", self.source, "--edl", cut, "--cards-dir", cards, "--work-dir",
                     os.path.join(folder, "enhance-work"), "--out", out, "--intro-png", "intro.png",
                     "--tl-speed", "4.0", "--require-approval"]
        run = run_step("enhance", *arguments)
        self.assertEqual(run.returncode, 1)
        self.assertIn("is not approved", run.stderr)
        self.assertEqual(run_step("approve", "--edl", cut, "--approver", "Robin").returncode, 0)
        run = run_step("enhance", *arguments)
        self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        duration, _ = probe(out)
        # 3 s of card, 2 s kept, 8 s of pause at four times the speed, 2 s kept.
        self.assertLess(abs(duration - 9.0), 0.15)
        self.assertFalse(os.path.exists(os.path.join(folder, "enhance-work")))
        self.assertEqual(run.notices("timelapse_nothing_to_speed_up"), [])
        # A run that fails after its work began leaves no work folder either.
        overlays = os.path.join(folder, "overlays.json")
        with open(overlays, "w", encoding="utf-8") as f:
            f.write("not a list")
        run = run_step("enhance", *arguments, "--overlays", overlays)
        self.assertEqual(run.returncode, 1)
        self.assertIn("overlay list", run.stderr + run.stdout)
        self.assertFalse(os.path.exists(os.path.join(folder, "enhance-work")))

    def test_enhance_says_when_no_pause_was_long_enough_to_speed_up(self):
        folder = support.temp_folder(self)
        # The only pause lasts 3 s: too short for a timelapse.
        cut = make_cut(folder, self.source)
        self.assertEqual(run_step("approve", "--edl", cut, "--approver", "Robin").returncode, 0)
        out = os.path.join(folder, "enhanced.mp4")
        run = run_step("enhance", "--source", self.source, "--edl", cut, "--cards-dir",
                       os.path.join(folder, "cards"), "--work-dir", os.path.join(folder, "enhance-work"),
                       "--out", out, "--require-approval")
        self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        self.assertEqual(len(run.notices("timelapse_nothing_to_speed_up")), 1)
        duration, _ = probe(out)
        self.assertLess(abs(duration - KEPT_S), 0.15)


if __name__ == "__main__":
    unittest.main()
