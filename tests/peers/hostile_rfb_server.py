#!/usr/bin/env python3
"""A hostile RFB server: an ordinary VncAuth handshake, then abuse.

One connection on a loopback port: version "RFB 003.008", security type --security (2, the
plain VNC password, by default; 80, the ZorvoVNC server's, checked the same way), the password
checked with rfb_peer.py's own DES, then by --mode:

  flood    ServerInit, {"ready": true}, then commands on standard input, one a line:
             flood SECONDS   ZorvoVNC extension frames at wire speed for SECONDS, or until
                             a line "stop" comes: the "unsupported" notice (58 00 00 00) and
                             volume reports (58 03 00 02 00 V) with V counting up through
                             0..254, and last a volume of 255; then
                             {"flooded": BYTES, "frames": N, "last_volume": V}
             notice N        N "unsupported" notices (58 00 00 00), then an empty
                             FramebufferUpdate (00 00 00 00) by which the client shows it has
                             read them; then {"noticed": N}
             close           ends the connection
           What the client sends meanwhile is read and dropped, so its sends never block.
  trickle  ServerInit whose desktop name (--name-length bytes) comes one byte every
           --interval seconds; {"trickling": true} when it starts, and when the client
           gives up {"closed": true, "seconds": S, "sent": N}: S from the first name byte.

Start: hostile_rfb_server.py --mode flood|trickle [--security 2|80] [--password P] [--interval S]
It prints {"port": N}, then {"auth_ok": bool}, then the lines above.
"""

import argparse
import secrets
import select
import socket
import sys
import threading
import time

from rfb_peer import accept_one, emit, recv_exact, server_init, vnc_response


def handshake(conn, password, security):
    conn.sendall(b"RFB 003.008\n")
    recv_exact(conn, 12)
    conn.sendall(bytes([1, security]))
    recv_exact(conn, 1)
    challenge = secrets.token_bytes(16)
    conn.sendall(challenge)
    ok = recv_exact(conn, 16) == vnc_response(challenge, password)
    emit({"auth_ok": ok})
    conn.sendall((0 if ok else 1).to_bytes(4, "big"))
    if not ok:
        raise EOFError()
    recv_exact(conn, 1)  # ClientInit


def drain(conn):
    """Reads and drops what the client sends until the connection ends."""
    try:
        while conn.recv(65536):
            pass
    except OSError:
        pass


def flood(conn, seconds):
    # 64 KiB of frames a send: notices and volume reports, the volume byte counting up through
    # 0..254; the last frame reports 255, a volume the flood never sent, so that a client
    # reporting it has read everything.
    frames, volume, sent = 0, 0, 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if select.select([sys.stdin], [], [], 0)[0] and sys.stdin.readline().split()[:1] == ["stop"]:
            break
        block = bytearray()
        while len(block) < 65536:
            volume = (volume + 1) % 255
            block += b"\x58\x00\x00\x00" + bytes([0x58, 3, 0, 2, 0, volume])
            frames += 2
        conn.sendall(block)
        sent += len(block)
    last = bytes([0x58, 3, 0, 2, 0, 255])
    conn.sendall(last)
    emit({"flooded": sent + len(last), "frames": frames + 1, "last_volume": 255})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", required=True, choices=["flood", "trickle"])
    parser.add_argument("--password", default="")
    parser.add_argument("--security", type=int, default=2, choices=[2, 80])
    parser.add_argument("--interval", type=float, default=8.0)
    parser.add_argument("--name-length", type=int, default=1000)
    args = parser.parse_args()
    conn = accept_one(timeout=None)
    try:
        handshake(conn, args.password, args.security)
        if args.mode == "trickle":
            conn.sendall(server_init(1920, 1080, b"")[:-4] + args.name_length.to_bytes(4, "big"))
            emit({"trickling": True})
            start, sent = time.monotonic(), 0
            try:
                while sent < args.name_length:
                    conn.sendall(b"n")
                    sent += 1
                    # The pause ends early when the client hangs up.
                    if select.select([conn], [], [], args.interval)[0] and not conn.recv(1):
                        break
                else:
                    drain(conn)  # all sent: wait for the client to end it
            except OSError:
                pass
            emit({"closed": True, "seconds": round(time.monotonic() - start, 2), "sent": sent})
            return
        conn.sendall(server_init(1920, 1080, b"hostile"))
        threading.Thread(target=drain, args=(conn,), daemon=True).start()
        emit({"ready": True})
        for line in sys.stdin:
            words = line.split()
            if words[:1] == ["flood"]:
                flood(conn, float(words[1]))
            elif words[:1] == ["notice"]:
                count = int(words[1])
                conn.sendall(b"\x58\x00\x00\x00" * count + b"\x00\x00\x00\x00")
                emit({"noticed": count})
            elif words[:1] == ["close"]:
                break
    except (EOFError, OSError) as e:
        emit({"closed": True, "why": str(e)})
    # The drain thread's receive holds the socket open past close(): shut it down first, so
    # that the client sees the end now.
    try:
        conn.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    conn.close()


if __name__ == "__main__":
    main()
