#!/usr/bin/env python3
"""Measures the YouTube upload and the thumbnail steps of the laid-out engine against loopback fakes.

    python3 engine/bench_publish.py [--engine build/share/lumvarde/engine] [--megabytes 256]

The YouTube texts of an hour-long talk (the copy prompt, then youtube.md from an assistant's copy)
are timed beside the interpreter starting and importing the step's module (their floor).
The upload sends a file of random bytes to the fake YouTube API in resumable chunks of the
engine's default size; its floor, measured in the same run, is one plain HTTP PUT of the same
bytes to a loopback server that only reads them. Printed: seconds, megabytes per second and the
ratio to the floor. The safe-mode thumbnail and the text overlay are timed beside the time the
interpreter needs to start and import Pillow (their floor). Not a test: nothing is asserted.
"""

import argparse
import http.client
import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from tests import fake_youtube  # noqa: E402


class Sink(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_PUT(self):
        left = int(self.headers["Content-Length"])
        while left:
            left -= len(self.rfile.read(min(left, 1 << 20)))
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


def floor_put(path):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Sink)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    size = os.path.getsize(path)
    started = time.monotonic()
    connection = http.client.HTTPConnection("127.0.0.1", server.server_address[1])
    with open(path, "rb") as f:
        connection.request("PUT", "/", body=f, headers={"Content-Length": str(size)})
    connection.getresponse().read()
    took = time.monotonic() - started
    server.shutdown()
    return took


def run(engine, module, args, env):
    started = time.monotonic()
    result = subprocess.run([os.path.join(engine, "python", "bin", "python3"), "-m", f"helpers.{module}", *args],
                            cwd=engine, env=env, capture_output=True, text=True, stdin=subprocess.DEVNULL)
    took = time.monotonic() - started
    if result.returncode != 0:
        sys.exit(f"{module} failed: {result.stdout[-500:]} {result.stderr[-500:]}")
    return took


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--engine", default=os.path.join(HERE, "..", "build", "share", "lumvarde", "engine"))
    parser.add_argument("--megabytes", type=int, default=256)
    args = parser.parse_args()
    engine = os.path.abspath(args.engine)
    folder = tempfile.mkdtemp(prefix="lumvarde-bench-publish-")
    video = os.path.join(folder, "render.mp4")
    with open(video, "wb") as f:
        for _ in range(args.megabytes):
            f.write(os.urandom(1 << 20))

    fake = fake_youtube.Server().start()
    access, refresh = fake.state.grant()
    token = os.path.join(folder, "token.json")
    with open(token, "w") as f:
        json.dump({"token": access, "refresh_token": refresh, "token_uri": f"http://127.0.0.1:{fake.port}/token",
                   "client_id": fake_youtube.CLIENT_ID, "client_secret": fake_youtube.CLIENT_SECRET,
                   "expiry": time.time() + 3000}, f)
    fields = os.path.join(folder, "fields.json")
    with open(fields, "w") as f:
        json.dump({"title": "Bench", "description": "", "tags": []}, f)
    env = dict(os.environ, LUMVARDE_PROGRESS="1", YOUTUBE_TOKEN_PATH=token,
               LUMVARDE_YOUTUBE_API_BASE=f"http://127.0.0.1:{fake.port}")

    floor = floor_put(video)
    # The cut's folder is the one the upload sends from: the video must lie in it.
    upload = run(engine, "youtube_upload", ["--upload", "--video", video, "--edl", os.path.join(folder, "edit.edl.json"),
                                            "--privacy", "unlisted",
                                            "--fields-json", fields], env)
    fake.stop()
    mb = args.megabytes
    print(f"upload {mb} MB: {upload:.2f} s, {mb / upload:.0f} MB/s; plain PUT floor {floor:.2f} s, "
          f"{mb / floor:.0f} MB/s; ratio to the floor {floor / upload:.2f}")

    from PIL import Image
    portrait = os.path.join(folder, "portrait.png")
    Image.new("RGB", (800, 1000), (120, 150, 200)).save(portrait)
    interpreter = time.monotonic()
    subprocess.run([os.path.join(engine, "python", "bin", "python3"), "-c", "import PIL.Image, PIL.ImageDraw"],
                   check=True)
    interpreter = time.monotonic() - interpreter
    os.unlink(video)
    safe = run(engine, "thumbnail", ["--safe-mode", "--reference-portrait", portrait, "--background", "auto",
                                     "--out", folder, "--episode", "3"], env)
    texts = os.path.join(folder, "texts.json")
    with open(texts, "w") as f:
        json.dump({"main": "A long\\nheadline", "accent": "headline", "badge": "#3"}, f)
    compose = run(engine, "thumbnail_compose", [os.path.join(folder, "thumbnail.png"), "--texts-json", texts,
                                                "--side", "left", "-o", os.path.join(folder, "composed.png")], env)
    print(f"safe-mode thumbnail {safe:.2f} s, text overlay {compose:.2f} s; interpreter with Pillow "
          f"{interpreter:.2f} s (ratios {safe / interpreter:.1f} and {compose / interpreter:.1f})")
    prompt, assets, start = texts_of_an_hour(engine, folder, env)
    print(f"copy prompt {prompt:.2f} s, youtube.md {assets:.2f} s for an hour of speech; interpreter with the "
          f"step's module {start:.2f} s (ratios {prompt / start:.1f} and {assets / start:.1f})")
    import shutil
    shutil.rmtree(folder, ignore_errors=True)


def texts_of_an_hour(engine, folder, env):
    """Seconds for copy_gen --dump-prompt, youtube_assets with a copy file, and the bare start."""
    import hashlib
    words = [{"word": f"w{i}" + ("." if i % 12 == 11 else ""), "start": 0.4 * i, "end": 0.4 * i + 0.3}
             for i in range(9000)]
    transcript = os.path.join(folder, "transcript.json")
    with open(transcript, "w") as f:
        json.dump({"language": "en", "words": words}, f)
    segments, index = [], 0
    for start in range(0, 3600, 60):
        # A minute kept, then a short pause removed, all through the hour.
        first = index
        while index < len(words) and words[index]["start"] < start + 55:
            index += 1
        segments.append({"keep": True, "start_s": float(start), "end_s": start + 55.0,
                         "word_idx_range": [first, index - 1] if index > first else None, "reason": "content",
                         "snapped_to_silence": True})
        while index < len(words) and words[index]["start"] < start + 60:
            index += 1
        segments.append({"keep": False, "start_s": start + 55.0, "end_s": start + 60.0, "word_idx_range": None,
                         "reason": "silence", "snapped_to_silence": True})
    edl = os.path.join(folder, "edit.edl.json")
    with open(edl, "w") as f:
        json.dump({"version": 1, "source": {"path": "/videos/talk.mov", "fps": 30, "duration_s": 3600.0,
                                            "sample_rate": 48000},
                   "transcript_ref": "transcript.json", "policy": "standard", "segments": segments,
                   "render": {"reencode": True, "loudnorm_lufs": -14.0, "avoid_negative_ts": "make_zero"},
                   "audit": {"proposed_by": "helpers.cut_decision", "force_cut_spans": [], "redact_spans": [],
                             "contract_version": "1.6"}}, f)
    with open(edl, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    copy = os.path.join(folder, "copy.json")
    with open(copy, "w") as f:
        json.dump({"title": "Bench", "description": "An hour.", "tags": [f"t{i}" for i in range(8)],
                   "edl_sha256": digest}, f)
    start = time.monotonic()
    subprocess.run([os.path.join(engine, "python", "bin", "python3"), "-c", "import helpers.youtube_assets"],
                   cwd=engine, check=True)
    start = time.monotonic() - start
    prompt = run(engine, "copy_gen", ["--transcript", transcript, "--edl", edl, "--dump-prompt"], env)
    assets = run(engine, "youtube_assets", ["--edl", edl, "--transcript", transcript, "--copy-json", copy,
                                            "--no-model-calls"], env)
    return prompt, assets, start


if __name__ == "__main__":
    main()
