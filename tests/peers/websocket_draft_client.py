#!/usr/bin/python3
"""A raw-socket web-socket client of the early handshake drafts (75 and 76).

    websocket_draft_client.py PORT VERSION PATH SEND FRAMES [hold|open|tls]

Sends the handshake for VERSION (76: with two keys; its 8-byte body only after a pause, so
the server's early bytes show whether it answered before the body), reads the reply, sends
the bytes SEND, and reads up to FRAMES text frames. SEND is pieces joined by "+": hex bytes,
or "HEX*COUNT" for the bytes repeated COUNT times (large frames without a large argument).
Reports lines "name=value" (bytes as hex), then "done":

    early=  bytes received before the 76 body was sent
    reply=  the handshake reply (head, and for 76 the 16-byte answer)
    frame=  the text of each frame received, one line each
    closed= 1 when the server closed the connection (waited for up to 10 s)
The waits end as soon as what they wait for comes; they are long because a sanitizer build
on a busy machine may take seconds to echo or refuse a long frame.

"hold" prints the report before waiting for the close, then "closed=" and "done" again once
the server closes (or 5 s pass), for a test that acts in between. "open" does not wait for
the close. "tls" speaks TLS (any certificate).
Every socket step has a timeout: the script always ends.
"""
import socket
import ssl
import sys
import time

# The worked example of the version 76 handshake (keys, body and the answer they give).
KEY1 = "4 @1  46546xW%0l 1 5"
KEY2 = "12998 5 Y3 1  .P00"
BODY = b"^n:ds[4U"


def report(name, value):
    print(f"{name}={value}", flush=True)


def read_until(sock, buffer, marker, deadline):
    while marker not in buffer and time.monotonic() < deadline:
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            continue
        except OSError:  # reset: the server closed with our bytes unread
            return buffer, True
        if not chunk:
            return buffer, True
        buffer += chunk
    return buffer, False


def send_all(sock, data):
    """Sends everything (False when the server closed first); a slow reader is waited for."""
    sock.settimeout(5)
    try:
        sock.sendall(data)
        return True
    except (BrokenPipeError, ConnectionResetError):
        return False
    finally:
        sock.settimeout(0.2)


def wait_closed(sock, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            if not sock.recv(65536):
                return True
        except socket.timeout:
            continue
        except OSError:
            return True
    return False


def send_bytes(pieces):
    out = b""
    for piece in filter(None, pieces.split("+")):
        data, _, count = piece.partition("*")
        out += bytes.fromhex(data) * (int(count) if count else 1)
    return out


def main():
    port, version, path, send, frames = sys.argv[1:6]
    mode = sys.argv[6] if len(sys.argv) > 6 else ""
    frames = int(frames)
    sock = socket.create_connection(("127.0.0.1", int(port)), timeout=5)
    if mode == "tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        sock = context.wrap_socket(sock)
    sock.settimeout(0.2)
    head = [f"GET {path} HTTP/1.1", "Upgrade: WebSocket", "Connection: Upgrade",
            f"Host: 127.0.0.1:{port}", "Origin: http://example.com"]
    if version == "76":
        head += [f"Sec-WebSocket-Key1: {KEY1}",
                 f"Sec-WebSocket-Key2: {KEY2}"]
    sock.sendall(("\r\n".join(head) + "\r\n\r\n").encode())
    buffer = b""
    closed = False
    if version == "76":
        buffer, closed = read_until(sock, buffer, b"\r\n\r\n", time.monotonic() + 0.3)
        report("early", buffer.hex())
        if not closed:
            closed = not send_all(sock, BODY)
    deadline = time.monotonic() + 10
    if not closed:
        buffer, closed = read_until(sock, buffer, b"\r\n\r\n", deadline)
    end = buffer.find(b"\r\n\r\n")
    reply_length = len(buffer) if end < 0 else end + 4 + (16 if version == "76" else 0)
    while len(buffer) < reply_length and not closed and time.monotonic() < deadline:
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            continue
        except OSError:
            chunk = b""
        closed = not chunk
        buffer += chunk
    report("reply", buffer[:reply_length].hex())
    buffer = buffer[reply_length:]
    if send and not closed:
        closed = not send_all(sock, send_bytes(send))
    deadline = time.monotonic() + 15
    received = 0
    while received < frames and not closed:
        buffer, closed = read_until(sock, buffer, b"\xff", deadline)
        stop = buffer.find(b"\xff")
        if stop < 0:
            break
        report("frame", buffer[1:stop].hex())
        buffer = buffer[stop + 1:]
        received += 1
    if mode == "hold":
        report("closed", int(closed))
        print("done", flush=True)
        closed = closed or wait_closed(sock, 5)
    elif mode != "open":
        closed = closed or wait_closed(sock, 10 if frames == received else 0)
    report("closed", int(closed))
    print("done", flush=True)
    sock.close()


if __name__ == "__main__":
    main()
