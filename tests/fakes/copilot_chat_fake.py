"""A loopback stand-in for a local OpenAI-compatible chat assistant, for trying the Copilot by hand.

    python3 tests/fakes/copilot_chat_fake.py [--port N] [--keep-pause START_MS-END_MS]
                                             [--set-grade gentle|standard|aggressive]

prints its port on the first line of standard output and serves, on 127.0.0.1 only (start
Lumvarde with --lumvarde-assistant-base=http://127.0.0.1:PORT/v1):
- GET /v1/models: one model, so the app finds the assistant reachable;
- POST /v1/chat/completions: the connection test (its answer schema asks only for "ok") gets
  {"ok": true}, so "Test connection" passes; a request for publish copy (its prompt names
  "title", "description" and "tags") gets a JSON object of them; the first turn (no "User: " line
  in the prompt) gets a short overview; a question about the cut level (naming the level, "gentle",
  "aggressive", "tighter" or "softer") gets an answer ending with a proposal block that sets the
  level ("--set-grade", else the one the question leans to); any other question gets one keeping
  the pause named by "--keep-pause", when one was given, else a plain answer; the pause judge's
  request (a line "Pause <id> — …" for each pause, with their keyframes) gets a verdict keeping
  every pause it names.
GET /_state answers the requests received so far as JSON (roles and lengths, never their text).
"""

import argparse
import http.server
import json
import sys
import threading

MODEL = "road-fake"


def last_user_text(messages):
    for message in reversed(messages):
        if message.get("role") != "user":
            continue
        content = message.get("content")
        if isinstance(content, list):
            return " ".join(p.get("text", "") for p in content if isinstance(p, dict))
        return content or ""
    return ""


def asks_a_question(messages):
    # A turn after the first carries the user's words in one prompt, each on a line of its own
    # beginning with "User: "; the first turn only describes the cut.
    return any(line.startswith("User: ") for line in last_user_text(messages).splitlines())


def asks_for_connection_test(body):
    # The connection test's answer schema has one required member, "ok".
    compact = body.replace(b" ", b"")
    return b'"required":["ok"]' in compact or b"Verbindungstest" in body


LEVEL_WORDS = ("level", "grade", "gentle", "aggressive", "tighter", "softer", "standard", "stufe")


def asked_grade(messages, set_grade):
    """The cut level the answer proposes, or None when the question is not about the level."""
    questions = [line[6:].lower() for line in last_user_text(messages).splitlines() if line.startswith("User: ")]
    question = questions[-1] if questions else ""
    if not any(word in question for word in LEVEL_WORDS):
        return None
    if set_grade:
        return set_grade
    if "aggressive" in question or "tighter" in question:
        return "aggressive"
    if "standard" in question:
        return "standard"
    return "gentle"


def asks_for_copy(body):
    # The publish copy request carries the schema of its answer: a title, a description, tags.
    return b'"title"' in body and b'"tags"' in body and b'"description"' in body


COPY = {"title": "Moving day: what the boxes taught me",
        "description": "A short talk about a long day of moving, cut tight with one pause kept.",
        "tags": ["moving", "talk", "boxes", "day", "story", "home", "change", "vlog"]}


def judged_pauses(messages):
    """The ids of the pauses the pause judge's request asks about, in its order."""
    ids = []
    for line in last_user_text(messages).splitlines():
        words = line.split()
        if len(words) >= 2 and words[0] == "Pause":
            ids.append(words[1])
    return ids


def answer_for(messages, keep_pause, set_grade=None):
    if not asks_a_question(messages):
        return ("I watched the cut: it runs tight and keeps every sentence. Two pauses were cut; "
                "the first one after \"so you\" gives the viewer a breath. Ask me about any pause.")
    grade = asked_grade(messages, set_grade)
    if grade:
        block = {"summary": f"Set the cut level to {grade}", "keepCutPauses": None, "setGrade": grade,
                 "startPublish": None}
        return (f"A {grade} cut suits this talk better. I would switch the level.\n\n"
                "```json\n" + json.dumps(block) + "\n```")
    if not keep_pause:
        return "The cut looks fine to me; nothing to change."
    block = {"summary": "Keep the pause after the second sentence",
             "keepCutPauses": [{"pauseID": keep_pause, "keep": True}]}
    return ("Yes: the pause after the second sentence lets the point land. I would keep it.\n\n"
            "```json\n" + json.dumps(block) + "\n```")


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
        path = self.path.split("?")[0].rstrip("/")
        if path == "/_state":
            with self.server.lock:
                self.reply(200, {"requests": list(self.server.requests)})
        elif path in ("/v1/models", "/models"):
            self.reply(200, {"object": "list", "data": [{"id": MODEL, "object": "model"}]})
        else:
            self.reply(404, {"error": "not_found"})

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        path = self.path.split("?")[0].rstrip("/")
        if path not in ("/v1/chat/completions", "/chat/completions"):
            self.reply(404, {"error": "not_found"})
            return
        try:
            request = json.loads(body)
            messages = request["messages"]
        except (ValueError, KeyError, TypeError):
            self.reply(400, {"error": {"message": "no messages in the request", "code": 400}})
            return
        with self.server.lock:
            self.server.requests.append({"roles": [m.get("role") for m in messages],
                                         "question_chars": len(last_user_text(messages))})
        unescaped = body.replace(b'\\"', b'"')
        if asks_for_connection_test(unescaped):
            content = json.dumps({"ok": True})
        elif asks_for_copy(unescaped):
            content = json.dumps(COPY)
        elif judged_pauses(messages):
            content = json.dumps([{"pauseID": pause, "keep": True, "reason": "the screen moves"}
                                  for pause in judged_pauses(messages)])
        else:
            content = answer_for(messages, self.server.keep_pause, self.server.set_grade)
        self.reply(200, {"id": "fake", "object": "chat.completion", "model": MODEL,
                         "choices": [{"index": 0, "finish_reason": "stop",
                                      "message": {"role": "assistant", "content": content}}]})


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, port=0, keep_pause=None, set_grade=None):
        super().__init__(("127.0.0.1", port), Handler)
        self.lock = threading.Lock()
        self.requests = []
        self.keep_pause = keep_pause
        self.set_grade = set_grade


def main():
    parser = argparse.ArgumentParser(description="A loopback stand-in for a local chat assistant.")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--keep-pause", help="the pause key the second answer proposes to keep")
    parser.add_argument("--set-grade", choices=("gentle", "standard", "aggressive"),
                        help="the cut level an answer about the level proposes")
    args = parser.parse_args()
    server = Server(args.port, args.keep_pause, args.set_grade)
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
