#!/usr/bin/env python3
"""HTTP listener on loopback for the URL tests: prints {"port": N}, then one line per request
("METHOD path body-as-hex"). /missing answers 404 with "nope", /empty an empty 200, the
rest 200 with "ok"."""
import http.server
import json
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    def _answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        sys.stdout.write("%s %s %s\n" % (self.command, self.path, body.hex() or "-"))
        sys.stdout.flush()
        if self.path == "/missing":
            status, reply = 404, b"nope"
        elif self.path == "/empty":
            status, reply = 200, b""
        else:
            status, reply = 200, b"ok"
        try:
            self.send_response(status)
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)
        except OSError:
            pass  # the client went away (a cancelled download)

    do_GET = _answer
    do_POST = _answer

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
sys.stdout.write(json.dumps({"port": server.server_address[1]}) + "\n")
sys.stdout.flush()
server.serve_forever()
