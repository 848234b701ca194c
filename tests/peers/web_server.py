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
  /highlighter   "Highlighted Code": a paragraph, code, and an inline syntax highlighter whose
                 keyword lists (hundreds of blank-separated words) follow a comparison "i<n"
  /scripts-largest  "Page of Scripts": just under the page bound, sections each of a paragraph,
                 the highlighter inline and a style sheet; its last paragraph says how many
  /long          "Long Page": 60 numbered paragraphs ("Paragraph N of the long page."), then
                 a link "Last link, to page two" (to /page2) and "The end of the long page."
  /dead-link     "Dead Link": a paragraph and "A link to nowhere", to a loopback port nobody
                 listens on (127.0.0.1:9)
  /latin1        "Seite in Latin-1": text in ISO-8859-1 ("Grüße aus Köln, für 5 €" with the
                 euro sign as Windows-1252 byte 0x80), the charset named by the Content-Type header
  /latin1-meta   the same text, the charset named only by <meta http-equiv="Content-Type">
                 (the header says text/html without one)
  /help/iphone_setup  "Setup Instructions": the maker's setup help as a real site has it, 12
                 numbered steps of several sentences, ending "Step 12: ... You are ready." (a site
                 for the maker's help pages: ZRMakerSite = this site's /help)
  /help/macros   "Macros Help": 10 sections on macros, the last "Section 10: ..."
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


# Keyword lists of the languages an inline highlighter marks, as such scripts carry them.
KEYWORDS = {
    "c": "auto break case char const continue default do double else enum extern float for goto if inline int "
         "long register restrict return short signed sizeof static struct switch typedef union unsigned void "
         "volatile while",
    "cpp": "alignas alignof and asm bitand bitor bool catch char8_t char16_t char32_t class compl concept consteval "
           "constexpr constinit const_cast co_await co_return co_yield decltype delete dynamic_cast explicit export "
           "false friend mutable namespace new noexcept not nullptr operator or private protected public "
           "reinterpret_cast requires static_assert static_cast template this thread_local throw true try typeid "
           "typename using virtual wchar_t xor",
    "java": "abstract assert boolean byte catch class extends final finally implements import instanceof interface "
            "native new package private protected public strictfp super synchronized this throw throws transient "
            "try var record sealed permits yield",
    "js": "arguments async await break case catch class const continue debugger default delete do else export "
          "extends finally for function if import in instanceof let new return super switch this throw try typeof "
          "var void while with yield",
    "python": "and as assert async await break class continue def del elif else except finally for from global if "
              "import in is lambda nonlocal not or pass raise return try while with yield match case",
    "sql": "add all alter and any as asc between by case check column constraint create database default delete "
           "desc distinct drop else end exists foreign from full group having in index inner insert into is join "
           "key left like limit not null on or order outer primary procedure right rownum select set table top "
           "truncate union unique update values view where",
    "go": "break case chan const continue default defer else fallthrough for func go goto if import interface map "
          "package range return select struct switch type var",
    "shell": "if then else elif fi case esac for select while until do done in function time coproc declare "
             "export local readonly return shift source trap unset",
}


def highlighter_script():
    """An inline highlighter of our own, written as such scripts are shipped: small, with its
    loops' comparisons ("i<n") before the keyword lists and no '>' between them."""
    lists = ",".join("%s:\"%s\"" % (name, words) for name, words in KEYWORDS.items())
    return ("<script>(function(){var d=document,c=d.getElementsByTagName(\"code\"),n=c.length,i;"
            "for(i=0;i<n;i++){c[i].setAttribute(\"data-hl\",1)}var K={%s};"
            "function w(s){var o={},a=s.split(\" \"),j;for(j=0;j<a.length;j++)o[a[j]]=1;return o}"
            "function m(t,k){return t.replace(/\\b\\w+\\b/g,function(x){return k[x]?\"<b>\"+x+\"</b>\":x})}"
            "for(i=0;i<n;i++){var l=(c[i].className||\"c\").replace(\"lang-\",\"\");"
            "c[i].innerHTML=m(c[i].textContent,w(K[l]||K.c))}})();</script>" % lists)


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
    highlighted = page("Highlighted Code", "<p>The keywords below are marked by the script on this page.</p>",
                       "<pre><code class=\"lang-c\">int main(void) { return 0; }</code></pre>",
                       highlighter_script())
    sections = []
    size = 0
    while size < 2 * 1024 * 1024 - 16 * 1024:
        section = ("<p>Section %d of the page of scripts.</p>%s<style>p.s%d { color: #%06x }</style>\n"
                   % (len(sections), highlighter_script(), len(sections), len(sections)))
        sections.append(section)
        size += len(section)
    sections.append("<p>The page of scripts holds %d sections.</p>" % len(sections))
    scripts_largest = page("Page of Scripts", "".join(sections))

    long_page = page("Long Page", "".join("<p>Paragraph %d of the long page.</p>" % n for n in range(1, 61)),
                     "<p><a href=\"/page2\">Last link, to page two</a></p>",
                     "<p>The end of the long page.</p>")
    links_page = page("Page of Links", "<p>Eighty links, each to page two.</p>",
                      "".join("<p><a href=\"/page2\">Link %d</a></p>" % n for n in range(1, 81)))
    # Paragraphs that wrap: on a wider screen (the phone turned) the page is much shorter.
    long_lines = page("Page of Long Lines", "".join(
        "<p>Paragraph %d of the page of long lines, which runs on over three or four lines on a phone "
        "held upright and over two when it is turned.</p>" % n for n in range(1, 41)),
        "<p>The end of the page of long lines.</p>")
    latin1_text = "Grüße aus Köln, für 5 €".encode("cp1252")
    latin1_body = (b"<!DOCTYPE html><html><head><title>Seite in Latin-1</title></head><body><p>" + latin1_text +
                   b"</p></body></html>")
    latin1_meta = (b"<!DOCTYPE html><html><head><meta http-equiv=\"Content-Type\" "
                   b"content=\"text/html; charset=ISO-8859-1\"><title>Seite in Latin-1</title></head><body><p>" +
                   latin1_text + b"</p></body></html>")
    setup_steps = "".join(
        "<h2>Step %d</h2><p>Step %d: %s</p>" % (n, n, text) for n, text in enumerate([
            "Download the ZorvoRemote server for your computer from our web site and open the file.",
            "Run the installer and follow its steps; it asks for your password to install the service.",
            "Open the server's settings from the menu bar or the notification area.",
            "Choose a password for remote connections. Write it down: the handheld asks for it.",
            "Allow the server through your firewall when the system asks, on the private network.",
            "Make sure the handheld and the computer are on the same wireless network.",
            "On the handheld, open ZorvoRemote and tap Add Connection on the connection list.",
            "Choose VNC, then type the computer's name or address and the port the server shows.",
            "Type the password you chose in step 4 and save the connection.",
            "Tap the connection. The first connection may take a few seconds while keys are made.",
            "Move a finger on the trackpad to move the pointer; tap to click, two fingers to scroll.",
            "Open the keyboard with the keyboard button to type on the computer. You are ready.",
        ], 1))
    setup_page = page("Setup Instructions", "<p>Set up your computer for ZorvoRemote in twelve steps.</p>",
                      setup_steps)
    macros_page = page("Macros Help", "".join(
        "<h2>Section %d</h2><p>Section %d: macros send keys, text and pauses to the computer, one step "
        "after another, from a button of a pad or from the list of macros.</p>" % (n, n) for n in range(1, 11)))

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
            if path == "/highlighter":
                return self.answer(200, highlighted)
            if path == "/scripts-largest":
                return self.answer(200, scripts_largest)
            if path == "/dead-link":
                return self.answer(200, page("Dead Link", "<p>The link below leads nowhere.</p>",
                                             "<p><a href=\"http://127.0.0.1:9/\">A link to nowhere</a></p>"))
            if path == "/long":
                return self.answer(200, long_page)
            if path == "/long-lines":
                return self.answer(200, long_lines)
            if path == "/links":
                return self.answer(200, links_page)
            if path == "/latin1":
                return self.answer(200, latin1_body, "text/html; charset=ISO-8859-1")
            if path == "/latin1-meta":
                return self.answer(200, latin1_meta, "text/html")
            if path == "/help/iphone_setup":
                return self.answer(200, setup_page)
            if path == "/help/macros":
                return self.answer(200, macros_page)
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
