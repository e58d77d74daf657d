"""HTTP for steps that carry a secret (a token, a client secret, an API key).

Every request of these steps carries one, so none of them follows a redirect: urllib would send
the Authorization header on to wherever the redirect points. Addresses must be https, or plain
http on this computer (a loopback endpoint or a test's fake). No error text made here holds a
request's headers, body or an answer's body: only the status and a short, checked reason word.

A service, or anything between it and us, may answer without end or a byte at a time. An answer is
read only up to a cap, and must arrive whole within the request's time-out, counted from the moment
the request has been sent; a longer one is refused, a slower one counts as no answer.
"""

import http.client
import ipaddress
import json
import re
import socket
import threading
import urllib.error
import urllib.parse
import urllib.request

from .step import StepError

TIMEOUT_S = 60
# What any answer of the token service or the YouTube API holds stays far below this; the image
# endpoint, whose answer carries a picture, names its own cap.
ANSWER_CAP = 4 * 1024 * 1024
_PIECE = 64 * 1024
_REASON = re.compile(r"[A-Za-z][A-Za-z0-9_.-]{0,63}")


def is_loopback(host):
    if not host:
        return False
    if host.lower() in ("localhost", "localhost.localdomain"):
        return True
    try:
        return ipaddress.ip_address(host.strip("[]")).is_loopback
    except ValueError:
        return False


def check_base(url, what):
    """An endpoint address as the step may use it, without a trailing slash."""
    parts = urllib.parse.urlsplit(url or "")
    if parts.scheme == "https" and parts.hostname:
        return url.rstrip("/")
    if parts.scheme == "http" and is_loopback(parts.hostname):
        return url.rstrip("/")
    raise StepError(f"The {what} address must be https (or http on this computer): {_safe_address(url)}")


def _safe_address(url):
    # Only scheme, host and path: a query or user info may hold a secret.
    try:
        parts = urllib.parse.urlsplit(url or "")
        return urllib.parse.urlunsplit((parts.scheme, parts.hostname or "", parts.path, "", ""))
    except ValueError:
        return "(not an address)"


def same_origin(a, b):
    pa, pb = urllib.parse.urlsplit(a), urllib.parse.urlsplit(b)
    return (pa.scheme, pa.hostname, pa.port or _default_port(pa.scheme)) == \
        (pb.scheme, pb.hostname, pb.port or _default_port(pb.scheme))


def _default_port(scheme):
    return 443 if scheme == "https" else 80


class _RefuseRedirects(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, req, fp, code, msg, headers, newurl):
        # Returning None leaves the 3xx answer as an HTTPError for the caller (a resumable
        # upload's 308 among them), so nothing is ever sent to the address it names.
        return None


class AnswerTooLarge(StepError):
    """An answer longer than any the service sends; it is not read further."""

    def __init__(self, url, cap):
        host = urllib.parse.urlsplit(url).hostname or "the service"
        super().__init__(f"the service at {host} sent an answer of more than {_megabytes(cap)}, far more "
                         "than it ever needs, so it was not read")


def _megabytes(size):
    return f"{size / (1024 * 1024):g} MB"


class _AnswerDeadline:
    """Ends the wait for an answer once its time is up, however slowly the answer trickles in: a
    timer shuts the connection's socket, which ends any read waiting on it."""

    def __init__(self, seconds):
        self.seconds = seconds
        self.expired = False
        self._lock = threading.Lock()
        self._sock = None
        self._timer = None
        self._stopped = False

    def start(self, sock):
        with self._lock:
            self._sock = sock
            if self._timer is None and not self._stopped:
                self._timer = threading.Timer(self.seconds, self._expire)
                self._timer.daemon = True
                self._timer.start()

    def _expire(self):
        with self._lock:
            if self._stopped:
                return
            self.expired = True
            sock = self._sock
        if sock is not None:
            try:
                # The plain socket's shutdown, also under TLS: only the reads are to end.
                socket.socket.shutdown(sock, socket.SHUT_RDWR)
            except OSError:
                pass

    def stop(self):
        with self._lock:
            self._stopped = True
            if self._timer is not None:
                self._timer.cancel()

    def failure(self):
        return TimeoutError(f"the service did not answer within {self.seconds:g} s")


def _timed(connection_class, deadline):
    class Timed(connection_class):
        def getresponse(self):
            # The request has gone out: from here on the whole answer has its deadline.
            deadline.start(self.sock)
            return super().getresponse()

    return Timed


class _TimedHTTPHandler(urllib.request.HTTPHandler):
    def __init__(self, deadline):
        super().__init__()
        self._deadline = deadline

    def http_open(self, req):
        return self.do_open(_timed(http.client.HTTPConnection, self._deadline), req)


class _TimedHTTPSHandler(urllib.request.HTTPSHandler):
    def __init__(self, deadline):
        super().__init__()
        self._deadline = deadline

    def https_open(self, req):
        options = {"context": self._context}
        if hasattr(self, "_check_hostname"):
            options["check_hostname"] = self._check_hostname
        return self.do_open(_timed(http.client.HTTPSConnection, self._deadline), req, **options)


def _opener(url, deadline):
    handlers = [_RefuseRedirects(), _TimedHTTPHandler(deadline), _TimedHTTPSHandler(deadline)]
    if is_loopback(urllib.parse.urlsplit(url).hostname):
        # A proxy would see a loopback request in the clear, headers and all.
        handlers.append(urllib.request.ProxyHandler({}))
    return urllib.request.build_opener(*handlers)


class Answer:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    def json(self):
        try:
            value = json.loads(self.body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError, RecursionError):
            # An answer nested too deeply to read is as unusable as one that is not JSON.
            return None
        return value


def _read_capped(response, url, cap):
    declared = response.headers.get("Content-Length") if response.headers else None
    if declared and declared.strip().isdigit() and int(declared) > cap:
        raise AnswerTooLarge(url, cap)
    body = bytearray()
    while True:
        piece = response.read(min(_PIECE, cap + 1 - len(body)))
        if not piece:
            return bytes(body)
        body += piece
        if len(body) > cap:
            raise AnswerTooLarge(url, cap)


def request(method, url, data=None, headers=None, timeout=TIMEOUT_S, cap=ANSWER_CAP):
    """Sends one request; every answer, 2xx or not, comes back as an Answer.

    ``timeout`` bounds each step of the exchange and the whole answer, which is read up to ``cap``
    bytes. Transport failures raise OSError (urllib's URLError is one; an answer that did not come
    whole in time, TimeoutError); a longer answer raises AnswerTooLarge."""
    req = urllib.request.Request(url, data=data, headers=headers or {}, method=method)
    deadline = _AnswerDeadline(timeout)
    try:
        try:
            with _opener(url, deadline).open(req, timeout=timeout) as response:
                body = _read_capped(response, url, cap)
            if deadline.expired:
                # What came before the deadline ended the answer may look whole, and is not.
                raise deadline.failure()
            return Answer(response.status, response.headers, body)
        except urllib.error.HTTPError as error:
            try:
                body = _read_capped(error, url, cap)
            except OSError:
                body = b""
            finally:
                error.close()
            if deadline.expired:
                raise deadline.failure() from None
            return Answer(error.code, error.headers, body)
    except (OSError, http.client.HTTPException) as error:
        if deadline.expired:
            raise deadline.failure() from None
        if isinstance(error, http.client.HTTPException):
            # A status line or a length that breaks off: as much an answer that never came whole.
            raise ConnectionError("the answer broke off") from None
        raise
    finally:
        deadline.stop()


def reason_word(answer):
    """A short reason from an error answer ("invalid_grant", "quotaExceeded"), or None."""
    value = answer.json()
    candidates = []
    if isinstance(value, dict):
        error = value.get("error")
        if isinstance(error, str):
            candidates.append(error)
        elif isinstance(error, dict):
            for item in error.get("errors") or []:
                if isinstance(item, dict):
                    candidates.append(item.get("reason"))
            candidates.append(error.get("status"))
    for candidate in candidates:
        if isinstance(candidate, str) and _REASON.fullmatch(candidate):
            return candidate
    return None


def describe_failure(what, answer):
    reason = reason_word(answer)
    return f"{what}: HTTP {answer.status}" + (f" ({reason})" if reason else "")


def transport_failure(what, error):
    reason = getattr(error, "reason", None) or error
    if isinstance(reason, OSError) and reason.strerror:
        reason = reason.strerror
    text = str(reason)
    # A transport error names the host at most; keep it short and free of addresses' queries.
    return f"{what}: {text.split('?')[0][:120]}"


def scrub(text, secrets):
    """The text with every known secret replaced, as a last guard for messages."""
    for secret in secrets:
        if secret and len(secret) >= 6:
            text = text.replace(secret, "<secret>")
    return text
