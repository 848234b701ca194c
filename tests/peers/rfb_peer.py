"""What the scripted RFB and companion peers share: one client accepted on a loopback port
announced on standard output, JSON event lines, exact receives, ServerInit, and the VNC
challenge response computed independently of the client under test (single DES: the
TripleDES of python3-cryptography with an 8-byte key, in ECB mode)."""

import json
import socket

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def emit(obj):
    """One event line on standard output."""
    print(json.dumps(obj), flush=True)


def accept_one(timeout=30):
    """Listens on a free loopback port, announces {"port": N} and accepts one client."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(20)
    emit({"port": listener.getsockname()[1]})
    conn, _ = listener.accept()
    listener.close()
    conn.settimeout(timeout)
    return conn


def recv_exact(conn, n):
    out = b""
    while len(out) < n:
        chunk = conn.recv(n - len(out))
        if not chunk:
            raise EOFError("client closed after %d of %d bytes" % (len(out), n))
        out += chunk
    return out


def server_init(width, height, name):
    """ServerInit with a 32-bit true-colour pixel format."""
    return (width.to_bytes(2, "big") + height.to_bytes(2, "big")
            + bytes([32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0])
            + len(name).to_bytes(4, "big") + name)


def vnc_key(password):
    """The low 8 bits of the password's first eight UTF-16 units, zero-padded, each byte's
    bits reversed (VNC reads key bytes least significant bit first)."""
    units = password.encode("utf-16-le")
    key = bytes(units[i] for i in range(0, min(len(units), 16), 2))
    key = key.ljust(8, b"\0")
    return bytes(int("{:08b}".format(b)[::-1], 2) for b in key)


def vnc_response(challenge, password):
    encryptor = Cipher(algorithms.TripleDES(vnc_key(password)), modes.ECB()).encryptor()
    return encryptor.update(challenge) + encryptor.finalize()
