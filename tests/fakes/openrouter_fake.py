"""A loopback stand-in for the OpenRouter API the Image generation tab asks, for trying it by hand.

    python3 tests/fakes/openrouter_fake.py [--port N] [--key K]

prints its port on the first line of standard output and serves, on 127.0.0.1 only, under
/api/v1 (start Lumvarde with --lumvarde-openrouter-base=http://127.0.0.1:PORT/api/v1):
- GET /api/v1/key: the key's information, as "Test key" asks it; with "--key" any other bearer
  key (or none) is answered with 401, as the real service answers an invalid key;
- GET /api/v1/models: the image models the app offers, with their prices, so the slug check finds
  them and the prices show.
GET /_state answers the requests received so far as JSON (paths and whether a key came, never the
key).
"""

import argparse
import http.server
import json
import sys
import threading

IMAGE_MODELS = [
    {"id": "google/gemini-3-pro-image-preview", "name": "Gemini 3 Pro Image (stand-in)",
     "pricing": {"prompt": "0.000002", "completion": "0.000012", "image": "0.039", "request": "0"}},
    {"id": "openai/gpt-5.4-image-2", "name": "GPT-5.4 Image 2 (stand-in)",
     "pricing": {"prompt": "0.000005", "completion": "0.00004", "image": "0.04", "request": "0"}},
]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def reply(self, status, document):
        data = json.dumps(document).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def bearer(self):
        header = self.headers.get("Authorization") or ""
        return header[7:] if header.startswith("Bearer ") else None

    def do_GET(self):
        path = self.path.split("?")[0].rstrip("/")
        if path == "/_state":
            with self.server.lock:
                self.reply(200, {"requests": list(self.server.requests)})
            return
        key = self.bearer()
        with self.server.lock:
            self.server.requests.append({"path": path, "key": key is not None})
        if path == "/api/v1/key":
            if not key or (self.server.key is not None and key != self.server.key):
                self.reply(401, {"error": {"code": 401, "message": "No auth credentials found"}})
                return
            self.reply(200, {"data": {"label": "stand-in key", "usage": 0, "limit": None,
                                      "is_free_tier": False, "rate_limit": {"requests": 10, "interval": "10s"}}})
        elif path == "/api/v1/models":
            self.reply(200, {"data": IMAGE_MODELS})
        else:
            self.reply(404, {"error": {"code": 404, "message": "not found"}})


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, port=0, key=None):
        super().__init__(("127.0.0.1", port), Handler)
        self.lock = threading.Lock()
        self.requests = []
        self.key = key


def main():
    parser = argparse.ArgumentParser(description="A loopback stand-in for the OpenRouter API.")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--key", help="the only key the stand-in accepts; any key without it")
    args = parser.parse_args()
    server = Server(args.port, args.key)
    sys.stdout.write(f"{server.server_address[1]}\n")
    sys.stdout.flush()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
