#!/usr/bin/env python3
"""Clients that abuse the upload server on loopback, driven by one JSON command a line on
standard input (each answered with one JSON line). Prints {"port": 1, "ready": true} first
(it listens on nothing; the port only satisfies the peer harness).

Commands ("port" is the server's):
  {"op": "stall", "port": P, "count": N}      N PUTs announcing 100 000 bytes that send 2
  {"op": "unread", "port": P, "count": N, "path": "/big.bin"}
                                              N GETs whose replies are never read
  {"op": "idle", "port": P, "count": N[, "refusals": R, "seconds": S]}
                                              N connections that send nothing; answers how
                                              many were refused with 503 within S seconds
                                              (default 1), or as soon as R were
  {"op": "closed"}                            how many held connections the server closed
  {"op": "release"}                           closes every held connection
  {"op": "ranges", "port": P, "path": "/big.bin", "pieces": K, "seconds": S}
                                              for S seconds, one request after another, each
                                              naming K one-byte ranges over many "Range"
                                              lines; answers when done with the statuses seen
  {"op": "lock", "port": P, "mib": M}         a LOCK announcing M MiB whose body it then tries
                                              to send; answers the status and the bytes sent
  {"op": "flood", "port": P, "count": N, "mib": M}
                                              N LOCKs announcing M MiB each, every one sending
                                              what the socket takes of its body; answers the
                                              statuses read; all stay open, held like the others
  {"op": "trickle", "port": P, "length": N}   a PUT announcing N bytes that sends one of them;
                                              held like the others
  {"op": "drip"}                              one more body byte on each trickling PUT; answers
                                              how many were still open
"""
import json
import select
import socket
import sys
import time

held = []
trickling = []


def connect(port):
    s = socket.create_connection(("127.0.0.1", port))
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    return s


def open_many(port, count, request):
    opened = []
    for _ in range(count):
        try:
            s = connect(port)
            if request:
                s.sendall(request)
            opened.append(s)
        except OSError:
            break
    held.extend(opened)
    return opened


def is_closed(s):
    """True once the server ended the connection; what it sent before is read and dropped (a
    server that closed may still have bytes on their way)."""
    try:
        while True:
            r, _, _ = select.select([s], [], [], 0.5)
            if not r:
                return False
            if not s.recv(1 << 20):
                return True
    except OSError:
        return True


def status_of(s, seconds):
    s.settimeout(seconds)
    data = b""
    try:
        while b"\r\n" not in data:
            piece = s.recv(4096)
            if not piece:
                break
            data += piece
    except OSError:
        pass
    parts = data.split(b" ")
    return int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else 0


def ranges_request(path, pieces, size):
    stride = max(1, size // pieces)
    values = [str(i * stride) for i in range(pieces)]
    lines, line = [], "bytes="
    for v in values:
        if len(line) + len(v) > 8000:
            lines.append(line.rstrip(","))
            line = ""
        line += v + ","
    lines.append(line.rstrip(","))
    head = "GET %s HTTP/1.1\r\nHost: x\r\n" % path + "".join("Range: %s\r\n" % l for l in lines) + "\r\n"
    return head.encode()


def read_reply(s):
    """Reads one reply with a Content-Length; returns its status (0 when the server closed)."""
    s.settimeout(30)
    data = b""
    while b"\r\n\r\n" not in data:
        piece = s.recv(65536)
        if not piece:
            return 0
        data += piece
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
    while len(body) < length:
        piece = s.recv(1 << 20)
        if not piece:
            break
        body += piece
    return int(head.split(b" ")[1])


def handle(cmd):
    global held
    op = cmd["op"]
    if op == "stall":
        head = b"PUT /stalled.bin HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\nab"
        return {"opened": len(open_many(cmd["port"], cmd["count"], head))}
    if op == "unread":
        request = ("GET %s HTTP/1.1\r\nHost: x\r\n\r\n" % cmd["path"]).encode()
        return {"opened": len(open_many(cmd["port"], cmd["count"], request))}
    if op == "idle":
        opened = open_many(cmd["port"], cmd["count"], b"")
        refused = 0
        deadline = time.monotonic() + cmd.get("seconds", 1)
        waiting = list(opened)
        while waiting and time.monotonic() < deadline and refused < cmd.get("refusals", len(opened) + 1):
            r, _, _ = select.select(waiting, [], [], max(0, deadline - time.monotonic()))
            for s in r:
                waiting.remove(s)
                if status_of(s, 0.5) == 503:
                    refused += 1
        return {"opened": len(opened), "refused": refused}
    if op == "closed":
        return {"held": len(held), "closed": sum(1 for s in held if is_closed(s))}
    if op == "release":
        for s in held:
            s.close()
        n, held = len(held), []
        trickling.clear()
        return {"released": n}
    if op == "trickle":
        head = b"PUT /trickled.bin HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\nt" % cmd["length"]
        trickling.extend(open_many(cmd["port"], 1, head))
        return {"opened": len(trickling)}
    if op == "drip":
        open_ = 0
        for s in trickling:
            try:
                s.sendall(b"t")
                open_ += 1
            except OSError:
                pass
        return {"open": open_}
    if op == "ranges":
        request = ranges_request(cmd["path"], cmd["pieces"], cmd.get("size", 300000))
        statuses, times = {}, []
        end = time.monotonic() + cmd["seconds"]
        while time.monotonic() < end:
            started = time.monotonic()
            s = connect(cmd["port"])
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
            s.sendall(request)
            status = read_reply(s)
            s.close()
            times.append(time.monotonic() - started)
            statuses[str(status)] = statuses.get(str(status), 0) + 1
        return {"statuses": statuses, "requests": len(times), "slowest": max(times) if times else 0,
                "bytes": len(request)}
    if op == "flood":
        head = b"LOCK /locked.txt HTTP/1.1\r\nHost: x\r\nDepth: 0\r\nContent-Length: %d\r\n\r\n" % (cmd["mib"] << 20)
        opened = open_many(cmd["port"], cmd["count"], head)
        for s in opened:
            s.setblocking(False)
            try:
                s.send(b"<" * 65536)
            except OSError:
                pass
        statuses = {}
        for s in opened:
            status = str(status_of(s, 30))
            statuses[status] = statuses.get(status, 0) + 1
        return {"opened": len(opened), "statuses": statuses}
    if op == "lock":
        s = connect(cmd["port"])
        total = cmd["mib"] << 20
        s.sendall(b"LOCK /locked.txt HTTP/1.1\r\nHost: x\r\nDepth: 0\r\nContent-Length: %d\r\n\r\n" % total)
        s.setblocking(False)
        sent, chunk, status = 0, b"<" * 65536, 0
        deadline = time.monotonic() + 3
        reply = b""
        while time.monotonic() < deadline and sent < total:
            r, w, _ = select.select([s], [s], [], 0.1)
            if r:
                try:
                    piece = s.recv(4096)
                except OSError:
                    break
                if not piece:
                    break
                reply += piece
            if w and not reply:
                try:
                    sent += s.send(chunk)
                except OSError:
                    break
        parts = reply.split(b" ")
        status = int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else 0
        if not reply:
            # A send refused by the server does not lose a reply that came before it: as a
            # browser does, read what was received before telling the status.
            s.setblocking(True)
            status = status_of(s, 2)
        s.close()
        return {"status": status, "sent": sent}
    return {"error": "unknown op " + op}


print(json.dumps({"port": 1, "ready": True}), flush=True)
for raw in sys.stdin:
    if raw.strip():
        print(json.dumps(handle(json.loads(raw))), flush=True)
