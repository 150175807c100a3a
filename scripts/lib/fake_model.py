#!/usr/bin/env python3
"""A local fake of the Responses API for the fleet of scripts/cluster: every marker block of the
prompt comes back with "[<iso code>] " before its text, after a short delay, with usage. Each
instance is given a base URL of its own (http://127.0.0.1:PORT/<name>/v1/), so the fake can say
which instance asked how often: GET /counts answers {"<name>": requests, ...}."""

import json
import re
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

port, delay = int(sys.argv[1]), float(sys.argv[2])
counts = {}
lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body):
        out = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(out)))
        self.end_headers()
        self.wfile.write(out)

    def do_GET(self):
        if self.path != "/counts":
            return self.answer(404, {"error": {"message": "not found"}})
        with lock:
            self.answer(200, dict(counts))

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0") or 0))
        name = self.path.strip("/").split("/", 1)[0]
        with lock:
            counts[name] = counts.get(name, 0) + 1
        time.sleep(delay)
        try:
            prompt = json.loads(body).get("input", "")
        except ValueError:
            return self.answer(400, {"error": {"message": "bad body"}})
        m = re.match(r"Translate to (\S*) ", prompt)
        code = m.group(1) if m else ""
        text = "".join(f"<{t}>[{code}] {x}</{t}>\n"
                       for t, x in re.findall(r"<(translation_of_[a-z_]+)>(.*?)</\1>", prompt, re.S))
        self.answer(200, {"id": "resp_fleet", "object": "response", "status": "completed",
                          "output": [{"type": "message", "role": "assistant", "content": [
                              {"type": "output_text", "text": text, "annotations": []}]}],
                          "usage": {"input_tokens": len(prompt) // 4, "output_tokens": len(text) // 4}})


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 1024


Server(("127.0.0.1", port), Handler).serve_forever()
