#!/usr/bin/env python3
"""Stand-in for the Skyfold cloud file service (REST API version 0).

Serves plain HTTP and TLS on one loopback port (the first byte of a
connection tells which), so one host setting "127.0.0.1:PORT" or
"localhost:PORT" serves both the "http" and the "https" calls. The TLS
certificate comes from a CA made at start-up with the openssl command.

Items live in a folder per account; every item has a revision that grows
with each change, and RFC 1123 "modified" dates. Every request but the
control commands must be OAuth 1.0 signed; the signature is checked by the
client's own base-string rules (parameters sorted by unescaped name and value,
the URL's scheme and host as sent) and, when every parameter is ASCII,
cross-checked with python3-oauthlib.

Start: skyfold_server.py --dir DIR --consumer-key K --consumer-secret S
It prints one JSON line {"port": N, "ca": PATH} and then reads JSON commands
from standard input, one per line, answering each with one JSON line:
  {"cmd": "inject", "prefix": "/0/metadata", "status": 507, "count": 1,
   "body": {...}, "slow": 0.5, "cut_after": 100, "chunked": true, "delay": 1.0}
     "endless": "flood" | "trickle" -> a 200 whose chunked body never ends: 64 KiB
     pieces as fast as the client takes them, or one byte every "slow" s (default 0.5);
     with "announce": N the body is not chunked but announced as N bytes;
     "read_slow": S -> the request's body is read 64 KiB at a time, S seconds apart
     (a slow uplink)
     "paced": N -> the reply (its length announced) goes out N bytes at a time, each piece
     only when a "release" lets it go: the test sets the pace, and none goes while it waits
  {"cmd": "release", "pieces": K} -> lets K pieces of paced replies go
  {"cmd": "log"}            -> {"log": [request records]}
  {"cmd": "clear_log"}
  {"cmd": "add_account", "email": E, "password": P}
  {"cmd": "token", "email": E} -> {"token": T, "secret": S} (a fresh login)
  {"cmd": "revoke"}         -> every access token is refused from now on (401)
  {"cmd": "revoke_tokens"}  -> the tokens given so far are refused (401); a new sign-in works
  {"cmd": "reset"}          -> tokens accepted again, no injections, empty log
  {"cmd": "quit"}
"""

import argparse
import base64
import email.utils
import hashlib
import hmac
import json
import os
import secrets
import shutil
import socket
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.parse
from http.server import BaseHTTPRequestHandler

try:
    from oauthlib.oauth1.rfc5849 import signature as oauthlib_signature
except ImportError:  # the cross-check is skipped, and says so in the log
    oauthlib_signature = None

API_VERSION = "0"


def escape(s):
    """OAuth escaping: letters, digits and -._~ stay, every other UTF-8 byte is %XX."""
    return urllib.parse.quote(s.encode("utf-8"), safe="-._~")


def parse_params(text):
    """name=value pairs joined by "&"; names as they stand, values unescaped."""
    out = []
    if not text:
        return out
    for piece in text.split("&"):
        name, _, value = piece.partition("=")
        out.append((name, urllib.parse.unquote(value, errors="strict")))
    return out


def rfc1123(ts):
    return time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(ts))


def make_ca_and_cert(workdir):
    """A CA and a server certificate for localhost and 127.0.0.1, made now."""
    def run(*args):
        subprocess.run(args, check=True, cwd=workdir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
        "-days", "2", "-subj", "/CN=Skyfold Test CA")
    with open(os.path.join(workdir, "ext.cnf"), "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\n"
                "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n")
    run("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "server.key", "-out", "server.csr",
        "-subj", "/CN=localhost")
    run("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
        "-out", "server.pem", "-days", "2", "-extfile", "ext.cnf")
    return os.path.join(workdir, "ca.pem"), os.path.join(workdir, "server.pem"), os.path.join(workdir, "server.key")


class Service:
    """The accounts, their items and the injected faults. One lock guards all."""

    def __init__(self, root_dir, consumer_key, consumer_secret):
        self.lock = threading.RLock()
        self.root_dir = root_dir
        self.consumer_key = consumer_key
        self.consumer_secret = consumer_secret
        self.accounts = {}      # email -> {"password", "uid", "first_name", "last_name"}
        self.tokens = {}        # access token -> (secret, email)
        self.revisions = {}     # (uid, lower-case path) -> revision
        self.next_revision = 1
        self.injections = []
        self.log = []
        self.revoked = False
        self.gate = threading.Semaphore(0)  # pieces of paced replies let go

    def open_gate(self):
        """Lets every paced reply waiting now go on (to its end or its hang-up); later ones
        wait for releases of their own."""
        with self.lock:
            old, self.gate = self.gate, threading.Semaphore(0)
        old.release(1 << 20)

    # --- accounts ---------------------------------------------------------------------
    def add_account(self, email_, password, first="", last=""):
        with self.lock:
            if email_ in self.accounts:
                return None
            uid = len(self.accounts) + 1
            self.accounts[email_] = {"password": password, "uid": uid, "first_name": first, "last_name": last}
            os.makedirs(self.account_dir(uid), exist_ok=True)
            return uid

    def login(self, email_, password):
        with self.lock:
            acc = self.accounts.get(email_)
            if not acc or acc["password"] != password:
                return None
            token, secret = secrets.token_hex(8), secrets.token_hex(8)
            self.tokens[token] = (secret, email_)
            return token, secret

    def account_dir(self, uid):
        return os.path.join(self.root_dir, "u%d" % uid)

    # --- items -----------------------------------------------------------------------
    def local_path(self, uid, path):
        """The file of a cloud path; None when the path leaves the account's folder."""
        parts = [p for p in path.split("/") if p not in ("", ".")]
        if any(p == ".." or "\0" in p for p in parts):
            return None
        return os.path.join(self.account_dir(uid), *parts)

    def touch(self, uid, path):
        with self.lock:
            self.revisions[(uid, path.lower())] = self.next_revision
            self.next_revision += 1

    def revision(self, uid, path):
        with self.lock:
            key = (uid, path.lower())
            if key not in self.revisions:
                self.revisions[key] = self.next_revision
                self.next_revision += 1
            return self.revisions[key]

    def metadata(self, uid, path, local, with_contents):
        st = os.stat(local)
        is_dir = os.path.isdir(local)
        size = 0 if is_dir else st.st_size
        md = {"thumb_exists": False, "bytes": size, "modified": rfc1123(st.st_mtime),
              "path": path if path else "/", "is_dir": is_dir, "size": "%d bytes" % size, "root": "skyfold",
              "icon": "folder" if is_dir else "page_white", "revision": self.revision(uid, path or "/"),
              "is_deleted": False}
        if is_dir:
            names = sorted(os.listdir(local))
            listing = []
            for name in names:
                child_local = os.path.join(local, name)
                child_path = (path.rstrip("/") + "/" + name)
                listing.append(self.metadata(uid, child_path, child_local, False))
            digest = hashlib.md5(json.dumps(listing, sort_keys=True).encode()).hexdigest()
            md["hash"] = digest
            if with_contents:
                md["contents"] = listing
        return md


class Reply(Exception):
    def __init__(self, status, body=None, headers=None):
        super().__init__(status)
        self.status = status
        self.body = body if body is not None else {}
        self.headers = headers or {}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "SkyfoldStandIn/0"

    def log_message(self, fmt, *args):
        pass

    # --- plumbing ---------------------------------------------------------------------
    @property
    def service(self):
        return self.server.service

    def scheme(self):
        return "https" if isinstance(self.connection, ssl.SSLSocket) else "http"

    def read_body(self, pause=0):
        n = int(self.headers.get("Content-Length") or 0)
        data = b""
        while len(data) < n:
            chunk = self.rfile.read(min(n - len(data), 65536) if pause else n - len(data))
            if not chunk:
                break
            data += chunk
            if pause:
                time.sleep(pause)
        return data

    def do_GET(self):
        self.handle_call("GET")

    def do_POST(self):
        self.handle_call("POST")

    def do_PUT(self):
        self.handle_call("PUT")

    def take_injection(self, path):
        with self.service.lock:
            for inj in self.service.injections:
                if path.startswith(inj.get("prefix", "")) and inj.get("count", 1) != 0:
                    if inj.get("count", 1) > 0:
                        inj["count"] = inj.get("count", 1) - 1
                    return dict(inj)
        return None

    def handle_call(self, method):
        raw_path, _, query = self.path.partition("?")
        inj = self.take_injection(raw_path)
        body = self.read_body(inj.get("read_slow", 0) if inj else 0) if method != "GET" else b""
        record = {"method": method, "scheme": self.scheme(), "host": self.headers.get("Host"), "path": raw_path,
                  "query": query, "content_type": self.headers.get("Content-Type"),
                  "content_length": self.headers.get("Content-Length"),
                  "body": body.decode("latin-1") if len(body) < 65536 else "<%d bytes>" % len(body)}
        try:
            if inj and inj.get("delay"):
                time.sleep(inj["delay"])
            if inj and inj.get("status"):
                raise Reply(inj["status"], inj.get("body", {"error": "injected %d" % inj["status"]}))
            status, payload, headers = self.dispatch(method, raw_path, query, body, record)
        except Reply as r:
            status, payload, headers = r.status, r.body, r.headers
        except Exception as e:  # a fault of the stand-in itself
            traceback.print_exc(file=sys.stderr)
            status, payload, headers = 500, {"error": "stand-in fault: %s" % e}, {}
        record["status"] = status
        with self.service.lock:
            self.service.log.append(record)
        self.send(status, payload, headers, inj)

    def send(self, status, payload, headers, inj):
        if inj and inj.get("endless"):
            self.send_endless(inj["endless"], inj.get("slow", 0.5), inj.get("announce"))
            return
        if isinstance(payload, (dict, list)):
            data = json.dumps(payload).encode()
            ctype = "application/json"
        elif isinstance(payload, str):
            data = payload.encode()
            ctype = "text/plain; charset=utf-8"
        else:
            data = payload
            ctype = headers.pop("Content-Type", "application/octet-stream")
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        for k, v in headers.items():
            self.send_header(k, v)
        chunked = inj and inj.get("chunked")
        cut = inj.get("cut_after") if inj else None
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        if status == 304 or self.command == "HEAD":
            return
        slow = inj.get("slow", 0) if inj else 0
        paced = inj.get("paced") if inj else None
        piece = paced or (1024 if (slow or chunked) else len(data) or 1)
        gate = self.service.gate
        sent = 0
        try:
            if paced:
                self.wfile.flush()
            for i in range(0, len(data), piece):
                if paced and not gate.acquire(timeout=120):
                    break
                part = data[i:i + piece]
                if cut is not None and sent + len(part) > cut:
                    part = part[:max(0, cut - sent)]
                    self.write_piece(part, chunked)
                    self.wfile.flush()
                    self.close_connection = True
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return
                self.write_piece(part, chunked)
                sent += len(part)
                if paced:
                    self.wfile.flush()
                if slow:
                    self.wfile.flush()
                    time.sleep(slow)
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            pass

    def send_endless(self, how, pause, announce):
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        if announce is None:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(announce))
        self.end_headers()
        piece = b'{"contents": [' + b" " * 65522 if how == "flood" else b" "
        try:
            while True:  # until the client hangs up
                self.write_piece(piece, announce is None)
                if how != "flood":
                    self.wfile.flush()
                    time.sleep(pause)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            pass
        self.close_connection = True

    def write_piece(self, part, chunked):
        if not part:
            return
        if chunked:
            self.wfile.write(b"%x\r\n" % len(part) + part + b"\r\n")
        else:
            self.wfile.write(part)

    # --- OAuth ------------------------------------------------------------------------
    def check_signature(self, method, raw_path, params, record, consumer_only=False):
        """Returns the account e-mail of the access token (None for consumer-only calls)."""
        svc = self.service
        names = dict(params)
        sig = [v for n, v in params if n == "oauth_signature"]
        if len(sig) != 1:
            raise Reply(401, {"error": "missing oauth_signature"})
        if names.get("oauth_consumer_key") != svc.consumer_key:
            raise Reply(401, {"error": "unknown consumer"})
        if names.get("oauth_signature_method") != "HMAC-SHA1":
            raise Reply(401, {"error": "unsupported signature method"})
        if names.get("oauth_version") != "1.0" or not names.get("oauth_nonce") or \
                not (names.get("oauth_timestamp") or "").isdigit():
            raise Reply(401, {"error": "missing oauth parameters"})
        token = names.get("oauth_token")
        token_secret = ""
        account = None
        if token is not None:
            with svc.lock:
                entry = svc.tokens.get(token)
                revoked = svc.revoked
            if entry is None or revoked:
                raise Reply(401, {"error": "invalid access token"})
            token_secret, account = entry
        elif not consumer_only:
            raise Reply(401, {"error": "access token required"})
        unsigned = [(n, v) for n, v in params if n != "oauth_signature"]
        # The client's rules: sorted by unescaped name, then value.
        ordered = sorted(unsigned, key=lambda p: (p[0].encode("utf-8"), p[1].encode("utf-8")))
        param_string = "&".join("%s=%s" % (escape(n), escape(v)) for n, v in ordered)
        url = "%s://%s%s" % (self.scheme(), self.headers.get("Host"), raw_path or "/")
        base = "%s&%s&%s" % (method, escape(url), escape(param_string))
        key = escape(svc.consumer_secret) + "&" + escape(token_secret)
        expected = base64.b64encode(hmac.new(key.encode(), base.encode(), hashlib.sha1).digest()).decode()
        record["base_string"] = base
        record["signature_ok"] = hmac.compare_digest(expected, sig[0])
        all_ascii = all(ord(c) < 128 for n, v in unsigned for c in n + v)
        if oauthlib_signature is not None and all_ascii:
            norm = oauthlib_signature.normalize_parameters(unsigned)
            ob = oauthlib_signature.signature_base_string(method, oauthlib_signature.base_string_uri(url), norm)
            record["oauthlib_ok"] = oauthlib_signature.sign_hmac_sha1(ob, svc.consumer_secret, token_secret) == sig[0]
        if not record["signature_ok"]:
            raise Reply(401, {"error": "invalid signature"})
        return account

    # --- calls ------------------------------------------------------------------------
    def dispatch(self, method, raw_path, query, body, record):
        svc = self.service
        segments = raw_path.split("/")
        if len(segments) < 3 or segments[1] != API_VERSION:
            raise Reply(404, {"error": "unknown endpoint"})
        endpoint = segments[2]
        rest = "/" + "/".join(segments[3:]) if len(segments) > 3 else ""
        ctype = self.headers.get("Content-Type") or ""
        multipart = method == "POST" and ctype.startswith("multipart/form-data")
        try:
            if method == "GET" or multipart:
                params = parse_params(query)
            elif method == "POST":
                if query:
                    raise Reply(400, {"error": "parameters belong in the body"})
                params = parse_params(body.decode("utf-8"))
            else:
                raise Reply(405, {"error": "method not allowed"})
        except UnicodeDecodeError:
            raise Reply(400, {"error": "bad escape"})
        upload = None
        if multipart:
            upload = self.parse_multipart(ctype, body)
            params = params + [("file", upload[0])]
        args = {n: v for n, v in params if not n.startswith("oauth_")}

        if endpoint == "token" and method == "GET":
            self.check_signature(method, raw_path, params, record, consumer_only=True)
            pair = svc.login(args.get("email", ""), args.get("password", ""))
            if not pair:
                raise Reply(401, {"error": "Invalid email or password."})
            return 200, {"token": pair[0], "secret": pair[1]}, {}
        if endpoint == "account" and rest == "" and method == "POST":
            self.check_signature(method, raw_path, params, record, consumer_only=True)
            if not args.get("email") or not args.get("password"):
                raise Reply(400, {"error": "email and password required"})
            if svc.add_account(args["email"], args["password"], args.get("first_name", ""),
                               args.get("last_name", "")) is None:
                raise Reply(400, {"error": "That e-mail address is already taken."})
            return 200, {}, {}

        email_ = self.check_signature(method, raw_path, params, record)
        uid = svc.accounts[email_]["uid"]

        def root_and_path(rest_):
            decoded = urllib.parse.unquote(rest_, errors="strict")
            if not decoded.startswith("/skyfold"):
                raise Reply(404, {"error": "unknown root"})
            return decoded[len("/skyfold"):]

        if endpoint == "account" and rest == "/info" and method == "GET":
            return 200, {"country": "CH", "display_name": email_.split("@")[0], "uid": uid,
                         "referral_link": "https://skyfold.test/referral/%d" % uid,
                         "quota_info": {"normal": self.used_bytes(uid), "shared": 0, "quota": 2 * 1024 ** 3}}, {}
        if endpoint == "metadata" and method == "GET":
            path = root_and_path(rest)
            local = svc.local_path(uid, path)
            if local is None or not os.path.exists(local):
                raise Reply(404, {"error": "Path '%s' not found" % path})
            md = svc.metadata(uid, path, local, True)
            if md["is_dir"] and args.get("hash") == md.get("hash"):
                raise Reply(304, b"")
            return 200, md, {}
        if endpoint in ("files", "thumbnails") and method == "GET":
            path = root_and_path(rest)
            local = svc.local_path(uid, path)
            if local is None or not os.path.isfile(local):
                raise Reply(404, {"error": "File not found"})
            with open(local, "rb") as f:
                data = f.read()
            etag = '"%s"' % hashlib.md5(data).hexdigest()
            return 200, data, {"Content-Type": "application/octet-stream", "Etag": etag,
                               "x-skyfold-metadata": json.dumps(svc.metadata(uid, path, local, False))}
        if endpoint == "files" and multipart:
            folder = root_and_path(rest)
            name, content = upload
            local_folder = svc.local_path(uid, folder)
            if local_folder is None or "/" in name or name in ("", ".", ".."):
                raise Reply(400, {"error": "bad path"})
            os.makedirs(local_folder, exist_ok=True)
            local = os.path.join(local_folder, name)
            # Stored whole or not at all, as a real service does: a test watching the
            # account's folder never sees a file half written.
            fd, part = tempfile.mkstemp(prefix="upload-", dir=svc.root_dir)
            with os.fdopen(fd, "wb") as f:
                f.write(content)
            os.replace(part, local)
            path = folder.rstrip("/") + "/" + name
            svc.touch(uid, path)
            return 200, svc.metadata(uid, path, local, False), {}
        if endpoint == "fileops" and method == "POST":
            if args.get("root") != "skyfold":
                raise Reply(400, {"error": "bad root"})
            op = rest.lstrip("/")
            if op == "create_folder":
                local = svc.local_path(uid, args.get("path", ""))
                if local is None:
                    raise Reply(400, {"error": "bad path"})
                if os.path.exists(local):
                    raise Reply(403, {"error": "A file or folder already exists at that path."})
                os.makedirs(local)
                svc.touch(uid, args["path"])
                return 200, svc.metadata(uid, args["path"], local, False), {}
            if op == "delete":
                local = svc.local_path(uid, args.get("path", ""))
                if local is None or not os.path.exists(local) or local == svc.account_dir(uid):
                    raise Reply(404, {"error": "Path not found"})
                md = svc.metadata(uid, args["path"], local, False)
                shutil.rmtree(local) if os.path.isdir(local) else os.remove(local)
                md["is_deleted"] = True
                return 200, md, {}
            if op in ("move", "copy"):
                src = svc.local_path(uid, args.get("from_path", ""))
                dst = svc.local_path(uid, args.get("to_path", ""))
                if src is None or dst is None or not os.path.exists(src):
                    raise Reply(404, {"error": "Path not found"})
                if os.path.exists(dst):
                    raise Reply(403, {"error": "A file or folder already exists at that path."})
                os.makedirs(os.path.dirname(dst), exist_ok=True)
                if op == "move":
                    os.rename(src, dst)
                elif os.path.isdir(src):
                    shutil.copytree(src, dst)
                else:
                    shutil.copy2(src, dst)
                svc.touch(uid, args["to_path"])
                return 200, svc.metadata(uid, args["to_path"], dst, False), {}
        raise Reply(404, {"error": "unknown endpoint"})

    def used_bytes(self, uid):
        total = 0
        for dirpath, _, files in os.walk(self.service.account_dir(uid)):
            for f in files:
                total += os.path.getsize(os.path.join(dirpath, f))
        return total

    def parse_multipart(self, ctype, body):
        """The one part named "file": (file name, bytes). Strict about the framing."""
        params = dict(p.strip().partition("=")[::2] for p in ctype.split(";")[1:])
        boundary = params.get("boundary", "").strip('"')
        if not boundary:
            raise Reply(400, {"error": "no boundary"})
        opening = b"--" + boundary.encode() + b"\r\n"
        closing = b"\r\n--" + boundary.encode() + b"--\r\n"
        if not body.startswith(opening) or not body.endswith(closing):
            raise Reply(400, {"error": "bad multipart framing"})
        inner = body[len(opening):-len(closing)]
        head, sep, content = inner.partition(b"\r\n\r\n")
        if not sep:
            raise Reply(400, {"error": "bad part headers"})
        lines = head.split(b"\r\n")
        if len(lines) != 2 or lines[1] != b"Content-Type: application/octet-stream":
            raise Reply(400, {"error": "unexpected part headers"})
        prefix = b'Content-Disposition: form-data; name="file"; filename="'
        if not lines[0].startswith(prefix) or not lines[0].endswith(b'"'):
            raise Reply(400, {"error": "bad Content-Disposition"})
        name = lines[0][len(prefix):-1].decode("utf-8")
        if '"' in name or any(ord(c) < 32 for c in name):
            raise Reply(400, {"error": "bad file name"})
        if (b"\r\n--" + boundary.encode()) in content:
            raise Reply(400, {"error": "boundary inside the content"})
        return name, content


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True

    def __init__(self, service, tls_context, address):
        self.service = service
        self.tls_context = tls_context
        super().__init__(address, Handler)

    def get_request(self):
        sock, addr = self.socket.accept()
        sock.settimeout(10)
        try:
            first = sock.recv(1, socket.MSG_PEEK)
        except OSError:
            first = b""
        if first == b"\x16":  # a TLS handshake record
            sock = self.tls_context.wrap_socket(sock, server_side=True)
        return sock, addr

    def handle_error(self, request, client_address):
        pass  # cut connections and refused handshakes are part of the tests


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--consumer-key", required=True)
    ap.add_argument("--consumer-secret", required=True)
    ap.add_argument("--host", default="127.0.0.1")
    args = ap.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    certdir = tempfile.mkdtemp(prefix="skyfold-ca-", dir=args.dir)
    ca, cert, key = make_ca_and_cert(certdir)
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(cert, key)
    service = Service(os.path.join(args.dir, "accounts"), args.consumer_key, args.consumer_secret)
    server = Server(service, ctx, (args.host, 0))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(json.dumps({"port": server.server_address[1], "ca": ca}), flush=True)
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            cmd = json.loads(line)
            name = cmd.get("cmd")
            reply = {"ok": True}
            if name == "inject":
                with service.lock:
                    service.injections.append(cmd)
            elif name == "clear_injections":
                with service.lock:
                    service.injections.clear()
                service.open_gate()
            elif name == "release":
                with service.lock:
                    gate = service.gate
                gate.release(int(cmd.get("pieces", 1)))
            elif name == "log":
                with service.lock:
                    reply["log"] = list(service.log)
            elif name == "clear_log":
                with service.lock:
                    service.log.clear()
            elif name == "add_account":
                reply["uid"] = service.add_account(cmd["email"], cmd["password"])
            elif name == "token":
                acc = service.accounts[cmd["email"]]
                token, secret = service.login(cmd["email"], acc["password"])
                reply.update({"token": token, "secret": secret, "uid": acc["uid"],
                              "dir": service.account_dir(acc["uid"])})
            elif name == "revoke":
                with service.lock:
                    service.revoked = True
            elif name == "revoke_tokens":
                with service.lock:
                    service.tokens.clear()
            elif name == "reset":
                with service.lock:
                    service.revoked = False
                    service.injections.clear()
                    service.log.clear()
                service.open_gate()
            elif name == "quit":
                print(json.dumps(reply), flush=True)
                break
            else:
                reply = {"ok": False, "error": "unknown command"}
        except Exception as e:
            reply = {"ok": False, "error": str(e)}
        print(json.dumps(reply), flush=True)
    server.shutdown()


if __name__ == "__main__":
    main()
