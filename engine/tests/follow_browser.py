"""A stand-in browser for sign-in tests: BROWSER="python3 follow_browser.py".

It opens the address it is given (a page on disk that sends it on, as the sign-in hands it over,
or the authorisation address itself) and follows the redirect to the listener, as a user who
agrees would. With LUMVARDE_TEST_BROWSER_MODE=wrong-state it answers the listener itself with a
state of its own instead; with LUMVARDE_TEST_BROWSER_MODE=stall it first opens a connection to
the listener that drips a byte now and then and never finishes, and holds it until its own answer
came. What it saw goes to LUMVARDE_TEST_BROWSER_LOG: the listener's HTTP status and port, its
command line, and the hand-off page's mode.
"""

import html
import json
import os
import re
import socket
import stat
import sys
import threading
import urllib.error
import urllib.parse
import urllib.request


def follow_hand_off(url):
    """The address a page on disk sends the browser on to, and the page's mode."""
    path = urllib.parse.unquote(urllib.parse.urlsplit(url).path)
    mode = stat.S_IMODE(os.stat(path).st_mode)
    with open(path, encoding="utf-8") as f:
        page = f.read()
    target = re.search(r'http-equiv="refresh" content="0;url=([^"]*)"', page).group(1)
    return html.unescape(target), mode


def stall(port, stop):
    """A connection to the listener that starts a request and never ends it."""
    with socket.create_connection(("127.0.0.1", port)) as sock:
        sock.sendall(b"GET /?code=x HTTP/1.1\r\n")
        while not stop.wait(0.5):
            try:
                sock.sendall(b"X")
            except OSError:
                return


def main():
    argv = list(sys.argv)
    url = argv[1]
    page_mode = None
    if url.startswith("file://"):
        url, page_mode = follow_hand_off(url)
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    mode = os.environ.get("LUMVARDE_TEST_BROWSER_MODE")
    query = urllib.parse.parse_qs(urllib.parse.urlsplit(url).query)
    listener = urllib.parse.urlsplit(query["redirect_uri"][0]).port if "redirect_uri" in query else None
    stop = threading.Event()
    if mode == "stall" and listener:
        threading.Thread(target=stall, args=(listener, stop), daemon=True).start()
    if mode == "wrong-state":
        url = query["redirect_uri"][0] + "?" + urllib.parse.urlencode({"code": "4/forged", "state": "forged-state"})
    try:
        with opener.open(url, timeout=30) as response:
            status = response.status
    except urllib.error.HTTPError as error:
        status = error.code
    except OSError:
        status = None
    stop.set()
    log = os.environ.get("LUMVARDE_TEST_BROWSER_LOG")
    if log:
        with open(log + ".tmp", "w") as f:
            json.dump({"status": status, "port": listener, "argv": argv, "page_mode": page_mode}, f)
        os.replace(log + ".tmp", log)


if __name__ == "__main__":
    main()
