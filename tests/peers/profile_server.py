#!/usr/bin/env python3
"""A web server for profile downloads on loopback port 80 (a profile link carries no port).

Serves the files of --root; a missing file answers 404 with an HTML error page; a path
below /stall/ is never answered (the connection stays open until the client closes it). Other test
programs may hold 127.0.0.1:80 at the same moment, so it takes the first free address of
127.0.0.1 .. 127.0.0.60 on port 80.

Start: profile_server.py --root DIR
It prints {"port": 80, "host": "127.0.0.N"}, then {"request": PATH} per request (the path as
sent, escapes and query included).
"""

import argparse
import http.server
import os
import urllib.parse

from rfb_peer import emit


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    args = parser.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            emit({"request": self.path})
            if self.path.startswith("/stall/"):
                # Takes the request and never answers, until the client gives up.
                self.connection.recv(1)
                self.close_connection = True
                return
            path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
            local = os.path.normpath(os.path.join(args.root, path.lstrip("/")))
            if local.startswith(os.path.abspath(args.root)) and os.path.isfile(local):
                with open(local, "rb") as f:
                    body, status = f.read(), 200
            else:
                body, status = b"<html><body>404 Not Found</body></html>", 404
            self.send_response(status)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *a):
            pass

    server = None
    for n in range(1, 61):
        try:
            server = http.server.ThreadingHTTPServer(("127.0.0.%d" % n, 80), Handler)
            break
        except OSError:
            continue
    if server is None:
        emit({"port": 0, "host": ""})
        return
    emit({"port": 80, "host": server.server_address[0]})
    server.serve_forever()


if __name__ == "__main__":
    main()
