#!/usr/bin/env python3
"""A small web site on loopback for the browser and bookmark tests, over HTTP and over TLS.

Every listener serves the same pages; they differ only in what they answer for /favicon.ico,
so that bookmarks of one site can each get an icon of their own kind:
  "ico"      a 16 x 16 Windows icon (green)
  "png"      a 32 x 32 PNG (red)
  "missing"  404 with an HTML error page
  "html"     200 with an HTML page (a site that answers everything with its home page)
  "slow"     nothing for 30 s
  "big"      the 32 x 32 PNG followed by 300 KiB of padding (a picture, but no icon is that large)
The TLS listener answers "ico"; its certificate comes from a CA made at start-up with the
openssl command, for localhost and 127.0.0.1.

Pages:
  /, /page1      "Page One": a paragraph, links to /page2, to the profile link (--profile-link),
                 to a mail address and to /missing
  /page2         "Page Two": a link back to /page1
  /redirect      302 to /page2
  /redirect-to?url=U   302 to U
  /missing       404 with an HTML page titled "Not Found"
  /slow          the page "Slow Page" after 30 s
  /iphone_setup  404 as /missing, after 1 s (the help page: a test sees it loading)
  /giant-tag     "Giant Tag": a paragraph, then one tag of 150 000 attributes (1.4 MB, under
                 the browser's page bound): a page no browser should spend minutes on
  /largest       "Largest Page": the largest page a site may fairly send, just under the page
                 bound of 2 MiB: about 2 900 rows, each tags of dozens of attributes, a
                 paragraph and a link (to /page2) whose title holds '>'
  anything else  404 as /missing

Start: web_server.py [--profile-link URL]
It prints {"port": N (the "ico" listener), "ports": {MODE: port...}, "tls_port": M, "ca": PEM},
then {"request": PATH, "port": P} per request.
"""

import argparse
import http.server
import json
import os
import shutil
import signal
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import zlib


SLOW_SECONDS = 30
EMIT_LOCK = threading.Lock()


def emit(obj):
    """One report line on standard output, whole even when handler threads report at once."""
    line = json.dumps(obj) + "\n"
    with EMIT_LOCK:
        sys.stdout.write(line)
        sys.stdout.flush()


def png(width, height, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + bytes(rgba) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def ico(size, bgra):
    """An icon file with one 32-bit BMP entry of one colour."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytes(bgra) * (size * size)
    mask = b"\x00" * (((size + 31) // 32) * 4 * size)
    image = header + pixels + mask
    directory = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 6 + 16)
    return struct.pack("<HHH", 0, 1, 1) + directory + image


ICO = ico(16, (0, 200, 0, 255))
PNG32 = png(32, 32, (220, 0, 0, 255))


def make_ca_and_cert(workdir):
    """A CA and a server certificate for localhost and 127.0.0.1, made now."""
    def run(*args):
        subprocess.run(args, check=True, cwd=workdir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Web Test CA")
    with open(os.path.join(workdir, "ext.cnf"), "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n")
    run("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost")
    run("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
        "-out", "server.pem", "-days", "2", "-extfile", "ext.cnf")
    return os.path.join(workdir, "ca.pem"), os.path.join(workdir, "server.pem"), os.path.join(workdir, "server.key")


def page(title, *paragraphs):
    body = "".join(paragraphs)
    return ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%s</title>"
            "<style>p { color: red }</style><script>document.write('no')</script></head>"
            "<body>%s</body></html>" % (title, body)).encode()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--profile-link", default="zorvoremote://127.0.0.1/profiles/Sample.zip")
    args = parser.parse_args()

    def attributes(count, value):
        return "".join(" a%d%s" % (i, value) for i in range(count))

    giant_tag = page("Giant Tag", "<p>Before the tag.</p><div" + attributes(150000, "=1") + ">inside</div>")
    rows = []
    size = 0
    while size < 2 * 1024 * 1024 - 12 * 1024:
        n = len(rows)
        row = ("<div class=\"row\" data-row=%d%s><p id=p%d%s>Paragraph %d of the largest page.</p>"
               "<a href=\"/page2\" title=\"a > b\"%s>Link %d</a></div>\n"
               % (n, attributes(40, "=\"value\""), n, attributes(12, "=v"), n, attributes(8, "=''"), n))
        rows.append(row)
        size += len(row)
    largest = page("Largest Page", "".join(rows))

    def page_one():
        return page("Page One",
                    "<h1>Welcome</h1><p>This is the first page of the test site.</p>",
                    "<p><a href=\"/page2\">Second page</a></p>",
                    "<p><a href=\"%s\">Install profile</a></p>" % args.profile_link,
                    "<p><a href=\"mailto:someone@example.org\">Write to us</a></p>",
                    "<p><a href=\"missing\">Broken link</a></p>")

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        mode = "ico"

        def answer(self, status, body, kind="text/html; charset=utf-8", headers=()):
            try:
                self.send_response(status)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                for name, value in headers:
                    self.send_header(name, value)
                self.end_headers()
                self.wfile.write(body)
            except OSError:
                pass  # the client went away (a stopped load, a cancelled download)

        def do_GET(self):
            emit({"request": self.path, "port": self.server.server_address[1]})
            url = urllib.parse.urlsplit(self.path)
            path = url.path
            if path == "/favicon.ico":
                if self.mode == "ico":
                    return self.answer(200, ICO, "image/x-icon")
                if self.mode == "png":
                    return self.answer(200, PNG32, "image/png")
                if self.mode == "html":
                    return self.answer(200, page_one())
                if self.mode == "big":
                    return self.answer(200, PNG32 + b"\0" * (300 * 1024), "image/png")
                if self.mode == "slow":
                    time.sleep(SLOW_SECONDS)
                    return self.answer(200, ICO, "image/x-icon")
            if path in ("/", "/page1"):
                return self.answer(200, page_one())
            if path == "/page2":
                return self.answer(200, page("Page Two", "<p>The second page.</p>",
                                             "<p><a href=\"/page1\">Back to page one</a></p>"))
            if path == "/redirect":
                return self.answer(302, b"", headers=[("Location", "/page2")])
            if path == "/redirect-to":
                target = urllib.parse.parse_qs(url.query).get("url", ["/"])[0]
                return self.answer(302, b"", headers=[("Location", target)])
            if path == "/slow":
                time.sleep(SLOW_SECONDS)
                return self.answer(200, page("Slow Page", "<p>At last.</p>"))
            if path == "/giant-tag":
                return self.answer(200, giant_tag)
            if path == "/largest":
                return self.answer(200, largest)
            if path == "/iphone_setup":
                time.sleep(1)
            self.answer(404, page("Not Found", "<p>No such page here.</p>"))

        def log_message(self, *a):
            pass

    def serve(mode, context=None):
        handler = type("Handler_" + mode, (Handler,), {"mode": mode})
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        server.daemon_threads = True
        if context:
            server.socket = context.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        return server.server_address[1]

    ports = {mode: serve(mode) for mode in ("ico", "png", "missing", "html", "slow", "big")}
    certdir = tempfile.mkdtemp(prefix="web-ca-")
    ca, cert, key = make_ca_and_cert(certdir)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    tls_port = serve("ico", context)
    # The test closes our input and then terminates us at once: a SIGTERM must still reach the
    # clean-up below, or every run leaves its certificate folder behind.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    emit({"port": ports["ico"], "ports": ports, "tls_port": tls_port, "ca": ca})
    try:
        sys.stdin.read()  # until the test closes our input
    except KeyboardInterrupt:
        pass
    finally:
        shutil.rmtree(certdir, ignore_errors=True)


if __name__ == "__main__":
    main()
