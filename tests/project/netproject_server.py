#!/usr/bin/env python3
"""A loopback web server for the network project tests.

Listens on 127.0.0.1 (port 0: the system picks one), prints the port on its
standard output and serves until its standard input closes. Replies come
from a JSON file that the test may rewrite between requests:

  {"routes": {"/path": {...}, "/path?proc=list": {...}}}

A request is matched by its path and "proc" parameter first, then by its
path. A route has "status" (default 200), "body" (text) or "body_size" (that
many bytes of a fixed pattern), "truncate" (announce the full length, send
only this many bytes and close), "chunked" (send the body in chunks),
"content_type" and "delay" (seconds before answering). A path without a
route answers 404.

Every request is appended to the log file as one JSON line: method, path,
query (a dict of lists), headers and, for multipart POSTs, the parts in
order (name, filename, content type, size and, for small parts, the text).

--certfile/--keyfile serve HTTPS.
"""
import argparse
import email.parser
import email.policy
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ARGS = None
LOG_LOCK = threading.Lock()


def pattern(n):
    block = bytes(range(256)) * 4096
    out = bytearray()
    while len(out) < n:
        out += block[: n - len(out)]
    return bytes(out)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def routes(self):
        try:
            with open(ARGS.config, "r", encoding="utf-8") as f:
                return json.load(f).get("routes", {})
        except (OSError, ValueError):
            return {}

    def record(self, parts, size):
        u = urllib.parse.urlsplit(self.path)
        entry = {
            "method": self.command,
            "path": u.path,
            "url": self.path,
            "query": urllib.parse.parse_qs(u.query, keep_blank_values=True),
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "parts": parts,
            "body_size": size,
        }
        with LOG_LOCK:
            with open(ARGS.log, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = bytearray()
            while True:
                line = self.rfile.readline()
                n = int(line.strip().split(b";")[0], 16)
                if n == 0:
                    self.rfile.readline()
                    break
                data += self.rfile.read(n)
                self.rfile.readline()
            return bytes(data)
        n = int(self.headers.get("Content-Length", "0") or 0)
        # Large bodies are counted, not kept.
        if n > (64 << 20):
            left = n
            while left > 0:
                chunk = self.rfile.read(min(left, 1 << 20))
                if not chunk:
                    break
                left -= len(chunk)
            return n
        return self.rfile.read(n)

    def parse_parts(self, body):
        ctype = self.headers.get("Content-Type", "")
        if not ctype.startswith("multipart/form-data") or not isinstance(body, bytes):
            return None
        msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b"Content-Type: " + ctype.encode() + b"\r\n\r\n" + body)
        parts = []
        for p in msg.iter_parts():
            payload = p.get_payload(decode=True) or b""
            item = {
                "name": p.get_param("name", header="content-disposition"),
                "filename": p.get_filename(),
                "content_type": p.get_content_type() if p.get("Content-Type") else None,
                "size": len(payload),
            }
            if len(payload) <= 65536:
                item["text"] = payload.decode("latin-1")
            parts.append(item)
        return parts

    def handle_any(self):
        body = self.read_body() if self.command == "POST" else b""
        parts = self.parse_parts(body)
        size = body if isinstance(body, int) else len(body)
        u = urllib.parse.urlsplit(self.path)
        q = urllib.parse.parse_qs(u.query)
        proc = q.get("proc", [None])[0]
        if proc is None and parts:
            for p in parts:
                if p["name"] == "proc":
                    proc = p.get("text")
        self.record(parts, size)
        routes = self.routes()
        route = routes.get(u.path + "?proc=" + proc) if proc else None
        if route is None:
            route = routes.get(u.path)
        if route is None:
            route = {"status": 404, "body": "not found"}
        if route.get("delay"):
            time.sleep(route["delay"])
        if "body_size" in route:
            data = pattern(route["body_size"])
        else:
            data = route.get("body", "").encode("utf-8")
        self.send_response(route.get("status", 200))
        self.send_header("Content-Type", route.get("content_type", "text/xml"))
        if route.get("chunked"):
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            step = max(1, len(data) // 3)
            for i in range(0, len(data), step):
                c = data[i:i + step]
                self.wfile.write(b"%x\r\n" % len(c) + c + b"\r\n")
            self.wfile.write(b"0\r\n\r\n")
            return
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if "truncate" in route:
            self.wfile.write(data[: route["truncate"]])
            self.wfile.flush()
            self.close_connection = True
            return
        view = memoryview(data)
        for i in range(0, len(data), 1 << 20):
            self.wfile.write(view[i:i + (1 << 20)])

    do_GET = handle_any
    do_POST = handle_any


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument("--config", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--certfile")
    ap.add_argument("--keyfile")
    ARGS = ap.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if ARGS.certfile:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(ARGS.certfile, ARGS.keyfile)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdout.write("%d\n" % server.server_address[1])
    sys.stdout.flush()
    sys.stdin.read()
    # Answers in flight are not waited for.
    os._exit(0)


if __name__ == "__main__":
    main()
