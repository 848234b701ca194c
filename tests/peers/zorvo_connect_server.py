#!/usr/bin/env python3
"""A scripted ZorvoConnect server: the companion program's JSON line protocol.

One connection on a loopback port. It sends the greeting (a JSON object and LF), then reads
the client's lines (each must end in CR LF), logs every line it parsed, checks the answer to
a "vnc" challenge with its own DES (python3-cryptography; single DES is TripleDES with an
8-byte key, and the VNC key order reverses the bits of each key byte), and answers
"handshake", "volumeGet" and "macAddressesGet".

Start: zorvo_connect_server.py [--auth none|vnc] [--os TEXT] [--password P]
       [--greeting RAW] [--silent-handshake] [--volume V] [--macs a,b]
It prints {"port": N}, then one JSON line per event:
  {"line": OBJECT}                 a client line as parsed
  {"bad_line": TEXT}               a line that is no JSON object or lacks CR LF
  {"handshake_ok": bool, "expected": HEX}
  {"closed": true}                 the client closed the connection
"""

import argparse
import json
import secrets
import socket
import sys

from vnc_des import vnc_response


def emit(obj):
    print(json.dumps(obj), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--auth", default="none")
    parser.add_argument("--os", default="Mac OS X 10.7")
    parser.add_argument("--password", default="")
    parser.add_argument("--greeting", help="send this text instead of the greeting")
    parser.add_argument("--silent-handshake", action="store_true")
    parser.add_argument("--volume", type=float, default=0.25)
    parser.add_argument("--macs", default="00:11:22:33:44:55,66:77:88:99:aa:bb")
    args = parser.parse_args()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(20)
    emit({"port": listener.getsockname()[1]})
    conn, _ = listener.accept()
    conn.settimeout(30)
    challenge = secrets.token_bytes(16)
    if args.greeting is not None:
        conn.sendall(args.greeting.encode() + b"\n")
    else:
        greeting = {"server-os": args.os, "authentication": args.auth}
        if args.auth == "vnc":
            greeting["authentication-challenge"] = challenge.hex()
        conn.sendall(json.dumps(greeting).encode() + b"\n")

    buffer = b""
    while True:
        try:
            chunk = conn.recv(65536)
        except OSError:
            chunk = b""
        if not chunk:
            emit({"closed": True})
            break
        buffer += chunk
        while b"\n" in buffer:
            raw, buffer = buffer.split(b"\n", 1)
            if not raw.endswith(b"\r"):
                emit({"bad_line": raw.decode("utf-8", "replace")})
                continue
            try:
                line = json.loads(raw[:-1].decode("utf-8"))
            except ValueError:
                line = None
            if not isinstance(line, dict):
                emit({"bad_line": raw.decode("utf-8", "replace")})
                continue
            emit({"line": line})
            ident = line.get("id")
            if ident == "handshake":
                expected = vnc_response(challenge, args.password).hex().upper()
                ok = line.get("authentication-response") == expected
                emit({"handshake_ok": ok, "expected": expected})
                if not args.silent_handshake:
                    conn.sendall(json.dumps({"authentication-passed": ok}).encode() + b"\r\n")
            elif ident == "volumeGet":
                conn.sendall(json.dumps({"value": args.volume}).encode() + b"\r\n")
            elif ident == "macAddressesGet":
                macs = [m for m in args.macs.split(",") if m]
                conn.sendall(json.dumps({"value": macs}).encode() + b"\r\n")
    conn.close()


if __name__ == "__main__":
    main()
