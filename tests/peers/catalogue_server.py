#!/usr/bin/env python3
"""The profile catalogue's web server, on 127.0.0.1 (a free port).

Serves the catalogue document "/profiles.plist" (an XML property list) listing the
application's default profiles (the "Apps" folder of the bundle given with --bundle):
two of them featured, in two categories, with their icons ("icon" and its "@2x" twin),
screenshots (pictures of the bundle, all drawn by our bundle tool) and notes; each links its
archive "/zips/NAME.zip" (a zip of the profile folder, made at start) by a link of the
application's own scheme, "zorvoremote://127.0.0.1:PORT/zips/NAME.zip".

Other paths: "/bundle/PATH" is a file of the bundle, "/files/PATH" a file of --files (when
given); "/status/N/PATH" answers status N with the body of "/PATH"; a query is ignored, so "?n=1", "?n=2" are different URLs of the same file; "/empty"
is an empty body; anything else answers 404 with an HTML page.

Start: catalogue_server.py --bundle DIR [--files DIR]
It prints {"port": N, "base": "http://127.0.0.1:N"}, then answers one JSON line per command
read from its standard input:
  {"mode": M}          how "/profiles.plist" is answered from now on: "catalogue" (the
                       default), "no-categories", "404", "stall" (the request is taken and never
                       answered), "garbage" (bytes that are no property list), "array" (a
                       property list whose root is an array), "confused" (entries and keys of
                       the wrong types beside two sound entries), "confused-root" ("Profiles"
                       a dictionary, "Categories" a string), "oversized" (the catalogue with an
                       entry of 5 MB of notes, its length announced), "oversized-unannounced" (the same without a length,
                       ended by closing), "binary" (the catalogue as a binary property list),
                       "deep-doctype" (an inline document type whose brackets nest, then
                       200 000 nested arrays, then "]>"), "deep-binary-counts" (binary arrays
                       nested 100 000 deep, each count written as a 16-byte integer),
                       "many-screenshots" (the catalogue with an entry "Many Screenshots" of
                       100 000 screenshot addresses: the first three real pictures, the
                       rest short relative paths, which cannot be fetched), "utf16" (the
                       catalogue in UTF-16), "utf16-many-attributes" (the same with 300 000
                       attributes on its top tag, each named by U+4E3E, whose low byte is '>')
  {"add": [ENTRY...]}  entries appended to the catalogue (JSON objects, true/false for booleans)
  {"requests": true}   the paths requested so far, in order: {"requests": [PATH...]}
  {"clear": true}      forgets the requests and the added entries
Every command answers {"ok": true} unless it says otherwise.
"""

import argparse
import http.server
import io
import json
import os
import plistlib
import random
import sys
import threading
import urllib.parse
import zipfile

from rfb_peer import emit

PROFILES = [
    # name, featured, categories, screenshots (bundle pictures), notes
    ("Web Browser", True, "Office, Web",
     ["bg-main.png", "bg-main-landscape.png", "bg-main-tableview.png"],
     "Tabs for back, forward and reload."),
    ("Media Player", False, "Media", ["bg-main.png"], ""),
    ("Presentation", True, "Office",
     ["bg-main.png", "Apps/Presentation/slides-layer.png", "bg-main-landscape.png"], None),
    ("Games", False, "Media, Games", [], "Arrow pad and two buttons."),
    ("Media Center", False, "Media", [], None),
]
CATEGORIES = ["Media", "Office"]


def quote(path):
    return urllib.parse.quote(path, safe="/@")


def catalogue(base, bundle, extra):
    entries = []
    for i, (name, featured, categories, shots, notes) in enumerate(PROFILES):
        entry = {
            "app": name,
            "icon": base + "/bundle/" + quote("Apps/%s/icon.png" % name),
            "featured": featured,
            "categories": categories,
            "download_url": base.replace("http://", "zorvoremote://") + "/zips/" + quote(name + ".zip"),
            "screenshots": [base + "/bundle/" + quote(s) for s in shots],
            "version": "%d/%d/2013" % (3 + i, 7 + i),
            "creator": "Zorvo Remote",
            "company": "Zorvo Remote",
            "url": "http://zorvoremote.org/profiles/" + quote(name),
            "description": "The default %s profile of Zorvo Remote." % name,
        }
        if os.path.exists(os.path.join(bundle, "Apps", name, "icon@2x.png")):
            entry["icon@2x"] = base + "/bundle/" + quote("Apps/%s/icon@2x.png" % name)
        if notes is not None:
            entry["notes"] = notes
        entries.append(entry)
    return {"Profiles": entries + extra, "Categories": CATEGORIES}


def confused(base):
    good = {"app": "Sound One", "featured": True, "categories": "Media",
            "screenshots": [base + "/bundle/bg-main.png", 5, {"x": 1}]}
    return {
        "Profiles": [
            "a string", 5, ["an", "array"],
            {"app": 7, "icon": ["x"], "icon@2x": 3, "featured": "yes", "categories": 3,
             "screenshots": "bg-main.png", "download_url": 9, "version": 1.5, "notes": False},
            good,
            {"app": "Sound Two", "featured": 1, "categories": ["Media"], "screenshots": {"a": "b"}},
        ],
        "Categories": ["Media", 5, {"x": 1}, "Office"],
    }


def deep_doctype():
    depth = 200000
    return (b'<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE plist [ [ ]>\n<plist version="1.0">'
            + b"<array>" * depth + b"</array>" * depth + b"</plist>\n]>\n")


def deep_binary_counts():
    depth = 100000
    out, offsets = bytearray(b"bplist00"), []
    for i in range(depth):
        offsets.append(len(out))
        if i + 1 < depth:
            out += bytes([0xAF, 0x14]) + (1).to_bytes(16, "big") + (i + 1).to_bytes(4, "big")
        else:
            out += bytes([0xA0])
    table = len(out)
    for o in offsets:
        out += o.to_bytes(4, "big")
    out += bytes(6) + bytes([4, 4]) + depth.to_bytes(8, "big") + bytes(8) + table.to_bytes(8, "big")
    return bytes(out)


def zip_folder(folder):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for root, _, files in os.walk(folder):
            for f in sorted(files):
                path = os.path.join(root, f)
                z.write(path, os.path.relpath(path, folder))
    return out.getvalue()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--files")
    args = parser.parse_args()
    bundle = os.path.abspath(args.bundle)
    files = os.path.abspath(args.files) if args.files else None
    zips = {name + ".zip": zip_folder(os.path.join(bundle, "Apps", name)) for name, *_ in PROFILES}

    lock = threading.Lock()
    state = {"mode": "catalogue", "extra": [], "requests": []}
    base = ""

    def document():
        mode = state["mode"]
        doc = catalogue(base, bundle, state["extra"])
        if mode == "no-categories":
            del doc["Categories"]
        elif mode == "garbage":
            return random.Random(7).randbytes(3000)
        elif mode == "array":
            return plistlib.dumps([doc])
        elif mode == "confused":
            return plistlib.dumps(confused(base))
        elif mode == "confused-root":
            return plistlib.dumps({"Profiles": {"app": "x"}, "Categories": "Media"})
        elif mode == "binary":
            return plistlib.dumps(doc, fmt=plistlib.FMT_BINARY)
        elif mode == "deep-doctype":
            return deep_doctype()
        elif mode == "deep-binary-counts":
            return deep_binary_counts()
        elif mode in ("utf16", "utf16-many-attributes"):
            text = plistlib.dumps(doc).decode().replace('encoding="UTF-8"', 'encoding="UTF-16"', 1)
            if mode == "utf16-many-attributes":
                text = text.replace("<dict>", "<dict" + "".join(' \u4e3e%d=""' % i for i in range(300000)) + ">", 1)
            return text.encode("utf-16")
        elif mode == "many-screenshots":
            shots = [base + "/files/50x20.png?n=%d" % i for i in range(3)]
            shots += ["/s%d" % i for i in range(100000 - len(shots))]
            doc["Profiles"].append({"app": "Many Screenshots", "featured": True, "screenshots": shots})
        return plistlib.dumps(doc)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def answer(self, status, body, length=True):
            self.send_response(status)
            if length:
                self.send_header("Content-Length", str(len(body)))
            else:
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            with lock:
                state["requests"].append(self.path)
                mode = state["mode"]
            path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
            if path == "/profiles.plist":
                if mode == "stall":
                    self.connection.recv(1)  # until the client gives up
                    self.close_connection = True
                    return
                if mode == "404":
                    return self.answer(404, b"<html><body>404 Not Found</body></html>")
                if mode.startswith("oversized"):
                    # A sound catalogue, but too large to be one: only its size gives it away.
                    with lock:
                        doc = catalogue(base, bundle, [{"app": "Padding", "notes": "x" * (5 << 20)}])
                    return self.answer(200, plistlib.dumps(doc), length=(mode == "oversized"))
                with lock:
                    body = document()
                return self.answer(200, body)
            status = 200
            if path.startswith("/status/"):
                code, _, rest = path[len("/status/"):].partition("/")
                status, path = int(code), "/" + rest
            if path == "/empty":
                return self.answer(200, b"")
            if path.startswith("/zips/") and path[6:] in zips:
                return self.answer(200, zips[path[6:]])
            for prefix, root in (("/bundle/", bundle), ("/files/", files)):
                if root and path.startswith(prefix):
                    local = os.path.normpath(os.path.join(root, path[len(prefix):]))
                    if local.startswith(root + os.sep) and os.path.isfile(local):
                        with open(local, "rb") as f:
                            return self.answer(status, f.read())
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
            if "add" in cmd:
                state["extra"].extend(cmd["add"])
            if "requests" in cmd:
                emit({"requests": list(state["requests"])})
                continue
            if "clear" in cmd:
                state["requests"].clear()
                state["extra"].clear()
        emit({"ok": True})
    server.shutdown()


if __name__ == "__main__":
    main()
