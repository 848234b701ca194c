#!/usr/bin/env python3
"""A scripted ZorvoVNC server: RFB with the security types 80/81 and the extension frames.

One connection on a loopback port: version "RFB 003.008", the security list (--types,
default 80), the VNC challenge checked with its own DES (vnc_des.py), ServerInit, then the
client's SetEncodings. After that it may send frames of its own (--send HEX, sent right
after the SetEncodings) and logs every client message byte for byte, split by the message
lengths of the protocol (KeyEvent and ZorvoVNC key-code/Unicode 8 bytes, pointer 6,
FramebufferUpdateRequest 10, SetEncodings 4 + 4n, extension frames 4 + their length).

Start: zorvo_vnc_server.py [--types 80] [--password P] [--send HEX]
It prints {"port": N}, then one JSON line per event:
  {"auth_ok": bool, "chosen": n}
  {"set_encodings": HEX}
  {"message": HEX}       one client message
  {"bad": HEX}           bytes that form no known message (the rest of the stream)
  {"closed": true}
"""

import argparse
import json
import secrets
import socket

from vnc_des import vnc_response


def emit(obj):
    print(json.dumps(obj), flush=True)


def recv_exact(conn, n):
    out = b""
    while len(out) < n:
        chunk = conn.recv(n - len(out))
        if not chunk:
            raise EOFError()
        out += chunk
    return out


def message_length(buffer):
    """Length of the client message at the start of buffer, None when more bytes are needed,
    0 when the type is unknown."""
    kind = buffer[0]
    if kind in (4, 23, 24):
        return 8
    if kind in (5, 25):
        return 6
    if kind == 3:
        return 10
    if kind == 2:
        return None if len(buffer) < 4 else 4 + 4 * int.from_bytes(buffer[2:4], "big")
    if kind == 0x58:
        return None if len(buffer) < 4 else 4 + int.from_bytes(buffer[2:4], "big")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--types", default="80")
    parser.add_argument("--password", default="")
    parser.add_argument("--send", default="")
    args = parser.parse_args()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(20)
    emit({"port": listener.getsockname()[1]})
    conn, _ = listener.accept()
    conn.settimeout(30)
    try:
        conn.sendall(b"RFB 003.008\n")
        recv_exact(conn, 12)
        types = [int(t) for t in args.types.split(",")]
        conn.sendall(bytes([len(types)] + types))
        chosen = recv_exact(conn, 1)[0]
        challenge = secrets.token_bytes(16)
        conn.sendall(challenge)
        ok = recv_exact(conn, 16) == vnc_response(challenge, args.password)
        emit({"auth_ok": ok, "chosen": chosen})
        conn.sendall((0 if ok else 1).to_bytes(4, "big"))
        if not ok:
            raise EOFError()
        recv_exact(conn, 1)  # ClientInit
        conn.sendall((1920).to_bytes(2, "big") + (1080).to_bytes(2, "big")
                     + bytes([32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0])
                     + (6).to_bytes(4, "big") + b"zorvo!")
        emit({"set_encodings": recv_exact(conn, 8).hex()})
        if args.send:
            conn.sendall(bytes.fromhex(args.send))
        buffer = b""
        while True:
            chunk = conn.recv(65536)
            if not chunk:
                break
            buffer += chunk
            while buffer:
                length = message_length(buffer)
                if length == 0:
                    emit({"bad": buffer.hex()})
                    buffer = b""
                    break
                if length is None or len(buffer) < length:
                    break
                emit({"message": buffer[:length].hex()})
                buffer = buffer[length:]
    except (EOFError, OSError):
        pass
    emit({"closed": True})
    conn.close()


if __name__ == "__main__":
    main()
