"""HTTP for steps that carry a secret (a token, a client secret, an API key).

Every request of these steps carries one, so none of them follows a redirect: urllib would send
the Authorization header on to wherever the redirect points. Addresses must be https, or plain
http on this computer (a loopback endpoint or a test's fake). No error text made here holds a
request's headers, body or an answer's body: only the status and a short, checked reason word.
"""

import ipaddress
import json
import re
import urllib.error
import urllib.parse
import urllib.request

from .step import StepError

TIMEOUT_S = 60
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


def _opener(url):
    handlers = [_RefuseRedirects()]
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


def request(method, url, data=None, headers=None, timeout=TIMEOUT_S):
    """Sends one request; every answer, 2xx or not, comes back as an Answer.

    Transport failures raise OSError (urllib's URLError is one)."""
    req = urllib.request.Request(url, data=data, headers=headers or {}, method=method)
    try:
        with _opener(url).open(req, timeout=timeout) as response:
            return Answer(response.status, response.headers, response.read())
    except urllib.error.HTTPError as error:
        try:
            body = error.read()
        except OSError:
            body = b""
        finally:
            error.close()
        return Answer(error.code, error.headers, body)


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
