"""A loopback stand-in for Google's sign-in and the YouTube Data API, for tests.

    python3 engine/tests/fake_youtube.py [--channel-title T] [--revoked] [--client-file PATH]

prints its port on the first line of standard output and serves on 127.0.0.1 until it is
stopped. Point the step at it with a client file whose "auth_uri" is
http://127.0.0.1:PORT/o/oauth2/auth and "token_uri" http://127.0.0.1:PORT/token (client_id
CLIENT_ID, client_secret CLIENT_SECRET) and LUMVARDE_YOUTUBE_API_BASE=http://127.0.0.1:PORT; "--client-file" writes that
client file (to choose in Settings › YouTube).
GET /_state answers what it received so far as JSON (sizes and fields, never the bytes).

The authorisation address answers with a redirect to the listener, carrying a code and the state
it was given: a BROWSER script that fetches it and follows the redirect plays the user who agrees.
"""

import argparse
import base64
import hashlib
import http.server
import json
import re
import secrets
import sys
import threading
import urllib.parse

CLIENT_ID = "fake-client.apps.example"
CLIENT_SECRET = "fake-client-secret-7f3a9c"
CHANNEL_TITLE = "Lumvarde Test Channel"


# YouTube's limit on a video's tags, counted as the Data API reference says: the commas between tags
# count, and a tag holding a space counts its quotation marks too.
TAGS_LIMIT = 500


def tags_count(tags):
    return sum(len(t) + (2 if " " in t else 0) for t in tags) + max(len(tags) - 1, 0)


def client_file(port):
    """The OAuth client file of a desktop app, pointing at a fake on ``port``."""
    base = f"http://127.0.0.1:{port}"
    return {"installed": {"client_id": CLIENT_ID, "client_secret": CLIENT_SECRET,
                          "auth_uri": base + "/o/oauth2/auth", "token_uri": base + "/token",
                          "redirect_uris": ["http://localhost"]}}


class State:
    def __init__(self, channel_title=CHANNEL_TITLE, revoked=False):
        self.lock = threading.Lock()
        self.channel_title = channel_title
        self.revoked = revoked
        # Answer every token refresh with 503, as a busy service.
        self.token_service_busy = False
        self.redirect_api_to = None
        # Answer every chunk with a 308 that names no received range, as a service that takes nothing.
        self.take_nothing = False
        self.untaken_chunks = 0
        # Answer with a received range that leads nowhere: "past_end" names more than the video
        # holds, "going_back" falls back below what it took once the second chunk arrives,
        # "creeping" holds one byte more after each chunk.
        self.range_answers = None
        # Lose what the chunks after the first took, once, when the third chunk arrives: that
        # chunk is answered 503 and asking where the upload stands names the first chunk only.
        self.lose_once = False
        self.losses = 0
        # Never answer a chunk (until the fake stops), as a service that hangs.
        self.silent = False
        # Answer each chunk with a body that never ends: "endless" as fast as it goes, "trickle" a
        # byte every half second (until the fake stops or the client goes).
        self.endless_answers = None
        self.endless_bytes = 0
        self.silenced = threading.Event()
        self.puts = 0
        self.range_requests = 0
        self.next_video_id = None
        self.codes = {}
        self.access_tokens = set()
        self.refresh_tokens = set()
        self.grants = []
        self.sessions = {}
        self.videos = {}
        self.thumbnails = {}
        self.captions = []
        # The tags of every upload refused for being over YouTube's count.
        self.refused_tags = []
        self.status_updates = []
        self.unauthorised = 0

    def grant(self):
        """A fresh access and refresh token pair, as a finished sign-in leaves them."""
        access, refresh = "ya29.fake-access-" + secrets.token_hex(12), "1//fake-refresh-" + secrets.token_hex(12)
        with self.lock:
            self.access_tokens.add(access)
            self.refresh_tokens.add(refresh)
        return access, refresh

    def snapshot(self):
        with self.lock:
            return {"grants": list(self.grants), "videos": self.videos, "thumbnails": self.thumbnails,
                    "captions": list(self.captions), "status_updates": list(self.status_updates),
                    "refused_tags": list(self.refused_tags),
                    "unauthorised": self.unauthorised,
                    "uploads": {k: {"received": v["received"], "chunks": v["chunks"]} for k, v in self.sessions.items()}}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    @property
    def state(self):
        return self.server.state

    def log_message(self, format, *args):
        pass

    # --- plumbing ---

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def reply(self, status, document=None, headers=None):
        data = json.dumps(document).encode("utf-8") if document is not None else b""
        self.send_response(status)
        for key, value in (headers or {}).items():
            self.send_header(key, value)
        if document is not None:
            self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def authorised(self):
        header = self.headers.get("Authorization") or ""
        with self.state.lock:
            ok = header.startswith("Bearer ") and header[7:] in self.state.access_tokens
            if not ok:
                self.state.unauthorised += 1
        if not ok:
            self.reply(401, {"error": {"code": 401, "errors": [{"reason": "authError"}]}})
        return ok

    def split(self):
        parts = urllib.parse.urlsplit(self.path)
        return parts.path, {k: v[0] for k, v in urllib.parse.parse_qs(parts.query).items()}

    # --- routes ---

    def do_GET(self):
        path, query = self.split()
        if path == "/_state":
            self.reply(200, self.state.snapshot())
        elif path == "/o/oauth2/auth":
            self.authorise(query)
        elif path == "/youtube/v3/channels":
            if self.state.redirect_api_to:
                self.reply(302, {}, {"Location": self.state.redirect_api_to})
            elif self.authorised():
                self.reply(200, {"items": [{"id": "UCfake", "snippet": {"title": self.state.channel_title}}]})
        elif path == "/youtube/v3/videos":
            if self.authorised():
                video = self.state.videos.get(query.get("id"))
                items = [{"id": query["id"], "status": video["status"]}] if video else []
                self.reply(200, {"items": items})
        else:
            self.reply(404, {"error": "not_found"})

    def do_POST(self):
        path, query = self.split()
        body = self.body()
        if path == "/token":
            self.token(urllib.parse.parse_qs(body.decode("ascii")))
        elif not self.authorised():
            return
        elif path == "/upload/youtube/v3/videos" and query.get("uploadType") == "resumable":
            metadata = json.loads(body)
            tags = (metadata.get("snippet") or {}).get("tags") or []
            if tags_count(tags) > TAGS_LIMIT:
                with self.state.lock:
                    self.state.refused_tags.append(tags)
                self.reply(400, {"error": {"code": 400, "message": "The request metadata specifies invalid video "
                                                                   "keywords.",
                                           "errors": [{"reason": "invalidTags", "domain": "youtube.video"}]}})
                return
            upload_id = secrets.token_hex(8)
            with self.state.lock:
                self.state.sessions[upload_id] = {"metadata": metadata, "data": hashlib.sha256(), "received": 0,
                                                  "chunks": 0, "kept": [], "total": int(self.headers["X-Upload-Content-Length"])}
            port = self.server.server_address[1]
            self.reply(200, None, {"Location": f"http://127.0.0.1:{port}/upload/youtube/v3/videos"
                                               f"?uploadType=resumable&upload_id={upload_id}"})
        elif path == "/upload/youtube/v3/thumbnails/set":
            with self.state.lock:
                self.state.thumbnails[query.get("videoId")] = {"size": len(body),
                                                               "sha256": hashlib.sha256(body).hexdigest(),
                                                               "type": self.headers.get("Content-Type")}
            self.reply(200, {"items": [{"default": {"url": "http://127.0.0.1/t.png"}}]})
        elif path == "/upload/youtube/v3/captions":
            match = re.search(rb"\r\n\r\n(\{.*?\})\r\n--", body, re.S)
            snippet = json.loads(match.group(1))["snippet"] if match else {}
            # The subtitle file's own bytes: the part after the snippet, up to the closing boundary.
            data = re.search(rb"\r\n--[^\r\n]+\r\nContent-Type: application/octet-stream\r\n\r\n(.*)\r\n--[^\r\n]+--\r\n$",
                             body, re.S)
            with self.state.lock:
                self.state.captions.append({"videoId": snippet.get("videoId"), "language": snippet.get("language"),
                                            "size": len(body),
                                            "sha256": hashlib.sha256(data.group(1) if data else body).hexdigest()})
            self.reply(200, {"id": "caption" + str(len(self.state.captions))})
        else:
            self.reply(404, {"error": "not_found"})

    def do_PUT(self):
        path, query = self.split()
        body = self.body()
        if not self.authorised():
            return
        if path == "/upload/youtube/v3/videos" and query.get("upload_id") in self.state.sessions:
            self.chunk(self.state.sessions[query["upload_id"]], body)
        elif path == "/youtube/v3/videos":
            update = json.loads(body)
            with self.state.lock:
                self.state.status_updates.append(update)
                if update.get("id") in self.state.videos:
                    self.state.videos[update["id"]]["status"] = update.get("status")
            self.reply(200, update)
        else:
            self.reply(404, {"error": "not_found"})

    def authorise(self, query):
        redirect = query.get("redirect_uri", "")
        host = urllib.parse.urlsplit(redirect).hostname
        if query.get("client_id") != CLIENT_ID or host not in ("127.0.0.1", "localhost") \
                or query.get("code_challenge_method") != "S256" or not query.get("code_challenge"):
            self.reply(400, {"error": "invalid_request"})
            return
        code = "4/fake-code-" + secrets.token_hex(8)
        with self.state.lock:
            self.state.codes[code] = {"challenge": query["code_challenge"], "redirect_uri": redirect}
        target = redirect + "?" + urllib.parse.urlencode({"code": code, "state": query.get("state", ""),
                                                          "scope": query.get("scope", "")})
        self.reply(302, {}, {"Location": target})

    def token(self, form):
        form = {k: v[0] for k, v in form.items()}
        with self.state.lock:
            self.state.grants.append(form.get("grant_type"))
        if form.get("client_id") != CLIENT_ID or form.get("client_secret") != CLIENT_SECRET:
            self.reply(401, {"error": "invalid_client"})
            return
        if form.get("grant_type") == "authorization_code":
            with self.state.lock:
                issued = self.state.codes.pop(form.get("code"), None)
            verifier = form.get("code_verifier", "").encode("ascii")
            challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier).digest()).rstrip(b"=").decode("ascii")
            if issued is None or issued["challenge"] != challenge or issued["redirect_uri"] != form.get("redirect_uri"):
                self.reply(400, {"error": "invalid_grant"})
                return
            refresh = "1//fake-refresh-" + secrets.token_hex(12)
            with self.state.lock:
                self.state.refresh_tokens.add(refresh)
            self.issue(refresh)
        elif form.get("grant_type") == "refresh_token":
            if self.state.token_service_busy:
                self.reply(503, {"error": {"status": "UNAVAILABLE"}})
                return
            known = form.get("refresh_token") in self.state.refresh_tokens
            if self.state.revoked or not known:
                self.reply(400, {"error": "invalid_grant", "error_description": "Token has been expired or revoked."})
                return
            self.issue(None)
        else:
            self.reply(400, {"error": "unsupported_grant_type"})

    def issue(self, refresh):
        access = "ya29.fake-access-" + secrets.token_hex(12)
        with self.state.lock:
            self.state.access_tokens.add(access)
        answer = {"access_token": access, "expires_in": 3599, "token_type": "Bearer"}
        if refresh:
            answer["refresh_token"] = refresh
        self.reply(200, answer)

    def chunk(self, session, body):
        with self.state.lock:
            self.state.puts += 1
        if self.state.silent:
            self.state.silenced.wait(120)
            return
        if self.state.endless_answers:
            self.endless_answer(self.state.endless_answers)
            return
        if self.state.take_nothing:
            with self.state.lock:
                self.state.untaken_chunks += 1
            self.reply(308)
            return
        if self.state.range_answers:
            self.misleading_range(session, body)
            return
        if re.fullmatch(r"bytes \*/\d+", self.headers.get("Content-Range") or "") and not body:
            # Asked where the upload stands.
            held = session["received"]
            self.reply(308, None, {"Range": f"bytes=0-{held - 1}"} if held else None)
            return
        match = re.fullmatch(r"bytes (\d+)-(\d+)/(\d+)", self.headers.get("Content-Range") or "")
        if self.state.lose_once and not self.state.losses and session["chunks"] == 2:
            with self.state.lock:
                self.state.losses += 1
                session["received"], session["data"] = session["kept"][0][0], session["kept"][0][1].copy()
                session["kept"] = session["kept"][:1]
                session["chunks"] = 1
            self.reply(503, {"error": {"status": "UNAVAILABLE"}})
            return
        if match is None or int(match.group(1)) != session["received"] or int(match.group(3)) != session["total"] \
                or int(match.group(2)) - int(match.group(1)) + 1 != len(body):
            self.reply(400, {"error": {"errors": [{"reason": "badContentRange"}]}})
            return
        with self.state.lock:
            session["data"].update(body)
            session["received"] += len(body)
            session["chunks"] += 1
            session["kept"].append((session["received"], session["data"].copy()))
            if session["received"] < session["total"]:
                done = False
            else:
                done = True
                video_id = self.state.next_video_id or "vid" + secrets.token_hex(4)
                self.state.videos[video_id] = {"size": session["received"],
                                               "sha256": session["data"].hexdigest(),
                                               "snippet": session["metadata"].get("snippet"),
                                               "status": session["metadata"].get("status")}
        if done:
            self.reply(200, {"id": video_id, "kind": "youtube#video"})
        else:
            self.reply(308, None, {"Range": f"bytes=0-{session['received'] - 1}"})


    def endless_answer(self, shape):
        # No length: the body would end with the connection, which this end never closes.
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.end_headers()
        self.close_connection = True
        piece = b" " * 65536 if shape == "endless" else b" "
        try:
            while not self.state.silenced.is_set():
                self.wfile.write(piece)
                self.wfile.flush()
                with self.state.lock:
                    self.state.endless_bytes += len(piece)
                if shape == "trickle":
                    self.state.silenced.wait(0.5)
        except OSError:
            pass  # the client went

    def misleading_range(self, session, body):
        with self.state.lock:
            self.state.range_requests += 1
        match = re.fullmatch(r"bytes (\d+)-(\d+)/(\d+)", self.headers.get("Content-Range") or "")
        if self.state.range_answers == "past_end":
            self.reply(308, None, {"Range": f"bytes=0-{1000 * session['total'] - 1}"})
        elif self.state.range_answers == "creeping":
            with self.state.lock:
                session["received"] += 1
            self.reply(308, None, {"Range": f"bytes=0-{session['received'] - 1}"})
        elif match is None:
            # Asked where the upload stands: nothing held any more.
            self.reply(308)
        else:
            end = int(match.group(1)) + len(body)
            shown = end if end < 2 * 256 * 1024 else 256 * 1024
            self.reply(308, None, {"Range": f"bytes=0-{shown - 1}"})


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, state=None, port=0):
        super().__init__(("127.0.0.1", port), Handler)
        self.state = state or State()

    @property
    def port(self):
        return self.server_address[1]

    def start(self):
        threading.Thread(target=self.serve_forever, daemon=True).start()
        return self

    def stop(self):
        self.state.silenced.set()
        self.shutdown()
        self.server_close()


def main():
    parser = argparse.ArgumentParser(description="A loopback stand-in for Google's sign-in and the YouTube API.")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--channel-title", default=CHANNEL_TITLE)
    parser.add_argument("--revoked", action="store_true", help="answer every token refresh with invalid_grant")
    parser.add_argument("--client-file", help="where to write the OAuth client file pointing at this fake")
    args = parser.parse_args()
    server = Server(State(args.channel_title, args.revoked), args.port)
    if args.client_file:
        with open(args.client_file, "w", encoding="utf-8") as f:
            json.dump(client_file(server.port), f, indent=2)
    sys.stdout.write(f"{server.port}\n")
    sys.stdout.flush()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
