#!/usr/bin/env python3
"""An OAuth 1.0a provider for tests, built from python3-oauthlib's endpoints.

Endpoints on one loopback HTTP port:
  /request_token   oauthlib RequestTokenEndpoint (oauth_callback, "oob" allowed)
  /authorize       the user's approval: GET ?oauth_token=T answers
                   "oauth_token=T&oauth_verifier=V" (what an "oob" page would show)
  /access_token    oauthlib AccessTokenEndpoint (with the verifier); a request
                   signed with an access token and carrying oauth_session_handle
                   refreshes that access token instead (checked by oauthlib's
                   ResourceEndpoint)
  /resource        a protected resource (oauthlib ResourceEndpoint): "hello <token>"

Start: oauth_provider.py --consumer-key K --consumer-secret S [--expires-in N]
Prints {"port": N}; then reads JSON commands on standard input:
  {"cmd": "log"} -> {"log": [{"path", "query", "body", "status"}...]}, {"cmd": "quit"}
"""

import argparse
import json
import secrets
import socketserver
import sys
import threading
from http.server import BaseHTTPRequestHandler
from urllib.parse import parse_qsl

from oauthlib.oauth1 import (AccessTokenEndpoint, RequestTokenEndpoint, RequestValidator,
                             ResourceEndpoint)


class Store:
    def __init__(self, key, secret, expires_in):
        self.lock = threading.Lock()
        self.client_key = key
        self.client_secret = secret
        self.expires_in = expires_in
        self.request_tokens = {}   # token -> {"secret", "callback", "verifier"}
        self.access_tokens = {}    # token -> {"secret", "handle"}
        self.nonces = set()
        self.log = []


class Validator(RequestValidator):
    """Accepts the client's 36-character UUID nonces and short test keys."""

    def __init__(self, store):
        super().__init__()
        self.store = store

    enforce_ssl = False

    @property
    def client_key_length(self):
        return 8, 64

    @property
    def request_token_length(self):
        return 8, 64

    @property
    def access_token_length(self):
        return 8, 64

    @property
    def nonce_length(self):
        return 8, 64

    @property
    def verifier_length(self):
        return 8, 64

    @property
    def dummy_client(self):
        return "dummy-client-key"

    @property
    def dummy_request_token(self):
        return "dummy-request-token"

    @property
    def dummy_access_token(self):
        return "dummy-access-token"

    def check_nonce(self, nonce):
        return 8 <= len(nonce) <= 64 and all(c.isalnum() or c == "-" for c in nonce)

    def get_default_realms(self, client_key, request):
        return []

    def get_realms(self, token, request):
        return []

    def get_redirect_uri(self, token, request):
        return self.store.request_tokens.get(token, {}).get("callback", "oob")

    def validate_client_key(self, client_key, request):
        return client_key == self.store.client_key

    def get_client_secret(self, client_key, request):
        return self.store.client_secret if client_key == self.store.client_key else "dummy"

    def validate_requested_realms(self, client_key, realms, request):
        return True

    def validate_redirect_uri(self, client_key, redirect_uri, request):
        return True

    def validate_timestamp_and_nonce(self, client_key, timestamp, nonce, request, request_token=None,
                                     access_token=None):
        with self.store.lock:
            key = (client_key, timestamp, nonce, request_token, access_token)
            if key in self.store.nonces:
                return False
            self.store.nonces.add(key)
            return True

    def save_request_token(self, token, request):
        with self.store.lock:
            self.store.request_tokens[token["oauth_token"]] = {
                "secret": token["oauth_token_secret"], "callback": request.redirect_uri, "verifier": None}

    def validate_request_token(self, client_key, token, request):
        return token in self.store.request_tokens

    def get_request_token_secret(self, client_key, token, request):
        return self.store.request_tokens.get(token, {}).get("secret", "dummy")

    def validate_verifier(self, client_key, token, verifier, request):
        rt = self.store.request_tokens.get(token)
        return bool(rt and rt["verifier"] and rt["verifier"] == verifier)

    def verify_request_token(self, token, request):
        return token in self.store.request_tokens

    def invalidate_request_token(self, client_key, request_token, request):
        with self.store.lock:
            self.store.request_tokens.pop(request_token, None)

    def save_access_token(self, token, request):
        with self.store.lock:
            self.store.access_tokens[token["oauth_token"]] = {
                "secret": token["oauth_token_secret"], "handle": token.get("oauth_session_handle")}

    def validate_access_token(self, client_key, token, request):
        return token in self.store.access_tokens

    def get_access_token_secret(self, client_key, token, request):
        return self.store.access_tokens.get(token, {}).get("secret", "dummy")

    def validate_realms(self, client_key, token, request, uri=None, realms=None):
        return True

    def save_verifier(self, token, verifier, request):
        pass


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        self.handle_any("GET")

    def do_POST(self):
        self.handle_any("POST")

    def handle_any(self, method):
        store = self.server.store
        n = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(n).decode("utf-8") if n else ""
        path, _, query = self.path.partition("?")
        uri = "http://%s%s" % (self.headers.get("Host"), self.path)
        headers = {k: v for k, v in self.headers.items()}
        validator = Validator(store)
        status, out = 404, "not found"
        if path == "/request_token":
            h, out, status = RequestTokenEndpoint(validator).create_request_token_response(
                uri, http_method=method, body=body or None, headers=headers)
        elif path == "/authorize":
            token = dict(parse_qsl(query)).get("oauth_token", "")
            with store.lock:
                rt = store.request_tokens.get(token)
                if rt is None:
                    status, out = 404, "unknown request token"
                else:
                    rt["verifier"] = secrets.token_hex(10)
                    status, out = 200, "oauth_token=%s&oauth_verifier=%s" % (token, rt["verifier"])
        elif path == "/access_token":
            params = dict(parse_qsl(query))
            params.update(dict(parse_qsl(body)))
            if "oauth_session_handle" in params:
                status, out = self.refresh(validator, uri, method, body, headers, params)
            else:
                credentials = {"oauth_session_handle": secrets.token_hex(10)}
                if store.expires_in:
                    credentials["oauth_expires_in"] = str(store.expires_in)
                h, out, status = AccessTokenEndpoint(validator).create_access_token_response(
                    uri, http_method=method, body=body or None, headers=headers, credentials=credentials)
        elif path == "/resource":
            ok, req = ResourceEndpoint(validator).validate_protected_resource_request(
                uri, http_method=method, body=body or None, headers=headers)
            status, out = (200, "hello %s" % req.resource_owner_key) if ok else (401, "oauth_problem=token_rejected")
        with store.lock:
            store.log.append({"path": path, "query": query, "body": body, "status": status})
        data = (out or "").encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/x-www-form-urlencoded; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)

    def refresh(self, validator, uri, method, body, headers, params):
        store = self.server.store
        ok, req = ResourceEndpoint(validator).validate_protected_resource_request(
            uri, http_method=method, body=body or None, headers=headers)
        old = params.get("oauth_token")
        with store.lock:
            entry = store.access_tokens.get(old)
            if not ok or not entry or entry["handle"] != params["oauth_session_handle"]:
                return 401, "oauth_problem=token_rejected"
            del store.access_tokens[old]
            token, secret = secrets.token_hex(12), secrets.token_hex(12)
            store.access_tokens[token] = {"secret": secret, "handle": entry["handle"]}
        return 200, "oauth_token=%s&oauth_token_secret=%s&oauth_session_handle=%s" % (token, secret, entry["handle"])


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--consumer-key", required=True)
    ap.add_argument("--consumer-secret", required=True)
    ap.add_argument("--expires-in", type=int, default=0)
    args = ap.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.store = Store(args.consumer_key, args.consumer_secret, args.expires_in)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(json.dumps({"port": server.server_address[1]}), flush=True)
    for line in sys.stdin:
        try:
            cmd = json.loads(line)
        except ValueError:
            continue
        if cmd.get("cmd") == "log":
            with server.store.lock:
                print(json.dumps({"log": list(server.store.log)}), flush=True)
        elif cmd.get("cmd") == "quit":
            print(json.dumps({"ok": True}), flush=True)
            break
        else:
            print(json.dumps({"ok": False}), flush=True)
    server.shutdown()


if __name__ == "__main__":
    main()
