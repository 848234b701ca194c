#!/usr/bin/env python3
"""A scripted media centre on 127.0.0.1: answers "/xbmcCmds/xbmcHttp?command=..." from a state
the test sets, the way the media centre's HTTP command interface frames its replies.

Prints {"port": N}, then one JSON line per request: {"command": C, "path": P, "time": T}
(C unescaped, T seconds on the peer's monotonic clock). Reads one JSON command per line on
its standard input and answers each with {"ok": true} (a line with "answer" in it):
  {"set": {...}}   merges into the state:
     "playing":  {item: value} for GetCurrentlyPlaying (the items in the given order)
     "gui":      {item: value} for GetGUIStatus()
     "volume":   number for GetVolume
     "thumbs":   {thumb path: picture file} for FileDownload(path), sent as Base64
     "fail":     {command prefix: how} with how one of "404", "auth" (401 with a challenge),
                 "stall" (never answers), "malformed" (a body that is no reply), "binary"
                 (bytes that are not UTF-8), "stream" (a reply that never ends, sent as fast as
                 the client takes it), "trickle" (a reply that never ends, a few bytes a
                 second), "ok" (answers normally); "*" for every command
     "new_cover_every_poll": true: each GetCurrentlyPlaying names a new "Thumb"
                 ("special://cover-N.tbn"), and FileDownload of any such path sends the
                 picture file given as "huge_cover"
     "huge_cover": path of a PNG the peer writes itself: 10 000 x 10 000 pixels of one colour
                 (a few hundred KB that claim 400 MB once decoded), or "huge_cover_side" a side
                 given in the same "set"
  {"clear": true}  forgets the log's start and the failures
Each request's log line also gives "open": the requests the peer is serving at that moment.
A never-ending reply stops when the client closes it, or after 120 s.
Unknown commands answer "<html>\\n<li>Error:Unknown command</html>\\n".
"""
import base64
import http.server
import json
import sys
import threading
import time
import struct
import urllib.parse
import zlib

state = {"playing": {"Filename": "[Nothing Playing]"}, "gui": {}, "volume": 50, "thumbs": {}, "fail": {}}
lock = threading.Lock()
out_lock = threading.Lock()
open_requests = 0
polls = 0
ENDLESS_SECONDS = 120


def write_huge_png(path, side=10000):
    """A grey PNG of side x side pixels, compressed row by row (never held whole)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    z = zlib.compressobj(9)
    row = b"\x00" + b"\x80" * side
    parts = [z.compress(row) for _ in range(side)]
    parts.append(z.flush())
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 0, 0, 0, 0)))
        f.write(chunk(b"IDAT", b"".join(parts)))
        f.write(chunk(b"IEND", b""))


def say(obj):
    with out_lock:
        sys.stdout.write(json.dumps(obj) + "\n")
        sys.stdout.flush()


def items(d):
    return "<html>\n" + "".join("<li>%s:%s\n" % (k, v) for k, v in d.items()) + "</html>\n"


def failure_for(command):
    fail = state["fail"]
    best = None
    for prefix, how in fail.items():
        if prefix == "*" and best is None:
            best = how
        elif prefix != "*" and command.startswith(prefix):
            best = how
    return best


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def do_GET(self):
        global open_requests
        with lock:
            open_requests += 1
            now_open = open_requests
        try:
            self.serve(now_open)
        finally:
            with lock:
                open_requests -= 1

    def serve(self, now_open):
        parsed = urllib.parse.urlsplit(self.path)
        query = parsed.query
        command = ""
        if query.startswith("command="):
            command = urllib.parse.unquote(query[len("command="):])
        say({"command": command, "path": self.path, "time": time.monotonic(), "open": now_open})
        with lock:
            how = failure_for(command) if parsed.path == "/xbmcCmds/xbmcHttp" else "404"
            body = self.reply(command)
        if how == "404":
            return self.answer(404, b"<html><body>Not Found</body></html>")
        if how == "auth":
            return self.answer(401, b"Unauthorized", [("WWW-Authenticate", 'Basic realm="XBMC"')])
        if how == "stall":
            time.sleep(60)
            return
        if how in ("stream", "trickle"):
            return self.endless(how)
        if how == "malformed":
            body = b"<htm"
        elif how == "binary":
            body = b"<html>\n\xff\xfe\x80<li>Type:Audio\n</html>\n"
        self.answer(200, body)

    def endless(self, how):
        try:
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.end_headers()
            self.wfile.write(b"<html>\n<li>")
            piece = b"x" * (64 * 1024) if how == "stream" else b"x"
            end = time.monotonic() + ENDLESS_SECONDS
            while time.monotonic() < end:
                self.wfile.write(piece)
                self.wfile.flush()
                if how == "trickle":
                    time.sleep(0.2)
        except OSError:
            pass  # the client closed it

    def reply(self, command):
        global polls
        if command.startswith("GetCurrentlyPlaying"):
            playing = dict(state["playing"])
            if state.get("new_cover_every_poll"):
                polls += 1
                playing["Thumb"] = "special://cover-%d.tbn" % polls
            return items(playing).encode()
        if command.startswith("GetGUIStatus"):
            return items(state["gui"]).encode()
        if command.startswith("GetVolume"):
            return ("<html>\n<li>%s</html>\n" % state["volume"]).encode()
        if command.startswith("SetVolume("):
            try:
                state["volume"] = int(command[len("SetVolume("):-1])
            except ValueError:
                return b"<html>\n<li>Error:Bad volume</html>\n"
            return b"<html>\n<li>OK</html>\n"
        if command.startswith("FileDownload(special://cover-") and state.get("huge_cover"):
            with open(state["huge_cover"], "rb") as f:
                return b"<html>\n" + base64.encodebytes(f.read()) + b"</html>\n"
        if command.startswith("FileDownload(") and command.endswith(")"):
            path = state["thumbs"].get(command[len("FileDownload("):-1])
            if path is None:
                return b"<html>\n<li>Error:Not found</html>\n"
            with open(path, "rb") as f:
                data = base64.encodebytes(f.read())
            return b"<html>\n" + data + b"</html>\n"
        return b"<html>\n<li>Error:Unknown command</html>\n"

    def answer(self, status, body, headers=()):
        try:
            self.send_response(status)
            for k, v in headers:
                self.send_header(k, v)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        except OSError:
            pass  # the client gave up (a cancelled request)

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
say({"port": server.server_address[1]})
for line in sys.stdin:
    try:
        cmd = json.loads(line)
    except ValueError:
        say({"answer": "bad command"})
        continue
    if "huge_cover" in cmd.get("set", {}):
        write_huge_png(cmd["set"]["huge_cover"], cmd["set"].get("huge_cover_side", 10000))
    with lock:
        if "set" in cmd:
            for k, v in cmd["set"].items():
                state[k] = v
        if cmd.get("clear"):
            state["fail"] = {}
    say({"answer": "ok"})
