#!/usr/bin/env python3
"""A scripted RFB server that speaks Apple Remote Desktop authentication (type 30).

One connection on a loopback port: version "RFB 003.889" (or --version), the security
list [1, 30] (or --types), Diffie-Hellman over RFC 2409's second Oakley group (1024 bits, generator 2)
with Python's pow(), the client's 128-byte credentials block decrypted with AES-128-ECB
under MD5 of the shared secret (python3-cryptography), and the user name and password in
it compared with the expected ones as a server reads them (each field UTF-8 up to a
terminating zero, at most 64 bytes; 64 or more: the first 64 bytes, no terminator). The
fields are reported whole, so a test can check the bytes after the terminator too.

Start: ard_server.py --user U --password P [--types 1,30] [--version V] [--key-length-zero]
It prints {"port": N} on a line, serves one client, then prints one JSON line with what
it found and exits:
  {"ok": bool, "user_field": hex, "password_field": hex, "public_key_length": n,
   "client_init": hex, "after": hex}
"""

import argparse
import hashlib
import json
import secrets
import socket
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

# RFC 2409, section 6.2: the second Oakley group, a 1024-bit safe prime.
OAKLEY_2 = int(
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD1"
    "29024E088A67CC74020BBEA63B139B22514A08798E3404DD"
    "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245"
    "E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381"
    "FFFFFFFFFFFFFFFF", 16)
GENERATOR = 2
KEY_LENGTH = 128


def recv_exact(conn, n):
    out = b""
    while len(out) < n:
        chunk = conn.recv(n - len(out))
        if not chunk:
            raise EOFError("client closed after %d of %d bytes" % (len(out), n))
        out += chunk
    return out


def field_matches(field, text):
    """What a server reads from a field: the text up to its terminator (no terminator when
    the text fills all 64 bytes). Bytes after the terminator are not looked at: some clients
    fill them with random bytes."""
    raw = text.encode("utf-8")
    if len(raw) >= 64:
        return field == raw[:64]
    return field[:len(raw) + 1] == raw + b"\0"


def server_init(width=800, height=600, name=b"ard"):
    return (width.to_bytes(2, "big") + height.to_bytes(2, "big")
            + bytes([32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0])
            + len(name).to_bytes(4, "big") + name)


def serve(conn, args):
    report = {"ok": False}
    conn.settimeout(10)
    conn.sendall(args.version.encode() + b"\n")
    report["client_version"] = recv_exact(conn, 12).decode("latin-1")
    types = [int(t) for t in args.types.split(",")]
    conn.sendall(bytes([len(types)] + types))
    chosen = recv_exact(conn, 1)[0]
    report["chosen"] = chosen
    if chosen != 30:
        return report
    if args.key_length_zero:
        conn.sendall(GENERATOR.to_bytes(2, "big") + (0).to_bytes(2, "big"))
        report["after"] = conn.recv(4096).hex()
        return report
    private = secrets.randbelow(OAKLEY_2 - 3) + 2
    public = pow(GENERATOR, private, OAKLEY_2)
    conn.sendall(GENERATOR.to_bytes(2, "big") + KEY_LENGTH.to_bytes(2, "big")
                 + OAKLEY_2.to_bytes(KEY_LENGTH, "big") + public.to_bytes(KEY_LENGTH, "big"))
    encrypted = recv_exact(conn, 128)
    client_public = recv_exact(conn, KEY_LENGTH)
    report["public_key_length"] = len(client_public)
    shared = pow(int.from_bytes(client_public, "big"), private, OAKLEY_2)
    key = hashlib.md5(shared.to_bytes(KEY_LENGTH, "big")).digest()
    decryptor = Cipher(algorithms.AES(key), modes.ECB()).decryptor()
    block = decryptor.update(encrypted) + decryptor.finalize()
    report["user_field"] = block[:64].hex()
    report["password_field"] = block[64:].hex()
    ok = field_matches(block[:64], args.user) and field_matches(block[64:], args.password)
    if not ok:
        reason = b"wrong credentials"
        conn.sendall((1).to_bytes(4, "big") + len(reason).to_bytes(4, "big") + reason)
        return report
    conn.sendall((0).to_bytes(4, "big"))
    report["client_init"] = recv_exact(conn, 1).hex()
    conn.sendall(server_init())
    report["ok"] = True
    return report


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--version", default="RFB 003.889")
    parser.add_argument("--types", default="1,30")
    parser.add_argument("--key-length-zero", action="store_true")
    args = parser.parse_args()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(20)
    print(json.dumps({"port": listener.getsockname()[1]}), flush=True)
    conn, _ = listener.accept()
    try:
        report = serve(conn, args)
    except (EOFError, OSError) as e:
        report = {"ok": False, "error": str(e)}
    finally:
        # Give the client a moment to read the last bytes, then close.
        try:
            conn.shutdown(socket.SHUT_WR)
            conn.settimeout(2)
            while conn.recv(4096):
                pass
        except OSError:
            pass
        conn.close()
    print(json.dumps(report), flush=True)


if __name__ == "__main__":
    main()
