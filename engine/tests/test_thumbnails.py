"""Thumbnail candidates from an image endpoint, the safe mode and the text overlay."""

import hashlib
import json
import os
import socket
import time
import unittest

from PIL import Image, ImageChops, ImageDraw, ImageOps, ImageStat

from . import fake_images, support
from .support import ENGINE, engine_env, run_step
from .test_review_steps import whole_cut, write_cut

KEY = "sk-or-fake-key-5e1d"


def make_portrait(path):
    image = Image.new("RGB", (400, 500), (90, 140, 200))
    draw = ImageDraw.Draw(image)
    draw.ellipse((120, 100, 280, 300), fill=(230, 190, 160))
    draw.rectangle((100, 320, 300, 500), fill=(40, 40, 40))
    image.save(path)


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class ThumbnailTest(unittest.TestCase):
    def setUp(self):
        self.folder = support.temp_folder(self)
        self.edl = write_cut(self.folder, whole_cut())
        self.digest = sha256(self.edl)
        self.portrait = os.path.join(self.folder, "portrait.png")
        make_portrait(self.portrait)

    def record(self):
        with open(os.path.join(self.folder, "thumbnail.json")) as f:
            return json.load(f)

    def candidates(self):
        return sorted(n for n in os.listdir(self.folder) if n.startswith("candidate_"))

    def generate(self, base_url, digest=None):
        return run_step("thumbnail", "--generate", "--face-gate", "--reference-portrait", self.portrait,
                        "--out", self.folder, "--episode", "4", "--base-url", base_url,
                        "--edl-sha256", digest or self.digest, env=engine_env(OPENROUTER_API_KEY=KEY))

    def test_three_candidates_from_the_image_endpoint_record_the_cut(self):
        fake = fake_images.Server(fake_images.State(key=KEY)).start()
        self.addCleanup(fake.stop)
        Image.new("RGB", (10, 10)).save(os.path.join(self.folder, "candidate_7.png"))
        run = self.generate(f"http://127.0.0.1:{fake.port}")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(self.candidates(), ["candidate_1.png", "candidate_2.png", "candidate_3.png"])
        pictures = []
        for name in self.candidates():
            with Image.open(os.path.join(self.folder, name)) as candidate:
                pictures.append(candidate.convert("RGB"))
        self.assertTrue(all(p.size == (1280, 720) for p in pictures))
        self.assertIsNotNone(ImageChops.difference(pictures[0], pictures[1]).getbbox())
        record = self.record()
        self.assertEqual(record["file"], "candidate_1.png")
        self.assertEqual(record["edl_sha256"], self.digest)
        self.assertEqual([c["edl_sha256"] for c in record["candidates"]], [self.digest] * 3)
        self.assertEqual({c["quality_tier"] for c in record["candidates"]}, {"series"})
        self.assertEqual(record["episode_nr"], 4)
        last = run.last()
        self.assertEqual(last["quality_tier"], "series")
        self.assertNotIn("scores", last)
        requests = fake.state.snapshot()["requests"]
        self.assertEqual(len(requests), 3)
        self.assertTrue(all(r["authorised"] and r["modalities"] == ["image", "text"] for r in requests))
        self.assertNotIn(KEY, run.stdout + run.stderr)

    def test_the_candidates_are_copies_of_the_portrait_with_its_proportions(self):
        # The application's face check ranks them against the portrait: a face drawn wider than it
        # is would be no copy of it, and no match.
        portrait = os.path.join(os.path.dirname(__file__), "..", "..", "tests", "thumbnails", "data", "astronaut.png")
        self.portrait = portrait
        fake = fake_images.Server(fake_images.State(key=KEY)).start()
        self.addCleanup(fake.stop)
        run = self.generate(f"http://127.0.0.1:{fake.port}")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        with Image.open(portrait) as source:
            placed = fake_images.placed(source.convert("RGB"))
        expected = [ImageOps.mirror(placed),
                    Image.blend(placed, Image.new("RGB", placed.size, (200, 40, 40)), 0.35),
                    ImageOps.grayscale(placed).convert("RGB")]
        for name, wanted in zip(self.candidates(), expected):
            with Image.open(os.path.join(self.folder, name)) as candidate:
                difference = ImageChops.difference(candidate.convert("RGB"), wanted)
            mean = sum(ImageStat.Stat(difference).mean) / 3
            self.assertLess(mean, 2.0, name)

    def test_without_an_endpoint_a_fallback_picture_and_a_warning(self):
        Image.new("RGB", (10, 10)).save(os.path.join(self.folder, "candidate_1.png"))
        run = self.generate(f"http://127.0.0.1:{closed_port()}")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(self.candidates(), [])
        with Image.open(os.path.join(self.folder, "thumbnail.png")) as fallback:
            self.assertEqual(fallback.size, (1280, 720))
        self.assertEqual(len(run.notices()), 1 + 1)  # no render.mp4 for a background, then the fallback
        self.assertEqual(self.record()["quality_tier"], "emergency")
        self.assertEqual(self.record()["candidates"], [])
        self.assertNotIn(KEY, run.stdout + run.stderr)

    def test_a_malformed_key_is_refused_without_being_shown(self):
        run = run_step("thumbnail", "--generate", "--reference-portrait", self.portrait, "--out", self.folder,
                       "--base-url", "http://127.0.0.1:9", env=engine_env(OPENROUTER_API_KEY="sk-or-bad\nkey-tail-93"))
        self.assertEqual(run.returncode, 1)
        self.assertIn("key", run.last()["error"])
        self.assertNotIn("key-tail-93", run.stdout + run.stderr)

    def test_a_changed_cut_keeps_no_picture(self):
        run = self.generate("http://127.0.0.1:9", digest="0" * 64)
        self.assertEqual(run.returncode, 1)
        self.assertIn("changed after it was read", run.last()["error"])
        self.assertEqual(sorted(os.listdir(self.folder)), ["edit.edl.json", "portrait.png", "transcript.json"])

    def test_safe_mode_composes_a_frame_of_the_render_with_the_portrait(self):
        render = os.path.join(self.folder, "render.mp4")
        support.ffmpeg("-f", "lavfi", "-i", "testsrc=size=320x180:rate=10", "-t", "2", "-pix_fmt", "yuv420p", render)
        later = time.time() + 5
        os.utime(render, (later, later))
        series = os.path.join(self.folder, "series.json")
        with open(series, "w") as f:
            json.dump({"series": {"episode_badge": "Ep. {nr}",
                                  "thumbnail_rotation": [{"layout": "portrait-right", "episode": 11}]}}, f)
        run = run_step("thumbnail", "--series", series, "--safe-mode", "--reference-portrait", self.portrait,
                       "--background", "auto", "--out", self.folder, "--episode", "12", "--quality-tier", "safe",
                       "--edl-sha256", self.digest)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        path = os.path.join(self.folder, "thumbnail.png")
        self.assertEqual(run.last()["output"], path)
        self.assertEqual(run.last()["quality_tier"], "safe")
        with Image.open(path) as image:
            self.assertEqual((image.format, image.size), ("PNG", (1280, 720)))
        record = self.record()
        self.assertEqual((record["file"], record["quality_tier"], record["edl_sha256"]),
                         ("thumbnail.png", "safe", self.digest))
        self.assertEqual(record["composition"]["background"], "render-frame")
        self.assertEqual(record["composition"]["layout"], "portrait-left")
        self.assertEqual(run.notices(), [])


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class ComposeTest(unittest.TestCase):
    def test_text_on_the_left_leaves_the_right_half_alone(self):
        folder = support.temp_folder(self)
        source = os.path.join(folder, "thumbnail.png")
        image = Image.new("RGB", (1280, 720))
        image.putdata([(x % 256, y % 256, (x * y) % 256) for y in range(720) for x in range(1280)])
        image.save(source)
        texts = os.path.join(folder, "texts.json")
        with open(texts, "w") as f:
            json.dump({"main": "Big\\nNews today", "accent": "news", "badge": "#3"}, f)
        out = os.path.join(folder, "thumbnail_composed.png")
        run = run_step("thumbnail_compose", source, "--texts-json", texts, "--side", "left", "--main-size", "150",
                       "--badge-size", "46", "-o", out)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        with Image.open(out) as composed:
            composed = composed.convert("RGB")
        self.assertEqual(composed.size, (1280, 720))
        right = (640, 0, 1280, 720)
        self.assertIsNone(ImageChops.difference(composed.crop(right), image.crop(right)).getbbox())
        left = composed.crop((0, 0, 640, 720))
        self.assertIsNotNone(ImageChops.difference(left, image.crop((0, 0, 640, 720))).getbbox())
        colours = {c for _, c in left.getcolors(1 << 20)}
        self.assertIn((229, 57, 53), colours)
        self.assertIn((255, 255, 255), colours)

    def test_the_input_may_be_the_output(self):
        folder = support.temp_folder(self)
        path = os.path.join(folder, "thumbnail_composed.png")
        Image.new("RGB", (640, 360), (10, 20, 30)).save(path)
        texts = os.path.join(folder, "texts.json")
        with open(texts, "w") as f:
            json.dump({"main": "Again", "accent": "", "badge": ""}, f)
        run = run_step("thumbnail_compose", path, "--texts-json", texts, "--side", "right", "-o", path)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        with Image.open(path) as composed:
            self.assertEqual(composed.getpixel((10, 10)), (10, 20, 30))
        self.assertEqual(sorted(os.listdir(folder)), ["texts.json", "thumbnail_composed.png"])


if __name__ == "__main__":
    unittest.main()
