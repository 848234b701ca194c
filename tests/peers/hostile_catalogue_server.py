#!/usr/bin/env python3
"""A hostile profile catalogue on 127.0.0.1 (a free port): documents and archives built to
exhaust the app that reads them.

"/profiles.plist" is answered by the mode:
  "deep-xml"     an XML property list of 200 000 nested arrays (about 3 MB)
  "deep-binary"  a binary property list of 100 000 nested arrays (about 0.9 MB)
  "bombs"        a sound catalogue of two entries, "Bomb" and "Liar", whose links point at
                 "/zips/Bomb.zip" (one entry of 300 MB of zeros, deflated to about 300 KB) and
                 "/zips/Liar.zip" (an entry whose directory says 100 bytes and that inflates
                 to 50 MB of zeros), by the application's own scheme
The archives are made when first asked for, in memory.

Start: hostile_catalogue_server.py
It prints {"port": N, "base": "http://127.0.0.1:N"}, then answers one JSON line per command
read from its standard input:
  {"mode": M}          as above ("bombs" at start)
  {"requests": true}   the paths requested so far: {"requests": [PATH...]}
Every other command answers {"ok": true}.
"""

import http.server
import io
import json
import plistlib
import struct
import sys
import threading
import urllib.parse
import zipfile
import zlib

from rfb_peer import emit


def deep_xml(depth):
    return (b'<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">' + b"<array>" * depth +
            b"</array>" * depth + b"</plist>\n")


def deep_binary(depth):
    """depth arrays, each holding the next; offsets and references four bytes wide."""
    out = bytearray(b"bplist00")
    offsets = []
    for i in range(depth):
        offsets.append(len(out))
        if i + 1 < depth:
            out += b"\xa1" + struct.pack(">I", i + 1)
        else:
            out += b"\xa0"
    table = len(out)
    for o in offsets:
        out += struct.pack(">I", o)
    out += bytes(6) + bytes([4, 4]) + struct.pack(">QQQ", depth, 0, table)
    return bytes(out)


def zeros_zip(name, size):
    """A zip of one deflated entry of `size` zero bytes (a multiple of 1 MB). Each megabyte is
    deflated once and ended by a full flush, which empties the compressor's history, so the
    same bytes stand for every later megabyte: built in a moment, never whole in memory."""
    chunk = bytes(1 << 20)
    count = size >> 20
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    first = c.compress(chunk) + c.flush(zlib.Z_FULL_FLUSH)
    middle = c.compress(chunk) + c.flush(zlib.Z_FULL_FLUSH)
    last = c.compress(chunk) + c.flush(zlib.Z_FINISH)
    data = first + middle * (count - 2) + last
    crc = 0
    for _ in range(count):
        crc = zlib.crc32(chunk, crc)
    raw = name.encode()
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x21, crc, len(data), size, len(raw), 0) + raw
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0x21, crc, len(data), size, len(raw),
                          0, 0, 0, 0, 0, 0) + raw
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local) + len(data), 0)
    return local + data + central + end


def liar_zip(size):
    """A zip whose one entry's stated sizes say 100 bytes; it inflates to `size` zeros."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("trackpad.plist", bytes(size))
    data = bytearray(out.getvalue())
    local = 0
    data[local + 22:local + 26] = struct.pack("<I", 100)
    central = data.find(b"PK\x01\x02")
    data[central + 24:central + 28] = struct.pack("<I", 100)
    return bytes(data)


def main():
    lock = threading.Lock()
    state = {"mode": "bombs", "requests": []}
    cache = {}
    base = ""

    def archive(name):
        with lock:
            if name not in cache:
                cache[name] = zeros_zip("zeros.bin", 300 << 20) if name == "Bomb.zip" else liar_zip(50 << 20)
            return cache[name]

    def document(mode):
        if mode == "deep-xml":
            return deep_xml(200000)
        if mode == "deep-binary":
            return deep_binary(100000)
        link = base.replace("http://", "zorvoremote://") + "/zips/"
        entries = [{"app": n, "featured": True, "categories": "Media", "download_url": link + n + ".zip",
                    "description": "A profile that is larger than it looks."} for n in ("Bomb", "Liar")]
        return plistlib.dumps({"Profiles": entries, "Categories": ["Media"]})

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def answer(self, status, body):
            self.send_response(status)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            with lock:
                state["requests"].append(self.path)
                mode = state["mode"]
            path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
            if path == "/profiles.plist":
                return self.answer(200, document(mode))
            if path in ("/zips/Bomb.zip", "/zips/Liar.zip"):
                return self.answer(200, archive(path[6:]))
            self.answer(404, b"<html><body>404 Not Found</body></html>")

        def log_message(self, *a):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    base = "http://127.0.0.1:%d" % server.server_address[1]
    threading.Thread(target=server.serve_forever, daemon=True).start()
    emit({"port": server.server_address[1], "base": base})

    for line in sys.stdin:
        try:
            cmd = json.loads(line)
        except ValueError:
            emit({"error": "not JSON"})
            continue
        with lock:
            if "mode" in cmd:
                state["mode"] = cmd["mode"]
            if "requests" in cmd:
                emit({"requests": list(state["requests"])})
                continue
        emit({"ok": True})
    server.shutdown()


if __name__ == "__main__":
    main()
