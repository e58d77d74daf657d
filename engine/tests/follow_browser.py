"""A stand-in browser for sign-in tests: BROWSER="python3 follow_browser.py".

It fetches the authorisation address it is given and follows the redirect to the listener, as a
user who agrees would. With LUMVARDE_TEST_BROWSER_MODE=wrong-state it answers the listener itself
with a state of its own instead. The listener's HTTP status goes to LUMVARDE_TEST_BROWSER_LOG.
"""

import json
import os
import sys
import urllib.error
import urllib.parse
import urllib.request


def main():
    url = sys.argv[1]
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    if os.environ.get("LUMVARDE_TEST_BROWSER_MODE") == "wrong-state":
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(url).query)
        url = query["redirect_uri"][0] + "?" + urllib.parse.urlencode({"code": "4/forged", "state": "forged-state"})
    try:
        with opener.open(url, timeout=30) as response:
            status = response.status
    except urllib.error.HTTPError as error:
        status = error.code
    log = os.environ.get("LUMVARDE_TEST_BROWSER_LOG")
    if log:
        port = urllib.parse.urlsplit(url).port
        with open(log + ".tmp", "w") as f:
            json.dump({"status": status, "port": port}, f)
        os.replace(log + ".tmp", log)


if __name__ == "__main__":
    main()
