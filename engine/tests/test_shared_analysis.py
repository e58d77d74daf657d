"""The proposal road measures a recording once: parallel recognition, the analysis cache."""

import json
import os
import queue
import shutil
import signal
import subprocess
import threading
import time
import unittest

from helpers import source_cache, speech

from . import support
from .support import ENGINE, run_step
from .test_proposal import cut_decision_argv
from .test_protocol import alive, children_of

FRAME = speech.FRAMES_PER_SECOND


class UtterancePlanTest(unittest.TestCase):
    @staticmethod
    def energies(*stretches):
        """Frame loudness from (seconds, loud) pairs."""
        out = []
        for seconds, loud in stretches:
            out += [2000 if loud else 10] * int(seconds * FRAME)
        return out

    def test_long_pauses_are_left_out_and_short_ones_kept(self):
        energies = self.energies((2, False), (5, True), (0.5, False), (4, True), (6, False), (3, True), (1, False))
        units = speech.voiced_units(energies)
        pieces = [p for unit in units for p in unit]
        margin = speech.PAUSE_MARGIN_FRAMES
        # The half-second pause stays inside a piece; the lead, the six seconds and the tail go.
        self.assertEqual(pieces, [(2 * FRAME - margin, int(11.5 * FRAME) + margin),
                                  (int(17.5 * FRAME) - margin, int(20.5 * FRAME) + margin)])
        # Short stretches are joined into one utterance, so the model sees enough speech.
        self.assertEqual(len(units), 1)
        loud = [i for i, e in enumerate(energies) if e > 100]
        self.assertTrue(all(any(a <= i < b for a, b in pieces) for i in loud))

    def test_long_speech_is_split_into_utterances_of_at_most_the_limit(self):
        energies = self.energies((10, False), *[(9.5, True), (0.4, False)] * 12, (5, False))
        units = speech.voiced_units(energies)
        self.assertGreater(len(units), 1)
        for unit in units:
            self.assertLessEqual(sum(b - a for a, b in unit), speech.MAX_UTTERANCE_FRAMES)
        pieces = [p for unit in units for p in unit]
        self.assertEqual([a for a, _ in pieces[1:]], [b for _, b in pieces[:-1]])

    def test_word_frames_of_joined_pieces_map_back_onto_the_recording(self):
        to_source = speech._frame_map([(100, 300), (900, 950), (2000, 2100)])
        self.assertEqual([to_source(f) for f in (0, 199, 200, 249, 250, 349)], [100, 299, 900, 949, 2000, 2099])


class ShareOutTest(unittest.TestCase):
    def test_every_unit_goes_to_one_decoder_in_time_order_with_balanced_shares(self):
        from helpers import transcribe
        lengths = [3000, 400, 2500, 1800, 3900, 700, 1500, 2200, 900]
        units, position = [], 0
        for length in lengths:
            units.append([(position, position + length)])
            position += length + 200
        shares = transcribe.share_out(units, 2)
        self.assertEqual(shares, transcribe.share_out(list(reversed(units)), 2))
        self.assertEqual(sorted(u for share in shares for u in share), units)
        for share in shares:
            self.assertEqual(share, sorted(share))
        loads = [sum(b - a for unit in share for a, b in unit) for share in shares]
        self.assertLessEqual(max(loads) - min(loads), max(lengths))
        self.assertEqual(len(transcribe.share_out(units[:1], 1)), 1)


class SilenceTest(unittest.TestCase):
    def test_silences_follow_the_rule_of_silencedetect(self):
        rate = source_cache.RATE

        def sound(seconds, level, period=40):
            return b"".join(int(level if (i // (period // 2)) % 2 else -level).to_bytes(2, "little", signed=True)
                            for i in range(int(seconds * rate)))

        # Quiet, tone, faint (about -50 dB), a blip of tone, a pause too short to count, tone.
        raw = sound(1, 0) + sound(1, 8000) + sound(1, 100) + sound(0.1, 8000) + sound(0.1, 0) + sound(1, 8000)
        found = source_cache.silences(raw, 0.3, -35, len(raw) / source_cache.BYTES_PER_SECOND)
        self.assertEqual(len(found), 2)
        self.assertAlmostEqual(found[0][0], 0.0, delta=0.003)
        self.assertAlmostEqual(found[0][1], 1.0, delta=0.003)
        self.assertAlmostEqual(found[1][0], 2.0, delta=0.003)
        self.assertAlmostEqual(found[1][1], 3.0, delta=0.003)


class MotionPartsTest(unittest.TestCase):
    def test_a_long_recording_is_measured_in_parts_with_the_same_samples(self):
        if len(os.sched_getaffinity(0)) < 2:
            self.skipTest("needs two cores")
        from helpers import media, step
        folder = support.temp_folder(self)
        video = os.path.join(folder, "long.mp4")
        support.ffmpeg("-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t", "125", "-c:v", "libx264",
                       "-preset", "ultrafast", "-g", "50", "-pix_fmt", "yuv420p", video)
        parts = source_cache._motion_parts(125.0)
        self.assertGreaterEqual(len(parts), 2)
        self.assertEqual((parts[0][0], parts[-1][1]), (0, 125.0))
        self.assertTrue(all(float(a).is_integer() for a, _ in parts))
        runner = step.Step("test")
        whole = media.frame_differences(runner, video, 125.0, fps=source_cache.MOTION_FPS,
                                        decode_options=source_cache.MOTION_DECODE_OPTIONS)
        split = source_cache._parallel_frame_differences(runner, video, parts, None)
        # Only the first sample of each later part is missing: it has nothing to differ from.
        self.assertEqual(len(split), len(whole) - (len(parts) - 1))
        measured = dict(whole)
        for time_s, change in split:
            self.assertAlmostEqual(measured[time_s], change, places=3)


class GlanceTest(unittest.TestCase):
    """The picture's motion told from its key frames and the frames that only repeat."""

    def recording(self, group):
        """Six seconds of a still picture, then six of a moving one, a key frame every ``group``."""
        video = os.path.join(support.temp_folder(self), "clip.mp4")
        support.ffmpeg("-f", "lavfi", "-i", support.STILL_PICTURE, "-f", "lavfi", "-i", support.MOVING_PICTURE,
                       "-filter_complex", "[0:v]trim=duration=6[a];[1:v]trim=duration=6,setpts=PTS-STARTPTS[b];"
                                          "[a][b]concat=n=2:v=1:a=0[v]", "-map", "[v]", "-c:v", "libx264",
                       "-preset", "veryfast", "-g", str(group), "-pix_fmt", "yuv420p", video)
        return video

    def test_still_and_moving_stretches_agree_with_the_frame_by_frame_measure(self):
        from helpers import analysis, media, step
        video = self.recording(10)
        edit = support.temp_folder(self)
        runner = step.Step("test")
        info = media.probe(runner, video)
        glanced = source_cache.glance(runner, edit, video, info, 12.0)
        self.assertIsNotNone(glanced)
        frame_by_frame = analysis.PictureMotion(media.frame_differences(runner, video, 12.0,
                                                                        fps=source_cache.MOTION_FPS))
        for (start, end), freeze in (((0.5, 5.5), 1.0), ((6.5, 11.5), 0.0)):
            with self.subTest(stretch=(start, end)):
                self.assertEqual(analysis.PictureMotion(glanced).measure(start, end)[0], freeze)
                self.assertEqual(frame_by_frame.measure(start, end)[0], freeze)
        # Read back from the cache, the same.
        self.assertEqual(source_cache.glance(runner, edit, video, info, 12.0), glanced)

    def test_a_picture_of_key_frames_only_is_left_to_the_frame_by_frame_measure(self):
        from helpers import media, step
        video = self.recording(1)
        runner = step.Step("test")
        info = media.probe(runner, video)
        self.assertIsNone(source_cache.glance(runner, support.temp_folder(self), video, info, 12.0))


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class AnalysisCacheTest(unittest.TestCase):
    """A re-run of the cut decision reads what the road measured and decodes nothing."""

    @classmethod
    def setUpClass(cls):
        cls.clip = support.proposal_clip()

    def logging_tools(self, folder):
        """An ffmpeg that notes each run on the search path before the real one."""
        tools = os.path.join(folder, "bin")
        os.makedirs(tools)
        log = os.path.join(folder, "ffmpeg.log")
        with open(os.path.join(tools, "ffmpeg"), "w") as f:
            f.write(f"#!/bin/sh\necho \"$*\" >> '{log}'\nexec {shutil.which('ffmpeg')} \"$@\"\n")
        os.chmod(os.path.join(tools, "ffmpeg"), 0o755)
        return tools, log

    def test_a_cut_level_rerun_decodes_nothing_again(self):
        folder = support.temp_folder(self)
        edit = os.path.join(folder, "edit")
        os.makedirs(edit)
        tools, log = self.logging_tools(folder)
        env = support.engine_env(extra_path=tools)
        for module, args in (("transcribe", [self.clip.video, "-o", os.path.join(edit, "transcript.json")]),
                             ("clean_transcript", [os.path.join(edit, "transcript.json"), "-o",
                                                   os.path.join(edit, "transcript.clean.json")]),
                             ("pack_transcripts", ["--edit-dir", edit]),
                             ("cut_decision", cut_decision_argv(edit, self.clip.video, "standard"))):
            run = run_step(module, *args, env=env)
            self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        with open(log) as f:
            runs = f.read().splitlines()
        # One audio decode for the whole road, one picture pass.
        self.assertEqual(len(runs), 2, runs)
        os.unlink(log)
        run = run_step("cut_decision", *cut_decision_argv(edit, self.clip.video, "gentle"), env=env)
        self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        self.assertFalse(os.path.exists(log), "the re-run ran ffmpeg")
        with open(os.path.join(edit, "edit.edl.json")) as f:
            self.assertEqual(json.load(f)["audit"]["cut_grade"], "gentle")

    def test_a_rerun_reads_the_kept_loudness_instead_of_the_samples(self):
        folder = support.temp_folder(self)
        edit = os.path.join(folder, "edit")
        os.makedirs(edit)
        for module, args in (("transcribe", [self.clip.video, "-o", os.path.join(edit, "transcript.json")]),
                             ("clean_transcript", [os.path.join(edit, "transcript.json"), "-o",
                                                   os.path.join(edit, "transcript.clean.json")]),
                             ("pack_transcripts", ["--edit-dir", edit]),
                             ("cut_decision", cut_decision_argv(edit, self.clip.video, "standard"))):
            run = run_step(module, *args)
            self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        with open(os.path.join(edit, "edit.edl.json")) as f:
            first = json.load(f)["anomaly_analysis"]
        cache = os.path.join(edit, source_cache.FOLDER_NAME)
        for name in os.listdir(cache):
            if name.startswith("audio-"):
                os.unlink(os.path.join(cache, name))
        tools, log = self.logging_tools(folder)
        run = run_step("cut_decision", *cut_decision_argv(edit, self.clip.video, "standard"),
                       env=support.engine_env(extra_path=tools))
        self.assertEqual(run.returncode, 0, run.stderr + run.stdout)
        self.assertFalse(os.path.exists(log), "the re-run decoded the audio again")
        with open(os.path.join(edit, "edit.edl.json")) as f:
            self.assertEqual(json.load(f)["anomaly_analysis"], first)

    def test_a_changed_recording_is_measured_anew(self):
        folder = support.temp_folder(self)
        edit = os.path.join(folder, "edit")
        os.makedirs(edit)
        video = os.path.join(folder, "clip.mp4")
        shutil.copy(self.clip.video, video)
        run = run_step("transcribe", video, "-o", os.path.join(edit, "transcript.json"))
        self.assertEqual(run.returncode, 0, run.stderr)
        cache = os.path.join(edit, source_cache.FOLDER_NAME)
        cached = [n for n in os.listdir(cache) if n.startswith("audio-")]
        # Another recording under the same name: its cache entry must not be the old one.
        shutil.copy(self.clip.mux(support.MOVING_PICTURE, "moving.mp4"), video)
        tools, log = self.logging_tools(folder)
        run = run_step("pack_transcripts", "--edit-dir", edit, env=support.engine_env(extra_path=tools))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(os.path.exists(log), "the changed recording was not decoded")
        now = [n for n in os.listdir(cache) if n.startswith("audio-")]
        self.assertEqual(len(now), 1)
        self.assertNotEqual(now, cached)


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class ParallelInterruptTest(unittest.TestCase):
    """SIGINT while several decoders work: 130, no decoder left, no file left."""

    @classmethod
    def setUpClass(cls):
        clip = support.proposal_clip()
        cls.folder = os.path.join(clip.folder, "longer")
        os.makedirs(cls.folder, exist_ok=True)
        cls.video = os.path.join(cls.folder, "three-times.mp4")
        if not os.path.exists(cls.video):
            listing = os.path.join(cls.folder, "list.txt")
            with open(listing, "w") as f:
                f.write(f"file '{clip.video}'\n" * 4)
            support.ffmpeg("-f", "concat", "-safe", "0", "-i", listing, "-c", "copy", cls.video)

    def test_interrupt_stops_every_decoder(self):
        folder = support.temp_folder(self)
        tmp = os.path.join(folder, "tmp")
        out = os.path.join(folder, "edit")
        os.makedirs(tmp)
        os.makedirs(out)
        env = support.engine_env(TMPDIR=tmp)
        # Two cores at least, so that two decoders run whatever this machine grants the test.
        argv = ["taskset", "-c", "0,1", *support.engine_argv("transcribe", [self.video, "-o",
                                                                           os.path.join(out, "transcript.json")])]
        if shutil.which("taskset") is None or len(os.sched_getaffinity(0)) < 2:
            self.skipTest("needs two cores and taskset")
        proc = subprocess.Popen(argv, cwd=ENGINE, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                stdin=subprocess.DEVNULL, text=True)
        self.addCleanup(proc.stdout.close)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(line) for line in proc.stdout], daemon=True).start()
        deadline = time.monotonic() + 60
        seen = None
        while seen is None and time.monotonic() < deadline:
            try:
                event = json.loads(lines.get(timeout=0.5))
            except queue.Empty:
                continue
            if (event.get("msg") or "").startswith("unit 2/"):
                seen = event
        self.assertIsNotNone(seen, "never decoded two utterances at once")
        decoders = children_of(proc.pid)
        self.assertGreaterEqual(len(decoders), 2)
        proc.send_signal(signal.SIGINT)
        self.assertEqual(proc.wait(timeout=30), 130)
        for pid in decoders:
            self.assertFalse(alive(pid), f"decoder {pid} outlived the step")
        self.assertEqual(os.listdir(out), [])
        self.assertEqual(os.listdir(tmp), [])


if __name__ == "__main__":
    unittest.main()
