"""The laid-out engine runs its own modules with its own interpreter."""

import json
import os
import subprocess
import unittest

ENGINE = os.environ.get("LUMVARDE_ENGINE_DIR", "")


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class LayoutTest(unittest.TestCase):
    def run_engine(self, *args):
        return subprocess.run(
            [os.path.join(ENGINE, "python", "bin", "python3"), *args],
            cwd=ENGINE, capture_output=True, text=True, timeout=60,
            stdin=subprocess.DEVNULL)

    def test_engine_checkout_marker_exists(self):
        self.assertTrue(os.path.isfile(os.path.join(ENGINE, "helpers", "edl.py")))

    def test_interpreter_runs_a_helper_module(self):
        result = self.run_engine("-m", "helpers.edl", "--help")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("usage", result.stdout)
        result = self.run_engine("-m", "helpers.edl", "--version")
        self.assertEqual(result.stdout.strip(), "1.6")

    def test_bundled_tools_are_runnable(self):
        for tool in ("ffmpeg", "ffprobe"):
            result = subprocess.run([os.path.join(ENGINE, "bin", tool), "-version"],
                                    capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL)
            self.assertEqual(result.returncode, 0, tool)

    def test_the_series_template_is_neutral(self):
        with open(os.path.join(ENGINE, "docs", "brand", "series.template.json")) as f:
            template = json.load(f)
        self.assertEqual(template["series"], {"episode_badge": "#{nr}", "name_locked": "", "channel": "",
                                              "episode_prefixes": []})
        self.assertEqual(template["episodes"], [])

    def test_interpreter_sees_pillow(self):
        result = self.run_engine("-c", "from helpers import picture; picture.require_pillow(); picture.font(20)")
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_interpreter_sees_pocketsphinx(self):
        result = self.run_engine("-c", "import pocketsphinx")
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
