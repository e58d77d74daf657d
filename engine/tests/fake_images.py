"""A loopback stand-in for an OpenAI-compatible image endpoint, for tests.

    python3 engine/tests/fake_images.py [--port N] [--key K]

prints its port on the first line of standard output and serves POST /chat/completions on
127.0.0.1: the answer's picture is the portrait the request carried as a data URL, at the
picture's full height in the middle of a 1280 × 720 ground and with its proportions kept (a face
drawn wider than it is would be no copy of it), then mirrored, tinted or turned to grey, by turn. With "--key" a request without that bearer key is
refused with 401. GET /_state answers what it received so far as JSON.
"""

import argparse
import base64
import http.server
import io
import json
import re
import sys
import threading

from PIL import Image, ImageOps


class State:
    def __init__(self, key=None):
        self.lock = threading.Lock()
        self.key = key
        self.requests = []

    def snapshot(self):
        with self.lock:
            return {"requests": list(self.requests)}


WIDTH, HEIGHT = 1280, 720


def placed(portrait):
    """The portrait scaled to the picture's height, in the middle of a plain ground."""
    scale = HEIGHT / portrait.height
    person = portrait.resize((max(1, round(portrait.width * scale)), HEIGHT), Image.LANCZOS)
    if person.width > WIDTH:
        left = (person.width - WIDTH) // 2
        person = person.crop((left, 0, left + WIDTH, HEIGHT))
    image = Image.new("RGB", (WIDTH, HEIGHT), (38, 46, 62))
    image.paste(person, ((WIDTH - person.width) // 2, 0))
    return image


def variant(data, index):
    with Image.open(io.BytesIO(data)) as portrait:
        image = placed(portrait.convert("RGB"))
    if index % 3 == 0:
        image = ImageOps.mirror(image)
    elif index % 3 == 1:
        image = Image.blend(image, Image.new("RGB", image.size, (200, 40, 40)), 0.35)
    else:
        image = ImageOps.grayscale(image).convert("RGB")
    buffer = io.BytesIO()
    image.save(buffer, "PNG")
    return "data:image/png;base64," + base64.b64encode(buffer.getvalue()).decode("ascii")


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

    def do_GET(self):
        if self.path == "/_state":
            self.reply(200, self.server.state.snapshot())
        else:
            self.reply(404, {"error": "not_found"})

    def do_POST(self):
        state = self.server.state
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        if self.path.rstrip("/").split("?")[0] != "/chat/completions":
            self.reply(404, {"error": "not_found"})
            return
        authorised = self.headers.get("Authorization") == f"Bearer {state.key}" if state.key else True
        try:
            request = json.loads(body)
            parts = request["messages"][0]["content"]
            url = next(p["image_url"]["url"] for p in parts if p.get("type") == "image_url")
            match = re.fullmatch(r"data:image/\w+;base64,(.+)", url, re.S)
            portrait = base64.b64decode(match.group(1))
        except (ValueError, KeyError, IndexError, TypeError, StopIteration, AttributeError):
            self.reply(400, {"error": {"message": "no portrait in the request", "code": 400}})
            return
        with state.lock:
            index = len(state.requests)
            state.requests.append({"model": request.get("model"), "modalities": request.get("modalities"),
                                   "portrait_bytes": len(portrait), "authorised": authorised})
        if not authorised:
            self.reply(401, {"error": {"message": "No auth credentials found", "code": 401}})
            return
        if "image" not in (request.get("modalities") or []):
            self.reply(200, {"choices": [{"message": {"role": "assistant", "content": "I can only write."}}]})
            return
        self.reply(200, {"choices": [{"message": {"role": "assistant", "content": "Here it is.",
                                                  "images": [{"type": "image_url",
                                                              "image_url": {"url": variant(portrait, index)}}]}}]})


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
        self.shutdown()
        self.server_close()


def main():
    parser = argparse.ArgumentParser(description="A loopback stand-in for an image endpoint.")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--key", help="the bearer key every request must carry")
    args = parser.parse_args()
    server = Server(State(args.key), args.port)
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
