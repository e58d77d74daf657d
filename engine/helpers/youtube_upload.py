"""Signs in to YouTube, checks the channel, uploads a video and moves its publish time.

    python3 -m helpers.youtube_upload --authenticate
    python3 -m helpers.youtube_upload --check
    python3 -m helpers.youtube_upload --upload --video V --edl EDL [--thumbnail P] [--caption C …]
        --privacy unlisted|public|private [--public] [--publish-at T]
        (--fields-json F | --from-youtube-md youtube.md)
    python3 -m helpers.youtube_upload --set-publish-at --video-id=ID --publish-at T

The token document lives in the file named by YOUTUBE_TOKEN_PATH; a refreshed or new token is
written back there (0600, through a temporary file beside it and a rename). The sign-in reads the
OAuth client file named by YOUTUBE_CLIENT_SECRET, opens the consent page in the browser (BROWSER,
else xdg-open, in a session of its own) through a private page in the runtime folder, so that no
command line carries the sign-in's state, and waits up to five minutes for the answer on a
listener at 127.0.0.1 that serves every connection on its own thread. LUMVARDE_YOUTUBE_API_BASE moves the API (tests point it at a fake).

No token, client secret or authorisation code is ever printed, and none is sent anywhere but to
the sign-in service and the API that were configured: no redirect is followed.
"""

import base64
import hashlib
import hmac
import html
import http.server
import json
import mimetypes
import os
import re
import secrets
import shlex
import shutil
import socketserver
import stat
import subprocess
import tempfile
import threading
import time
import unicodedata
import urllib.parse

from . import folder_file, secure_http, youtube_md
from .folder_file import ProjectFolder
from . import step as step_module
from .step import ArgumentParser, StepError, main_entry

STEP = "youtube_upload"
API_BASE = "https://www.googleapis.com"
DEFAULT_TOKEN_URI = "https://oauth2.googleapis.com/token"
SCOPES = ("https://www.googleapis.com/auth/youtube.upload",
          "https://www.googleapis.com/auth/youtube.force-ssl",
          "https://www.googleapis.com/auth/youtube.readonly")
SIGN_IN_TIMEOUT_S = 300
SHORT_LINK = "https://youtu.be/"
CHUNK_UNIT = 256 * 1024
DEFAULT_CHUNK = 32 * CHUNK_UNIT
UPLOAD_RETRIES = 5
# A chunk that gets no answer within CHUNK_TIMEOUT_S is a failed try; this many in a row end the
# upload at once, since a service that does not answer will not answer the next try either.
CHUNK_TIMEOUT_S = 60.0
UNANSWERED_TRIES = 2
UPLOAD_BACKOFF_S = 0.5
VIDEO_ID = re.compile(r"[A-Za-z0-9_-]{1,64}")
PUBLISH_AT = re.compile(r"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?Z")
CAPTION_LANGUAGE = re.compile(r"[a-z]{2,3}(-[A-Za-z]{2,4})?")
# What is sent beside the video is read whole; a picture or subtitle file larger than this is no
# thumbnail or caption track.
SIDE_FILE_CAP = 16 * 1024 * 1024
# A transcript of hours of speech stays far below this.
TRANSCRIPT_CAP = 64 * 1024 * 1024

# Everything secret this run has seen, so that no message can carry one by accident.
_secrets = set()


def _keep_secret(*values):
    for value in values:
        if isinstance(value, str) and value:
            _secrets.add(value)


def api_base():
    return secure_http.check_base(os.environ.get("LUMVARDE_YOUTUBE_API_BASE") or API_BASE, "YouTube API")


# --- the token document -----------------------------------------------------------------------

def token_path():
    path = os.environ.get("YOUTUBE_TOKEN_PATH", "").strip()
    if not path:
        raise StepError("No token file was given (YOUTUBE_TOKEN_PATH).")
    return os.path.abspath(path)


class Token:
    """The token document: {"token", "refresh_token", "token_uri", "client_id", "client_secret",
    "scopes", "expiry"} (expiry in seconds since 1970)."""

    def __init__(self, path, document):
        self.path = path
        self.document = document
        _keep_secret(document.get("token"), document.get("refresh_token"), document.get("client_secret"))

    @classmethod
    def read(cls, path):
        try:
            document = json.loads(folder_file.read_text(path, folder_file.SMALL_CAP))
        except FileNotFoundError:
            raise StepError("No YouTube token is stored. Connect the account first.")
        except (OSError, ValueError, UnicodeDecodeError, RecursionError):
            # The file's text is not quoted: it may be a token in another layout.
            raise StepError("The token file could not be read. Connect the account again.")
        if not isinstance(document, dict) or not (isinstance(document.get("refresh_token"), str)
                                                  or isinstance(document.get("token"), str)):
            raise StepError("The token file holds no YouTube token. Connect the account again.")
        return cls(path, document)

    def write(self, step):
        write_private(step, self.path, json.dumps(self.document, sort_keys=True, indent=2) + "\n")

    def access(self, step, force_refresh=False):
        token = self.document.get("token")
        expiry = self.document.get("expiry")
        fresh = isinstance(expiry, (int, float)) and expiry > time.time() + 60
        if isinstance(token, str) and token and fresh and not force_refresh:
            return token
        return self.refresh(step)

    def refresh(self, step):
        refresh_token = self.document.get("refresh_token")
        if not isinstance(refresh_token, str) or not refresh_token:
            raise StepError("The token cannot be renewed (it has no refresh token): refresh failed. "
                            "Connect the account again.")
        token_uri = secure_http.check_base(self.document.get("token_uri") or DEFAULT_TOKEN_URI, "token service")
        form = {"grant_type": "refresh_token", "refresh_token": refresh_token,
                "client_id": self.document.get("client_id") or ""}
        if self.document.get("client_secret"):
            form["client_secret"] = self.document["client_secret"]
        # Only a refused grant says "refresh failed": the application then asks for a new sign-in.
        # A service that is out of reach or busy leaves the grant as good as it was.
        answer = post_form(token_uri, form, "The token could not be renewed")
        reply = answer.json()
        if answer.status != 200 or not isinstance(reply, dict) or not isinstance(reply.get("access_token"), str):
            reason = secure_http.reason_word(answer)
            if reason == "invalid_grant":
                raise StepError("The token refresh failed: invalid_grant. The access was revoked or has expired; "
                                "connect the account again.")
            raise StepError(secure_http.describe_failure("The token could not be renewed", answer))
        _keep_secret(reply["access_token"], reply.get("refresh_token"))
        self.document["token"] = reply["access_token"]
        if isinstance(reply.get("refresh_token"), str) and reply["refresh_token"]:
            self.document["refresh_token"] = reply["refresh_token"]
        self.document["expiry"] = int(time.time() + _expires_in(reply))
        self.write(step)
        return self.document["token"]


def _expires_in(reply):
    value = reply.get("expires_in")
    return float(value) if isinstance(value, (int, float)) and not isinstance(value, bool) and value > 0 else 3600.0


def write_private(step, path, text):
    """Replaces ``path`` with ``text``, readable by the owner only, never half-written."""
    folder = os.path.dirname(path)
    if not os.path.isdir(folder):
        raise StepError(f"The folder of the token file does not exist: {folder}")
    work = step.temp_dir(".lumvarde-token.", dir=folder)
    temp = os.path.join(work, "token.json")
    fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.chmod(temp, 0o600)
    os.replace(temp, path)
    step.remove_temp_dir(work)


def post_form(url, form, what):
    try:
        return secure_http.request("POST", url, urllib.parse.urlencode(form).encode("ascii"),
                                   {"Content-Type": "application/x-www-form-urlencoded",
                                    "Accept": "application/json"})
    except OSError as error:
        raise StepError(secure_http.transport_failure(what, error))
    except secure_http.AnswerTooLarge as error:
        raise StepError(f"{what}: {error}.") from None


# --- the API --------------------------------------------------------------------------------------

class TransportError(StepError):
    """The request did not reach the service or got no answer (``unanswered``: it timed out)."""

    def __init__(self, message, unanswered=False):
        super().__init__(message)
        self.unanswered = unanswered


def _timed_out(error):
    return isinstance(error, TimeoutError) or isinstance(getattr(error, "reason", None), TimeoutError)


class Api:
    def __init__(self, step, token):
        self.step = step
        self.token = token
        self.base = api_base()

    def call(self, method, path_or_url, data=None, headers=None, what="The YouTube request failed", ok=(200, 201),
             timeout=secure_http.TIMEOUT_S):
        """One authorised request; a rejected access token is renewed once."""
        url = path_or_url if path_or_url.startswith(("http://", "https://")) else self.base + path_or_url
        if not secure_http.same_origin(url, self.base):
            raise StepError(f"{what}: the service named another host, which gets no token.")
        answer = None
        for attempt in range(2):
            access = self.token.access(self.step, force_refresh=attempt > 0)
            all_headers = dict(headers or {}, Authorization="Bearer " + access)
            try:
                answer = secure_http.request(method, url, data, all_headers, timeout=timeout)
            except OSError as error:
                raise TransportError(secure_http.transport_failure(what, error), _timed_out(error))
            except secure_http.AnswerTooLarge as error:
                raise StepError(f"{what}: {error}.") from None
            if answer.status != 401:
                break
        if ok is not None and answer.status not in ok:
            raise StepError(secure_http.describe_failure(what, answer))
        return answer

    def call_json(self, method, path, body=None, what="The YouTube request failed"):
        data = json.dumps(body).encode("utf-8") if body is not None else None
        headers = {"Content-Type": "application/json; charset=UTF-8"} if body is not None else {}
        answer = self.call(method, path, data, headers, what)
        reply = answer.json()
        if not isinstance(reply, dict):
            raise StepError(f"{what}: the answer was not understood.")
        return reply


# --- sign-in -----------------------------------------------------------------------------------------

def read_client(path):
    try:
        with open(path, "r", encoding="utf-8") as f:
            document = json.load(f)
    except (OSError, ValueError, UnicodeDecodeError, RecursionError) as error:
        reason = error.strerror if isinstance(error, OSError) else "not a JSON file"
        raise StepError(f"The OAuth client file could not be read: {reason}.")
    client = None
    if isinstance(document, dict):
        client = document.get("installed") or document.get("web") or document
    if not isinstance(client, dict) or not isinstance(client.get("client_id"), str) or not client["client_id"]:
        raise StepError("The OAuth client file holds no client id. Download the client file of a desktop "
                        "app from your Google Cloud project again.")
    _keep_secret(client.get("client_secret"))
    return {"client_id": client["client_id"],
            "client_secret": client.get("client_secret") if isinstance(client.get("client_secret"), str) else "",
            "auth_uri": secure_http.check_base(client.get("auth_uri") or "https://accounts.google.com/o/oauth2/auth",
                                               "sign-in"),
            "token_uri": secure_http.check_base(client.get("token_uri") or DEFAULT_TOKEN_URI, "token service")}


class _Callback(http.server.BaseHTTPRequestHandler):
    # A connection that sends nothing must not hold the only listener past the sign-in's deadline.
    timeout = 10

    def do_GET(self):
        server = self.server
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        state = (query.get("state") or [""])[0]
        if not ("code" in query or "error" in query):
            self._answer(404, "Nothing here.")
            return
        if not hmac.compare_digest(state.encode("utf-8"), server.expected_state.encode("utf-8")):
            server.refused += 1
            self._answer(400, "This answer does not belong to the sign-in Lumvarde started, so it was refused.")
            return
        if "error" in query:
            word = query["error"][0]
            server.result = ("error", word if re.fullmatch(r"[a-z_]{1,40}", word) else "refused")
            self._answer(200, "Access was not granted. You can close this window.")
            return
        server.result = ("code", query["code"][0])
        _keep_secret(server.result[1])
        self._answer(200, "Lumvarde is connected. You can close this window and return to Lumvarde.")

    def _answer(self, status, text):
        body = f"<!doctype html><meta charset=utf-8><title>Lumvarde</title><p>{text}</p>".encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, format, *args):
        # The request line holds the authorisation code: nothing of it is logged.
        pass


class CallbackServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    # Each connection is served on a thread of its own: one that sends nothing, or drips a byte
    # now and then, must not keep the browser's real answer waiting.
    daemon_threads = True
    block_on_close = False

    def __init__(self, expected_state):
        super().__init__(("127.0.0.1", 0), _Callback)
        self.expected_state = expected_state
        self.result = None
        self.refused = 0
        self.timeout = 0.2


def browser_command(url):
    """The browser's command line: BROWSER's first usable entry, else xdg-open."""
    for entry in os.environ.get("BROWSER", "").split(os.pathsep):
        try:
            words = shlex.split(entry)
        except ValueError:
            continue
        if words and shutil.which(words[0]):
            if any("%s" in w for w in words[1:]):
                return [words[0]] + [w.replace("%s", url) for w in words[1:]]
            return words + [url]
    opener = shutil.which("xdg-open")
    return [opener, url] if opener else None


def private_runtime_folder():
    """Our folder in the user's runtime folder (else a per-user one under /tmp), 0700 and ours."""
    base = os.environ.get("XDG_RUNTIME_DIR", "")
    if base and os.path.isabs(base) and os.path.isdir(base):
        folder = os.path.join(base, "lumvarde")
    else:
        folder = os.path.join(tempfile.gettempdir(), f"lumvarde-{os.getuid()}")
    try:
        os.mkdir(folder, 0o700)
    except FileExistsError:
        pass
    except OSError as error:
        raise StepError(f"The private folder for the sign-in could not be made: {error.strerror}.")
    try:
        fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC)
    except OSError:
        raise StepError(f"The folder for the sign-in is not a folder of yours, so it was not used: {folder}")
    try:
        info = os.fstat(fd)
        if info.st_uid != os.getuid():
            raise StepError(f"The folder for the sign-in is not yours, so it was not used: {folder}")
        if stat.S_IMODE(info.st_mode) & 0o077:
            # Ours but open to others, as the application closes it too.
            os.fchmod(fd, 0o700)
    finally:
        os.close(fd)
    return folder


def write_hand_off_page(step, url):
    """A page readable by this user only that sends the browser on to ``url``. The browser gets the
    page's path, so the sign-in's state and code challenge never stand on a command line, where
    every account on this computer can read them. The page lies in a work folder of the step,
    which goes with the step however it ends (an interrupt or SIGTERM too); returns the folder
    and the page."""
    folder = step.temp_dir("lumvarde-sign-in-", dir=private_runtime_folder())
    path = os.path.join(folder, f"youtube-sign-in-{secrets.token_hex(8)}.html")
    target = html.escape(url, quote=True)
    page = (f'<!doctype html><meta charset=utf-8><meta name="referrer" content="no-referrer">'
            f'<meta http-equiv="refresh" content="0;url={target}"><title>Lumvarde</title>'
            f'<p><a href="{target}">Continue to the sign-in</a></p>\n')
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write(page)
    return folder, path


def remove_quietly(path):
    try:
        os.unlink(path)
    except OSError:
        pass


def open_browser(url):
    argv = browser_command(url)
    if argv is None:
        return False
    env = {k: v for k, v in step_module.tool_environment().items() if not k.startswith("YOUTUBE_")}
    try:
        # A session of its own and no death signal: stopping the sign-in must not close the
        # user's browser.
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True, close_fds=True, env=env)
    except OSError:
        return False
    threading.Thread(target=proc.wait, daemon=True).start()
    return True


def pkce_pair():
    verifier = secrets.token_urlsafe(64)
    challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode("ascii")).digest()).rstrip(b"=")
    return verifier, challenge.decode("ascii")


def authenticate(step, timeout=SIGN_IN_TIMEOUT_S):
    path = token_path()
    secret_path = os.environ.get("YOUTUBE_CLIENT_SECRET", "").strip()
    if not secret_path:
        raise StepError("No OAuth client file was given. Choose the client file of your Google Cloud project "
                        "in Settings › Accounts, then connect again.")
    client = read_client(secret_path)
    if not os.path.isdir(os.path.dirname(path)):
        raise StepError(f"The folder of the token file does not exist: {os.path.dirname(path)}")
    verifier, challenge = pkce_pair()
    state = secrets.token_urlsafe(24)
    _keep_secret(verifier)
    server = CallbackServer(state)
    hand_off = None
    try:
        redirect_uri = f"http://127.0.0.1:{server.server_address[1]}/"
        query = urllib.parse.urlencode({"client_id": client["client_id"], "redirect_uri": redirect_uri,
                                        "response_type": "code", "scope": " ".join(SCOPES), "state": state,
                                        "code_challenge": challenge, "code_challenge_method": "S256",
                                        "access_type": "offline", "prompt": "consent"})
        separator = "&" if "?" in client["auth_uri"] else "?"
        step.start(msg="Waiting for browser confirmation…")
        hand_off, page = write_hand_off_page(step, client["auth_uri"] + separator + query)
        if not open_browser("file://" + urllib.parse.quote(page)):
            raise StepError("No browser could be opened for the sign-in (set BROWSER or install xdg-utils).")
        step.start_heartbeat()
        deadline = time.monotonic() + timeout
        while server.result is None:
            if time.monotonic() >= deadline:
                raise StepError("The sign-in was not confirmed in the browser within five minutes. Connect again.")
            server.handle_request()
        kind, value = server.result
    finally:
        server.server_close()
        if hand_off:
            step.remove_temp_dir(hand_off)
    if kind == "error":
        raise StepError(f"Access was not granted in the browser ({value}).")
    step.progress(msg="Completing the sign-in…")
    form = {"grant_type": "authorization_code", "code": value, "redirect_uri": redirect_uri,
            "client_id": client["client_id"], "code_verifier": verifier}
    if client["client_secret"]:
        form["client_secret"] = client["client_secret"]
    answer = post_form(client["token_uri"], form, "The sign-in could not be completed")
    reply = answer.json()
    if answer.status != 200 or not isinstance(reply, dict) or not isinstance(reply.get("access_token"), str):
        raise StepError(secure_http.describe_failure("The sign-in could not be completed", answer))
    if not isinstance(reply.get("refresh_token"), str) or not reply["refresh_token"]:
        raise StepError("The sign-in gave no lasting access (no refresh token). Remove Lumvarde's access in your "
                        "Google account, then connect again.")
    _keep_secret(reply["access_token"], reply["refresh_token"])
    token = Token(path, {"token": reply["access_token"], "refresh_token": reply["refresh_token"],
                         "token_uri": client["token_uri"], "client_id": client["client_id"],
                         "client_secret": client["client_secret"], "scopes": list(SCOPES),
                         "expiry": int(time.time() + _expires_in(reply))})
    token.write(step)
    step.done(msg="YouTube account connected")


# --- channel check ---------------------------------------------------------------------------------

def check(step):
    token = Token.read(token_path())
    step.start(msg="Verifying channel…")
    reply = Api(step, token).call_json("GET", "/youtube/v3/channels?part=snippet&mine=true",
                                       what="The channel could not be checked")
    items = reply.get("items")
    title = None
    if isinstance(items, list) and items and isinstance(items[0], dict):
        snippet = items[0].get("snippet")
        if isinstance(snippet, dict) and isinstance(snippet.get("title"), str):
            title = " ".join(snippet["title"].split())
    if not title:
        raise StepError("This Google account has no YouTube channel.")
    step.progress(msg=title)
    step.done(msg=title)


# --- upload ------------------------------------------------------------------------------------------

def read_fields(args, folder):
    if args.fields_json:
        try:
            fields = json.loads(folder_file.read_text(args.fields_json, folder_file.SMALL_CAP))
        except RecursionError:
            raise StepError("The video texts could not be read: they are nested too deeply.")
        except (OSError, ValueError, UnicodeDecodeError) as error:
            raise StepError(f"The video texts could not be read: {error}")
        if not isinstance(fields, dict) or not isinstance(fields.get("title"), str) \
                or not isinstance(fields.get("description"), str) or not isinstance(fields.get("tags"), list) \
                or not all(isinstance(t, str) for t in fields["tags"]):
            raise StepError("The video texts must hold a title, a description and a list of tags.")
        title, description, tags = fields["title"], fields["description"], fields["tags"]
    else:
        # youtube.md lies in the project folder: opened there, so a link or a pipe is refused.
        try:
            title, description, tags = youtube_md.parse(
                youtube_md.decode(read_to_send(open_to_send(folder, args.from_youtube_md, "copy"),
                                                youtube_md.FILE_CAP)))
        except (OSError, UnicodeDecodeError) as error:
            raise StepError(f"youtube.md could not be read: {error}")
    title = " ".join(title.split())
    if not title:
        raise StepError("The video has no title.")
    if youtube_md.has_placeholder(title, description, *tags):
        raise StepError("The video texts are still placeholders. Generate the YouTube texts first.")
    tags = [t for t in (" ".join(t.split()) for t in tags) if t]
    description = youtube_md.public_description(description, transcript_language(folder) or "en")
    check_limits(title, description, tags)
    return title, description, tags


# What YouTube takes, in characters as a reader counts them.
TITLE_LIMIT = 100
DESCRIPTION_LIMIT = 5000
TAGS_LIMIT = 500


def _is_extension(c):
    # Marks, joiners, variation selectors and skin tones belong to the character before them.
    code = ord(c)
    return (unicodedata.category(c) in ("Mn", "Me", "Mc") or c in "\u200d\u200c"
            or 0xFE00 <= code <= 0xFE0F or 0xE0100 <= code <= 0xE01EF or 0x1F3FB <= code <= 0x1F3FF
            or 0xE0020 <= code <= 0xE007F)


def character_count(text):
    """Characters as the form counts them: a letter with its marks, an emoji sequence and a flag
    count once."""
    count, previous, flag_open = 0, "", False
    for c in text:
        regional = 0x1F1E6 <= ord(c) <= 0x1F1FF
        if _is_extension(c) or previous == "\u200d" or (regional and flag_open):
            flag_open = False
        else:
            count += 1
            flag_open = regional
        previous = c
    return count


def tags_count(tags):
    """The tags' length as YouTube counts it against its limit: the commas between them count, and a
    tag holding a space counts as though it stood in quotation marks. Each tag is counted as it is
    sent: white space runs made one space, an empty tag left out."""
    sent = [t for t in (" ".join(t.split()) for t in tags) if t]
    return sum(character_count(t) + (2 if " " in t else 0) for t in sent) + max(len(sent) - 1, 0)


def check_limits(title, description, tags):
    """Refuses texts that YouTube would refuse: nothing is cut and nothing is sent."""
    for name, text, count, limit in (("title", title, character_count(title), TITLE_LIMIT),
                                     ("description", description, character_count(description), DESCRIPTION_LIMIT),
                                     ("tags", ",".join(tags), tags_count(tags), TAGS_LIMIT)):
        plural = name == "tags"
        if "<" in text or ">" in text:
            raise StepError(f"The {name} {'hold' if plural else 'holds'} < or >, which YouTube does not accept. "
                            "Remove them; nothing was uploaded.")
        if count > limit and plural:
            raise StepError(f"The tags have {count} characters as YouTube counts them (the commas between tags, "
                            f"and quotation marks around each tag with a space); YouTube takes at most {limit}. "
                            "Remove some; nothing was uploaded.")
        if count > limit:
            raise StepError(f"The {name} has {count} characters; YouTube takes at most {limit}. Shorten it; "
                            "nothing was uploaded.")


def transcript_language(folder):
    """The language of the transcript in the project folder (transcript.json, else
    transcript.clean.json), or None. The files are opened through the folder like everything sent:
    a link, a pipe or a huge file there is passed over."""
    for name in ("transcript.json", "transcript.clean.json"):
        try:
            document = json.loads(folder.open(os.path.join(folder.path, name)).read_all(TRANSCRIPT_CAP))
        except (StepError, OSError, ValueError, UnicodeDecodeError, RecursionError):
            continue
        language = document.get("language") if isinstance(document, dict) else None
        primary = language.strip().lower().replace("_", "-").split("-")[0] if isinstance(language, str) else ""
        if re.fullmatch(r"[a-z]{2,3}", primary):
            return primary
    return None


def chunk_size():
    try:
        size = int(os.environ.get("LUMVARDE_YOUTUBE_CHUNK_BYTES", DEFAULT_CHUNK))
    except ValueError:
        size = DEFAULT_CHUNK
    # The service takes chunks in whole multiples of 256 KiB.
    return max(CHUNK_UNIT, size - size % CHUNK_UNIT)


def chunk_timeout():
    try:
        value = float(os.environ.get("LUMVARDE_YOUTUBE_CHUNK_TIMEOUT_S", CHUNK_TIMEOUT_S))
    except ValueError:
        return CHUNK_TIMEOUT_S
    return value if 0.0 < value <= CHUNK_TIMEOUT_S else CHUNK_TIMEOUT_S


def backoff_base():
    try:
        return max(0.0, float(os.environ.get("LUMVARDE_YOUTUBE_BACKOFF_S", UPLOAD_BACKOFF_S)))
    except ValueError:
        return UPLOAD_BACKOFF_S


def _range_end(answer):
    value = answer.headers.get("Range") if answer.headers else None
    match = re.fullmatch(r"bytes=0-(\d+)", value or "")
    return int(match.group(1)) + 1 if match else 0


_SEND_TEXTS = {
    folder_file.LINK: "{name} is a link, so it is not sent. Put the file itself in the project folder.",
    folder_file.IRREGULAR: "{name} is not a regular file, so it is not sent.",
    folder_file.TOO_LARGE: "{name} is too large to send ({detail} bytes).",
    folder_file.FAILED: "The {what} {name} could not be opened: {detail}",
    folder_file.OUTSIDE: "{name} is not a file of the project folder, so it is not sent.",
}


def _not_sent(error, what):
    return StepError(_SEND_TEXTS[error.kind].format(name=error.name, detail=error.detail, what=what))


def open_to_send(folder, path, what):
    """A file the upload sends, opened in the project folder: a regular file that the folder itself
    holds, never a link (not even one to a file of the folder), a pipe or a device."""
    try:
        return folder.open(path)
    except FileNotFoundError:
        raise StepError(f"The {what} does not exist: {os.path.basename(path)}") from None
    except StepError as error:
        if folder_file.is_refusal(error):
            raise _not_sent(error, what) from None
        raise


def read_to_send(file, cap):
    try:
        return file.read_all(cap)
    except StepError as error:
        if folder_file.is_refusal(error):
            raise _not_sent(error, file.name) from None
        raise


def upload_video(step, api, video, metadata):
    total = video.size
    if total <= 0:
        raise StepError(f"The video is empty: {video.name}")
    start = api.call("POST", "/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status",
                     json.dumps(metadata).encode("utf-8"),
                     {"Content-Type": "application/json; charset=UTF-8", "X-Upload-Content-Length": str(total),
                      "X-Upload-Content-Type": "video/mp4"}, what="The upload could not be started")
    session = start.headers.get("Location") if start.headers else None
    if not session:
        raise StepError("The upload could not be started: the service gave no upload address.")
    session = urllib.parse.urljoin(api.base + "/", session)
    size = chunk_size()
    # Every chunk may have to go twice (a service that lost some of what it held asks for it
    # again), and each failed try costs a chunk and a question; no service gets more PUTs.
    bound = 2 * (-(-total // size)) + 2 * (UPLOAD_RETRIES + 1)
    # `offset` is where the next chunk starts: what the service last said it holds. An answer past
    # it is progress, even when it only takes back what the service had lost; an answer that takes
    # nothing is a failed try under the cap, and so is an answer that never comes.
    offset, failures, unanswered, puts = 0, 0, 0, 0
    step.progress(pct=0.0, msg="uploading", uploaded_bytes=0, total_bytes=total)
    def count_put():
        nonlocal puts
        if puts >= bound:
            raise StepError(f"The upload failed: the service kept losing what it had taken ({puts} requests "
                            f"for {total} bytes), so the upload was given up.")
        puts += 1

    while True:
        count_put()
        os.lseek(video.fd, offset, os.SEEK_SET)
        chunk = os.read(video.fd, size)
        if offset < total and not chunk:
            raise StepError(f"The video {video.name} became shorter while it was sent.")
        last = offset + len(chunk) - 1
        headers = {"Content-Type": "video/mp4", "Content-Range": f"bytes {offset}-{last}/{total}"}
        try:
            answer = api.call("PUT", session, chunk, headers, what="The upload failed", ok=None,
                              timeout=chunk_timeout())
        except TransportError as error:
            answer = None
            unanswered = unanswered + 1 if error.unanswered else 0
        else:
            unanswered = 0
        if answer is not None and answer.status in (200, 201):
            return _finished(step, answer, total)
        took = _held(answer, total, size) if answer is not None and answer.status == 308 else 0
        if answer is not None and answer.status == 308 and took > offset:
            offset = took
            failures = 0
        elif answer is None or answer.status >= 500 or answer.status in (308, 429):
            failures += 1
            if unanswered >= UNANSWERED_TRIES:
                raise StepError(f"The upload failed: the service did not answer ({unanswered} tries of "
                                f"{chunk_timeout():g} s each). Try again later.")
            if failures > UPLOAD_RETRIES:
                raise StepError("The upload failed: the service did not take the video after several tries.")
            time.sleep(min(30.0, backoff_base() * 2 ** failures))
            count_put()
            try:
                status = api.call("PUT", session, b"", {"Content-Range": f"bytes */{total}"},
                                  what="The upload failed", ok=None, timeout=chunk_timeout())
            except TransportError:
                continue
            if status.status in (200, 201):
                return _finished(step, status, total)
            if status.status == 308:
                # The service's word on where to go on, even when it now holds less than it did.
                offset = _held(status, total, size)
        else:
            raise StepError(secure_http.describe_failure("The upload failed", answer))
        step.progress(pct=90.0 * offset / total, msg="uploading", uploaded_bytes=offset, total_bytes=total)


def _held(answer, total, size):
    """How many bytes a 308 answer says the service holds. The service keeps whole chunks, or the
    whole video: any other end, or one past the video, is an answer this upload cannot follow."""
    held = _range_end(answer)
    if held > total or (held != total and held % CHUNK_UNIT != 0):
        raise StepError(f"The upload failed: the service said it holds {held} of {total} bytes, which is not "
                        "where a chunk it was sent ends, so the upload was stopped.")
    return held


def _finished(step, answer, total):
    reply = answer.json()
    video_id = reply.get("id") if isinstance(reply, dict) else None
    if not isinstance(video_id, str) or not VIDEO_ID.fullmatch(video_id):
        raise StepError("The upload ended, but the service gave no video id.")
    step.progress(pct=90.0, msg="uploaded", uploaded_bytes=total, total_bytes=total)
    return video_id


def caption_language(path, spoken=None):
    """The language a subtitle file names ("final.en.srt"), else the spoken language of the
    transcript, else "und"."""
    stem = os.path.splitext(os.path.basename(path))[0]
    code = stem.rsplit(".", 1)[1] if "." in stem else ""
    return code if CAPTION_LANGUAGE.fullmatch(code) else (spoken or "und")


def add_caption(api, video_id, caption, spoken=None):
    data = read_to_send(caption, SIDE_FILE_CAP)
    language = caption_language(caption.name, spoken)
    snippet = {"snippet": {"videoId": video_id, "language": language,
                           "name": "" if language == "und" else language, "isDraft": False}}
    boundary = "lumvarde-" + secrets.token_hex(12)
    body = (f"--{boundary}\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n".encode("ascii")
            + json.dumps(snippet).encode("utf-8")
            + f"\r\n--{boundary}\r\nContent-Type: application/octet-stream\r\n\r\n".encode("ascii")
            + data + f"\r\n--{boundary}--\r\n".encode("ascii"))
    api.call("POST", "/upload/youtube/v3/captions?part=snippet&uploadType=multipart", body,
             {"Content-Type": f"multipart/related; boundary={boundary}"},
             what=f"The subtitles {caption.name} were not added")


def set_thumbnail(api, video_id, thumbnail):
    data = read_to_send(thumbnail, SIDE_FILE_CAP)
    kind = mimetypes.guess_type(thumbnail.name)[0] or "image/png"
    api.call("POST", "/upload/youtube/v3/thumbnails/set?videoId=" + urllib.parse.quote(video_id, safe=""),
             data, {"Content-Type": kind}, what="The thumbnail was not set")


def upload(step, args):
    if args.privacy == "public" and not args.public:
        raise StepError("A public upload must be confirmed (--public).")
    if args.publish_at and args.privacy != "private":
        raise StepError("A publish time needs the privacy \"private\" until that time.")
    if args.publish_at and not PUBLISH_AT.fullmatch(args.publish_at):
        raise StepError(f"Not a publish time in UTC (like 2025-03-01T17:00:00Z): {args.publish_at}")
    # Everything sent lies in the folder of the cut: the video, the thumbnail and the captions are
    # opened there before anything is sent, so a link out of a received folder never leaves.
    folder = ProjectFolder(os.path.dirname(os.path.abspath(args.edl or args.video)))
    try:
        video = open_to_send(folder, args.video, "video")
        extras = ([("thumbnail", open_to_send(folder, args.thumbnail, "thumbnail"))] if args.thumbnail else []) \
            + [("caption", open_to_send(folder, c, "subtitle file")) for c in args.caption or []]
        title, description, tags = read_fields(args, folder)
        token = Token.read(token_path())
        api = Api(step, token)
        status = {"privacyStatus": args.privacy, "selfDeclaredMadeForKids": False}
        if args.publish_at:
            status["publishAt"] = args.publish_at
        metadata = {"snippet": {"title": title, "description": description, "tags": tags, "categoryId": "22"},
                    "status": status}
        step.start(msg="uploading", total_bytes=video.size)
        video_id = upload_video(step, api, video, metadata)
        for index, (kind, file) in enumerate(extras, 1):
            step.progress(pct=90.0 + 10.0 * index / (len(extras) + 1), msg=f"sending the {kind}")
            try:
                if kind == "thumbnail":
                    set_thumbnail(api, video_id, file)
                else:
                    add_caption(api, video_id, file, transcript_language(folder))
            except StepError as error:
                # The video is up: failing now would only make the user upload it twice.
                step.notice(f"{str(error).rstrip('.')}. Add it in YouTube Studio.")
    finally:
        folder.close()
    step.done(output=SHORT_LINK + video_id, msg="uploaded")


# --- publish time ----------------------------------------------------------------------------------

def set_publish_at(step, args):
    if not args.video_id or not VIDEO_ID.fullmatch(args.video_id):
        raise StepError(f"Not a YouTube video id: {args.video_id!r}")
    if not args.publish_at or not PUBLISH_AT.fullmatch(args.publish_at):
        raise StepError(f"Not a publish time in UTC (like 2025-03-01T17:00:00Z): {args.publish_at}")
    token = Token.read(token_path())
    step.start(msg="setting the publish time")
    api = Api(step, token)
    quoted = urllib.parse.quote(args.video_id, safe="")
    reply = api.call_json("GET", f"/youtube/v3/videos?part=status&id={quoted}", what="The video could not be read")
    items = reply.get("items")
    if not isinstance(items, list) or not items or not isinstance(items[0], dict):
        raise StepError(f"The video {args.video_id} was not found on this channel.")
    status = items[0].get("status") if isinstance(items[0].get("status"), dict) else {}
    status = dict(status, privacyStatus="private", publishAt=args.publish_at)
    api.call_json("PUT", "/youtube/v3/videos?part=status", {"id": args.video_id, "status": status},
                  what="The publish time could not be set")
    step.done(msg=f"publishes at {args.publish_at}")


# --- the step ------------------------------------------------------------------------------------------

def main(step, argv):
    parser = ArgumentParser(prog="helpers.youtube_upload", step=step, description=__doc__.splitlines()[0])
    road = parser.add_mutually_exclusive_group(required=True)
    road.add_argument("--authenticate", action="store_true", help="connect an account in the browser")
    road.add_argument("--check", action="store_true", help="print the channel's name")
    road.add_argument("--upload", action="store_true", help="upload a video")
    road.add_argument("--set-publish-at", action="store_true", help="move the publish time of a video")
    parser.add_argument("--video", help="the video to upload")
    parser.add_argument("--edl", help="the cut the video was rendered from")
    parser.add_argument("--thumbnail", help="the thumbnail picture")
    parser.add_argument("--caption", action="append", help="a subtitle file (repeatable)")
    parser.add_argument("--privacy", choices=("unlisted", "public", "private"))
    parser.add_argument("--public", action="store_true", help="the public upload is confirmed")
    parser.add_argument("--publish-at", help="the publish time in UTC, 2025-03-01T17:00:00Z")
    parser.add_argument("--fields-json", help="title, description and tags")
    parser.add_argument("--from-youtube-md", help="take the texts from youtube.md")
    parser.add_argument("--video-id", help="the video whose publish time moves (--video-id=ID)")
    args = parser.parse_args(argv)
    try:
        if args.authenticate:
            authenticate(step)
        elif args.check:
            check(step)
        elif args.upload:
            if not args.video or not args.privacy or bool(args.fields_json) == bool(args.from_youtube_md):
                parser.error("--upload needs --video, --privacy and one of --fields-json, --from-youtube-md")
            upload(step, args)
        else:
            set_publish_at(step, args)
    except StepError as error:
        raise StepError(secure_http.scrub(str(error), _secrets), error.code, error.params, error.status)
    except (KeyboardInterrupt, SystemExit):
        raise
    except RecursionError:
        raise StepError("An answer or file was nested too deeply to be read, so it was refused as malformed.")
    except Exception as error:
        # No traceback: its lines could quote a secret.
        raise StepError(secure_http.scrub(f"internal error: {type(error).__name__}: {error}", _secrets))


if __name__ == "__main__":
    main_entry(STEP, main)
