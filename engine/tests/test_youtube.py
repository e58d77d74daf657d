"""Sign-in, channel check, upload and publish time against a loopback YouTube."""

import hashlib
import http.server
import json
import os
import resource
import signal
import socket
import stat
import subprocess
import sys
import threading
import time
import unittest
import urllib.error
import urllib.request

from . import fake_youtube, support
from .support import ENGINE, engine_argv, engine_env, run_step

HERE = os.path.dirname(os.path.abspath(__file__))


class Recorder(http.server.ThreadingHTTPServer):
    """A server that only counts the requests it gets."""

    def __init__(self):
        self.requests = []
        recorder = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                recorder.requests.append(dict(self.headers))
                self.send_response(200)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def log_message(self, *args):
                pass

        super().__init__(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()


@unittest.skipUnless(ENGINE, "LUMVARDE_ENGINE_DIR names the laid-out engine")
class YouTubeTest(unittest.TestCase):
    def setUp(self):
        self.folder = support.temp_folder(self)
        self.fake = fake_youtube.Server().start()
        self.addCleanup(self.fake.stop)
        self.base = f"http://127.0.0.1:{self.fake.port}"
        self.token_path = os.path.join(self.folder, "token.json")

    def env(self, **extra):
        return engine_env(YOUTUBE_TOKEN_PATH=self.token_path, LUMVARDE_YOUTUBE_API_BASE=self.base, **extra)

    def sign_in_env(self, **extra):
        client = os.path.join(self.folder, "client.json")
        with open(client, "w") as f:
            json.dump(fake_youtube.client_file(self.fake.port), f)
        browser = f"{sys.executable} {os.path.join(HERE, 'follow_browser.py')}"
        return self.env(YOUTUBE_CLIENT_SECRET=client, BROWSER=browser, **extra)

    def store_token(self, expired=False):
        access, refresh = self.fake.state.grant()
        with open(self.token_path, "w") as f:
            json.dump({"token": access, "refresh_token": refresh, "token_uri": self.base + "/token",
                       "client_id": fake_youtube.CLIENT_ID, "client_secret": fake_youtube.CLIENT_SECRET,
                       "expiry": time.time() + (-10 if expired else 3000)}, f)
        os.chmod(self.token_path, 0o600)
        return access, refresh

    def assert_no_secret(self, run, *secrets):
        for secret in secrets + (fake_youtube.CLIENT_SECRET,):
            self.assertNotIn(secret, run.stdout)
            self.assertNotIn(secret, run.stderr)

    def test_sign_in_stores_the_refresh_token_privately(self):
        run = run_step("youtube_upload", "--authenticate", env=self.sign_in_env())
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(stat.S_IMODE(os.stat(self.token_path).st_mode), 0o600)
        with open(self.token_path) as f:
            token = json.load(f)
        self.assertIn(token["refresh_token"], self.fake.state.refresh_tokens)
        self.assertEqual(self.fake.state.grants, ["authorization_code"])
        self.assert_no_secret(run, token["refresh_token"], token["token"])
        self.assertEqual([n for n in os.listdir(self.folder) if n.startswith(".")], [])

    def test_the_browser_gets_a_private_page_and_a_stalled_connection_blocks_nothing(self):
        log = os.path.join(self.folder, "browser.json")
        runtime = os.path.join(self.folder, "runtime")
        os.mkdir(runtime, 0o700)
        # The stand-in browser first holds a connection to the listener that never finishes its
        # request, as another account on this computer could.
        run = run_step("youtube_upload", "--authenticate",
                       env=self.sign_in_env(LUMVARDE_TEST_BROWSER_MODE="stall", LUMVARDE_TEST_BROWSER_LOG=log,
                                            XDG_RUNTIME_DIR=runtime))
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        with open(log) as f:
            seen = json.load(f)
        self.assertEqual(seen["status"], 200)
        command_line = " ".join(seen["argv"])
        for word in ("state=", "code_challenge", "redirect_uri", "client_id"):
            self.assertNotIn(word, command_line)
        self.assertEqual(seen["page_mode"], 0o600)
        self.assertTrue(seen["argv"][1].startswith("file://" + runtime + "/lumvarde/"), seen["argv"])
        self.assertEqual(os.listdir(os.path.join(runtime, "lumvarde")), [])
        self.assertEqual(self.fake.state.grants, ["authorization_code"])

    def test_a_wrong_state_is_refused_and_an_interrupt_frees_the_listener(self):
        for signum in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=signum):
                self.check_stopped_sign_in(signum)

    def check_stopped_sign_in(self, signum):
        log = os.path.join(self.folder, "browser.json")
        if os.path.exists(log):
            os.remove(log)
        runtime = os.path.join(self.folder, f"runtime-{int(signum)}")
        os.mkdir(runtime, 0o700)
        env = self.sign_in_env(LUMVARDE_TEST_BROWSER_MODE="wrong-state", LUMVARDE_TEST_BROWSER_LOG=log,
                               XDG_RUNTIME_DIR=runtime)
        proc = subprocess.Popen(engine_argv("youtube_upload", ["--authenticate"]), cwd=ENGINE, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        while not os.path.exists(log) and proc.poll() is None:
            time.sleep(0.05)
        self.assertIsNone(proc.poll(), "the sign-in ended on a forged answer")
        with open(log) as f:
            answer = json.load(f)
        self.assertEqual(answer["status"], 400)
        proc.send_signal(signum)
        stdout, stderr = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 128 + signum, stderr)
        self.assertFalse(os.path.exists(self.token_path))
        # The sign-in page went with the step.
        self.assertEqual(os.listdir(os.path.join(runtime, "lumvarde")), [])
        with socket.socket() as probe:
            probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            probe.bind(("127.0.0.1", answer["port"]))
            probe.listen()

    def test_check_ends_with_the_channel_title(self):
        access, refresh = self.store_token()
        run = run_step("youtube_upload", "--check", env=self.env())
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(run.last()["msg"], fake_youtube.CHANNEL_TITLE)
        self.assertEqual([e["msg"] for e in run.events() if e["event"] == "progress"][-1], fake_youtube.CHANNEL_TITLE)
        self.assert_no_secret(run, access, refresh)

    def test_an_expired_token_is_refreshed_and_written_back(self):
        _, refresh = self.store_token(expired=True)
        run = run_step("youtube_upload", "--check", env=self.env())
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        with open(self.token_path) as f:
            token = json.load(f)
        self.assertEqual(token["refresh_token"], refresh)
        self.assertIn(token["token"], self.fake.state.access_tokens)
        self.assertGreater(token["expiry"], time.time())
        self.assertEqual(stat.S_IMODE(os.stat(self.token_path).st_mode), 0o600)
        self.assert_no_secret(run, refresh, token["token"])

    def test_a_revoked_grant_fails_with_invalid_grant(self):
        access, refresh = self.store_token(expired=True)
        self.fake.state.revoked = True
        run = run_step("youtube_upload", "--check", env=self.env())
        self.assertEqual(run.returncode, 1)
        self.assertIn("invalid_grant", run.last()["error"])
        self.assert_no_secret(run, access, refresh)

    def test_a_refresh_that_fails_on_the_way_is_no_refused_grant(self):
        # The application marks a channel expired on "invalid_grant" or "refresh failed" alone.
        for failure in ("busy", "unreachable"):
            with self.subTest(failure):
                access, refresh = self.store_token(expired=True)
                self.fake.state.token_service_busy = failure == "busy"
                if failure == "unreachable":
                    with open(self.token_path) as f:
                        token = json.load(f)
                    with socket.socket() as closed:
                        closed.bind(("127.0.0.1", 0))
                        token["token_uri"] = f"http://127.0.0.1:{closed.getsockname()[1]}/token"
                    with open(self.token_path, "w") as f:
                        json.dump(token, f)
                run = run_step("youtube_upload", "--check", env=self.env())
                self.assertEqual(run.returncode, 1)
                error = run.last()["error"]
                self.assertIn("The token could not be renewed", error)
                self.assertNotIn("invalid_grant", error)
                self.assertNotIn("refresh failed", error.lower())
                self.assert_no_secret(run, access, refresh)

    def test_a_redirect_is_not_followed_with_the_token(self):
        access, refresh = self.store_token()
        elsewhere = Recorder()
        self.addCleanup(elsewhere.server_close)
        self.addCleanup(elsewhere.shutdown)
        self.fake.state.redirect_api_to = f"http://127.0.0.1:{elsewhere.server_address[1]}/steal"
        run = run_step("youtube_upload", "--check", env=self.env())
        self.assertEqual(run.returncode, 1)
        self.assertEqual(elsewhere.requests, [])
        self.assert_no_secret(run, access, refresh)

    def test_an_upload_sends_the_video_in_chunks_then_thumbnail_and_captions(self):
        access, refresh = self.store_token()
        video = os.path.join(self.folder, "render.mp4")
        with open(video, "wb") as f:
            f.write(os.urandom(5 * 1024 * 1024 + 1234))
        thumbnail = os.path.join(self.folder, "thumbnail.png")
        with open(thumbnail, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + b"0" * 100)
        captions = []
        for name in ("final.srt", "final.en.srt"):
            captions.append(os.path.join(self.folder, name))
            with open(captions[-1], "w") as f:
                f.write("1\n00:00:00,000 --> 00:00:01,000\nHello\n")
        fields = os.path.join(self.folder, "fields.json")
        with open(fields, "w") as f:
            json.dump({"title": "A title", "description": "Some words.", "tags": ["one", "two"]}, f)
        self.fake.state.next_video_id = "-x1"
        run = run_step("youtube_upload", "--upload", "--video", video, "--edl", os.path.join(self.folder, "edit.edl.json"),
                       "--thumbnail", thumbnail, "--caption", captions[0], "--caption", captions[1],
                       "--privacy", "private", "--publish-at", "2030-03-01T17:00:00Z", "--fields-json", fields,
                       env=self.env(LUMVARDE_YOUTUBE_CHUNK_BYTES=str(1024 * 1024)))
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(run.last()["output"], "https://youtu.be/-x1")
        total = os.path.getsize(video)
        uploaded = [e["uploaded_bytes"] for e in run.events() if "uploaded_bytes" in e]
        self.assertEqual(uploaded, sorted(uploaded))
        self.assertGreater(len(set(uploaded)), 3)
        self.assertEqual(uploaded[-1], total)
        self.assertTrue(all(e["total_bytes"] == total for e in run.events() if "uploaded_bytes" in e))
        state = self.fake.state.snapshot()
        self.assertEqual(state["videos"]["-x1"]["size"], total)
        self.assertEqual(state["videos"]["-x1"]["status"]["privacyStatus"], "private")
        self.assertEqual(state["videos"]["-x1"]["status"]["publishAt"], "2030-03-01T17:00:00Z")
        self.assertEqual(state["videos"]["-x1"]["snippet"]["title"], "A title")
        self.assertEqual(state["thumbnails"]["-x1"]["size"], 108)
        self.assertEqual(sorted(c["language"] for c in state["captions"]), ["en", "und"])
        self.assert_no_secret(run, access, refresh)

    def upload_md(self, text, *extra):
        video = os.path.join(self.folder, "render.mp4")
        with open(video, "wb") as f:
            f.write(b"0" * 1000)
        md = os.path.join(self.folder, "youtube.md")
        with open(md, "w", encoding="utf-8") as f:
            f.write(text)
        return run_step("youtube_upload", "--upload", "--video", video, "--edl",
                        os.path.join(self.folder, "edit.edl.json"), "--privacy", "unlisted", "--from-youtube-md", md,
                        *extra, env=self.env())

    def test_a_stored_german_file_goes_out_without_its_headings_and_captions_in_the_spoken_language(self):
        self.store_token()
        with open(os.path.join(self.folder, "transcript.json"), "w") as f:
            json.dump({"language": "de-DE", "segments": []}, f)
        caption = os.path.join(self.folder, "final.srt")
        with open(caption, "w") as f:
            f.write("1\n00:00:00,000 --> 00:00:01,000\nHallo\n")
        self.fake.state.next_video_id = "v1"
        run = self.upload_md("TITEL\nUmzug\n\nBESCHREIBUNG\nEin langer Tag.\n\nKAPITEL\n0:00 Anfang\n0:12 Kisten\n\n"
                             "TAGS\numzug\n", "--caption", caption)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        state = self.fake.state.snapshot()
        self.assertEqual(state["videos"]["v1"]["snippet"]["description"],
                         "Ein langer Tag.\n\nKapitel\n0:00 Anfang\n0:12 Kisten")
        self.assertEqual([c["language"] for c in state["captions"]], ["de"])

    def test_a_file_saved_with_a_byte_order_mark_goes_out_with_its_texts(self):
        self.store_token()
        self.fake.state.next_video_id = "v1"
        run = self.upload_md("\ufeffTITLE\nMoving day\n\nDESCRIPTION\nA long day.\n\nTAGS\nmove, boxes\n")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        snippet = self.fake.state.snapshot()["videos"]["v1"]["snippet"]
        self.assertEqual((snippet["title"], snippet["description"], snippet["tags"]),
                         ("Moving day", "A long day.", ["move", "boxes"]))

    def test_what_is_not_sent_is_said_once_by_its_name(self):
        self.store_token()
        caption = os.path.join(self.folder, "final.en.srt")
        with open(caption, "wb") as f:
            f.truncate(300 * 1024 * 1024)
        run = self.upload_md("TITLE\nT\nDESCRIPTION\nD\nTAGS\nt\n", "--caption", caption)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual([e["error"] for e in run.notices()],
                         ["final.en.srt is too large to send (314572800 bytes). Add it in YouTube Studio."])
        md = os.path.join(self.folder, "youtube.md")
        os.rename(md, md + ".real")
        os.symlink(md + ".real", md)
        run = run_step("youtube_upload", "--upload", "--video", os.path.join(self.folder, "render.mp4"), "--edl",
                       os.path.join(self.folder, "edit.edl.json"), "--privacy", "unlisted", "--from-youtube-md", md,
                       env=self.env())
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.last()["error"],
                         "youtube.md is a link, so it is not sent. Put the file itself in the project folder.")

    def test_a_file_larger_than_the_application_reads_is_not_sent(self):
        self.store_token()
        run = self.upload_md("TITLE\nT\nDESCRIPTION\nD\nTAGS\nt\nTHUMBNAIL\n" + "p" * (4 * 1024 * 1024))
        self.assertEqual(run.returncode, 1)
        self.assertIn("too large", run.last()["error"])
        self.assertEqual(self.fake.state.sessions, {})

    def test_texts_youtube_would_refuse_are_not_sent(self):
        self.store_token()
        fine = "x" * 100
        cases = (("title", "y" * 101, "The title has 101 characters"),
                 ("title", "Going <live> today", "The title holds < or >"),
                 ("description", "d" * 5001, "The description has 5001 characters"),
                 ("description", "a -> b", "The description holds < or >"),
                 ("tags", ",".join(["t" * 99] * 5) + ",t", "The tags have 501 characters"),
                 ("tags", "a, <b>", "The tags hold < or >"))
        for field, value, said in cases:
            with self.subTest(field=field, value=value[:20]):
                texts = {"title": fine, "description": "e\u0301" * 5000, "tags": ",".join(["t" * 99] * 5)}
                texts[field] = value
                run = self.upload_md(f"TITLE\n{texts['title']}\nDESCRIPTION\n{texts['description']}\n"
                                     f"TAGS\n{texts['tags']}\n")
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                self.assertIn(said, run.last()["error"])
                self.assertEqual(self.fake.state.sessions, {})
        # At the limits, counted as a reader counts (a letter with its accent is one), all goes out.
        run = self.upload_md(f"TITLE\n{'é' * 100}\nDESCRIPTION\n{'e' + chr(0x301)}{'d' * 4999}\n"
                             f"TAGS\n{','.join(['t' * 99] * 5)}\n")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

    def test_a_service_that_takes_nothing_ends_the_upload_after_the_retries(self):
        self.store_token()
        video = os.path.join(self.folder, "render.mp4")
        with open(video, "wb") as f:
            f.write(os.urandom(300 * 1024))
        fields = os.path.join(self.folder, "fields.json")
        with open(fields, "w") as f:
            json.dump({"title": "A title", "description": "Some words.", "tags": ["one"]}, f)
        self.fake.state.take_nothing = True
        run = run_step("youtube_upload", "--upload", "--video", video, "--edl", os.path.join(self.folder, "e.json"),
                       "--privacy", "unlisted", "--fields-json", fields,
                       env=self.env(LUMVARDE_YOUTUBE_BACKOFF_S="0"))
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn("did not take the video after several tries", run.last()["error"])
        # Each try sends the chunk and asks where the upload stands, and no more.
        self.assertLessEqual(self.fake.state.untaken_chunks, 2 * 6 + 1)
        self.assertEqual({e["uploaded_bytes"] for e in run.events() if "uploaded_bytes" in e}, {0})

    def upload_fields(self):
        fields = os.path.join(self.folder, "fields.json")
        with open(fields, "w") as f:
            json.dump({"title": "A title", "description": "Some words.", "tags": ["one"]}, f)
        return fields

    def upload_through(self, size, chunk=256 * 1024, **env):
        self.store_token()
        video = os.path.join(self.folder, "render.mp4")
        with open(video, "wb") as f:
            f.write(os.urandom(size))
        run = run_step("youtube_upload", "--upload", "--video", video, "--edl", os.path.join(self.folder, "e.json"),
                       "--privacy", "unlisted", "--fields-json", self.upload_fields(),
                       env=self.env(LUMVARDE_YOUTUBE_BACKOFF_S="0", LUMVARDE_YOUTUBE_CHUNK_BYTES=str(chunk), **env),
                       timeout=120)
        return run, video

    def test_a_received_range_that_no_chunk_ends_at_stops_the_upload(self):
        # Past the end of the video, or one byte more per chunk (which would go on for hours).
        for answers, said in (("past_end", "holds 786532000 of 786532 bytes"),
                              ("creeping", "holds 1 of 786532 bytes")):
            with self.subTest(answers=answers):
                self.fake.state.range_answers = answers
                self.fake.state.range_requests = 0
                run, _ = self.upload_through(3 * 256 * 1024 + 100)
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                self.assertIn(said, run.last()["error"])
                self.assertIn("the upload was stopped", run.last()["error"])
                self.assertEqual(self.fake.state.range_requests, 1)

    def test_a_service_that_keeps_losing_what_it_took_gets_a_bounded_number_of_requests(self):
        # It takes one chunk, then falls back below the next one every time it is asked.
        self.fake.state.range_answers = "going_back"
        run, video = self.upload_through(3 * 256 * 1024 + 100)
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn("kept losing what it had taken", run.last()["error"])
        print(f"\n{self.fake.state.range_requests} requests for a video of 4 chunks", file=sys.stderr)
        self.assertLessEqual(self.fake.state.range_requests, 2 * 4 + 2 * 6)
        total = os.path.getsize(video)
        self.assertTrue(all(e["uploaded_bytes"] <= total for e in run.events() if "uploaded_bytes" in e))

    def test_what_a_reset_lost_is_sent_again_and_the_video_completes(self):
        self.fake.state.lose_once = True
        run, video = self.upload_through(6 * 256 * 1024 + 100)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(self.fake.state.losses, 1)
        with open(video, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        (video_id, stored), = self.fake.state.snapshot()["videos"].items()
        self.assertEqual((stored["size"], stored["sha256"]), (os.path.getsize(video), digest))
        # Seven chunks, the lost one again, the refused one and the question where it stands.
        print(f"\n{self.fake.state.puts} requests for a video of 7 chunks with one loss", file=sys.stderr)
        self.assertLessEqual(self.fake.state.puts, 7 + 3)

    def test_a_service_that_does_not_answer_is_named_so(self):
        self.fake.state.silent = True
        run, _ = self.upload_through(300 * 1024, LUMVARDE_YOUTUBE_CHUNK_TIMEOUT_S="0.5")
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn("the service did not answer", run.last()["error"])
        self.assertLessEqual(self.fake.state.puts, 2 * 2)

    def test_an_answer_without_end_ends_the_upload_with_a_clear_error(self):
        # A body as fast as it comes, or a byte every half second; the step's memory is bounded
        # so that a step reading the whole answer fails here instead of taking the machine's.
        for shape, said in (("endless", "the service at 127.0.0.1 sent an answer of more than 4 MB"),
                            ("trickle", "the service did not answer (2 tries of 1 s each)")):
            with self.subTest(shape=shape):
                self.fake.state.endless_answers = shape
                self.store_token()
                video = os.path.join(self.folder, "render.mp4")
                with open(video, "wb") as f:
                    f.write(os.urandom(300 * 1024))
                argv = engine_argv("youtube_upload", ["--upload", "--video", video, "--edl",
                                                      os.path.join(self.folder, "e.json"), "--privacy", "unlisted",
                                                      "--fields-json", self.upload_fields()])
                env = self.env(LUMVARDE_YOUTUBE_BACKOFF_S="0", LUMVARDE_YOUTUBE_CHUNK_BYTES=str(256 * 1024),
                               LUMVARDE_YOUTUBE_CHUNK_TIMEOUT_S="1")
                limit = 300 * 1024 * 1024
                proc = subprocess.run(argv, cwd=ENGINE, env=env, capture_output=True, text=True, timeout=120,
                                      stdin=subprocess.DEVNULL,
                                      preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
                run = support.StepRun(proc.returncode, proc.stdout, proc.stderr)
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                self.assertIn("The upload failed: " + said, run.last()["error"])
                self.assertEqual(self.fake.state.snapshot()["videos"], {})

    def test_only_regular_files_of_the_project_folder_are_sent(self):
        self.store_token()
        project = os.path.join(self.folder, "project")
        elsewhere = os.path.join(self.folder, "elsewhere")
        os.mkdir(project)
        os.mkdir(elsewhere)
        video = os.path.join(project, "render.mp4")
        with open(video, "wb") as f:
            f.write(os.urandom(1000))
        secret = os.path.join(elsewhere, "id_rsa")
        with open(secret, "wb") as f:
            f.write(b"PRIVATE KEY")
        inside = os.path.join(project, "inside.png")
        with open(inside, "wb") as f:
            f.write(b"\x89PNG")
        os.symlink(secret, os.path.join(project, "thumbnail.png"))
        os.symlink(inside, os.path.join(project, "linked-inside.png"))
        os.mkfifo(os.path.join(project, "final.srt"))
        os.symlink("/dev/zero", os.path.join(project, "final.en.srt"))
        edl = os.path.join(project, "edit.edl.json")
        cases = [
            (["--thumbnail", os.path.join(project, "thumbnail.png")], "thumbnail.png is a link"),
            (["--thumbnail", os.path.join(project, "linked-inside.png")], "linked-inside.png is a link"),
            (["--thumbnail", secret], "id_rsa is not a file of the project folder"),
            (["--caption", os.path.join(project, "final.srt")], "final.srt is not a regular file"),
            (["--caption", os.path.join(project, "final.en.srt")], "final.en.srt is a link"),
            (["--video", secret], "id_rsa is not a file of the project folder"),
        ]
        for extra, refusal in cases:
            with self.subTest(refusal=refusal):
                argv = ["--upload", "--video", video, "--edl", edl, "--privacy", "unlisted",
                        "--fields-json", self.upload_fields()] + extra
                run = run_step("youtube_upload", *argv, env=self.env(), timeout=30)
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                self.assertIn(refusal, run.last()["error"])
        # Nothing was started, let alone sent.
        self.assertEqual(self.fake.state.sessions, {})
        self.assertEqual(self.fake.state.thumbnails, {})

    def test_placeholder_texts_are_not_uploaded(self):
        self.store_token()
        video = os.path.join(self.folder, "render.mp4")
        with open(video, "wb") as f:
            f.write(b"0" * 1000)
        md = os.path.join(self.folder, "youtube.md")
        with open(md, "w") as f:
            f.write("TITEL\n[BRAIN ENDPOINT NEEDED: title]\n\nBESCHREIBUNG\nText\n\nTAGS\na\n")
        run = run_step("youtube_upload", "--upload", "--video", video, "--edl", os.path.join(self.folder, "e.json"),
                       "--privacy", "unlisted",
                       "--from-youtube-md", md, env=self.env())
        self.assertEqual(run.returncode, 1)
        self.assertIn("placeholders", run.last()["error"])
        self.assertEqual(self.fake.state.sessions, {})

    def test_the_publish_time_of_a_video_whose_id_starts_with_a_dash_moves(self):
        access, refresh = self.store_token()
        self.fake.state.videos["-x1"] = {"status": {"privacyStatus": "private", "selfDeclaredMadeForKids": False}}
        run = run_step("youtube_upload", "--set-publish-at", "--video-id=-x1", "--publish-at", "2031-01-02T03:04:05Z",
                       env=self.env())
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        (update,) = self.fake.state.status_updates
        self.assertEqual(update["id"], "-x1")
        self.assertEqual(update["status"]["publishAt"], "2031-01-02T03:04:05Z")
        self.assertEqual(update["status"]["privacyStatus"], "private")
        self.assert_no_secret(run, access, refresh)


TAGS_CASES = os.path.join(HERE, "..", "..", "tests", "publish", "data", "youtube_tags_cases.json")


class TagsCountTest(unittest.TestCase):
    def test_the_shared_table_counts_as_the_application_counts(self):
        # The same table runs through the application's counter: both must count the same.
        from helpers import youtube_upload
        with open(TAGS_CASES, encoding="utf-8") as f:
            table = json.load(f)
        self.assertEqual(table["limit"], youtube_upload.TAGS_LIMIT)
        self.assertTrue(table["cases"])
        for case in table["cases"]:
            with self.subTest(case["name"]):
                self.assertEqual(youtube_upload.tags_count(case["tags"]), case["count"])
                if case["count"] > table["limit"]:
                    with self.assertRaises(youtube_upload.StepError) as refused:
                        youtube_upload.check_limits("T", "D", case["tags"])
                    self.assertIn(f"The tags have {case['count']} characters as YouTube counts them",
                                  str(refused.exception))
                else:
                    youtube_upload.check_limits("T", "D", case["tags"])

    def test_the_stand_in_refuses_tags_over_youtubes_count(self):
        fake = fake_youtube.Server().start()
        self.addCleanup(fake.stop)
        access, _ = fake.state.grant()
        with open(TAGS_CASES, encoding="utf-8") as f:
            cases = {c["name"]: c for c in json.load(f)["cases"]}
        over = next(c for name, c in cases.items() if name.startswith("38 tags"))
        at = cases["at the limit with a two-word tag"]
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        for case, status in ((over, 400), (at, 200)):
            with self.subTest(count=case["count"]):
                request = urllib.request.Request(
                    f"http://127.0.0.1:{fake.port}/upload/youtube/v3/videos?uploadType=resumable&part=snippet",
                    data=json.dumps({"snippet": {"title": "T", "tags": case["tags"]}}).encode("utf-8"),
                    headers={"Authorization": "Bearer " + access, "X-Upload-Content-Length": "1",
                             "Content-Type": "application/json"}, method="POST")
                try:
                    with opener.open(request, timeout=30) as response:
                        got = response.status
                except urllib.error.HTTPError as error:
                    got = error.code
                    error.close()
                self.assertEqual(got, status)
        self.assertEqual(fake.state.snapshot()["refused_tags"], [over["tags"]])


class FakesAloneTest(unittest.TestCase):
    def test_each_fake_runs_alone_and_prints_its_port(self):
        for script in ("fake_youtube.py", "fake_images.py"):
            proc = subprocess.Popen([sys.executable, os.path.join(HERE, script)], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, text=True)
            try:
                port = int(proc.stdout.readline())
                opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
                with opener.open(f"http://127.0.0.1:{port}/_state", timeout=30) as response:
                    self.assertIsInstance(json.load(response), dict)
            finally:
                proc.terminate()
                proc.wait()
                proc.stdout.close()


if __name__ == "__main__":
    unittest.main()
