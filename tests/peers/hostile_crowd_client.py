#!/usr/bin/env python3
"""Crowds of clients against the upload server on loopback, each run in the background while
the test acts, driven by one JSON command a line on standard input (each answered with one
JSON line). Prints {"port": 1, "ready": true} first (it listens on nothing).

Commands ("port" is the server's; one background job at a time, bounded by "seconds"; every
connection a command opens comes from its "source" address when it names one, so that a crowd
and a person can be told apart by the server as hosts are):
  {"op": "crowd", "port": P, "count": N, "mode": M, "interval": S, "seconds": T
   [, "sources": [A, ...], "length": L, "piece": K, "method": "PUT", "reopen_after": R,
    "line": B, "lines": H]}
      N connections that hold a place, reconnecting whenever the server cuts one. Modes:
      "trickle" a PUT announcing L bytes (100 000 when not given), then K bytes (1) every S
      seconds, opened again as soon as it is answered (with "method", another method that
      takes a body, such as PROPFIND); "keepalive" a GET of "/hello.txt" every S seconds on the
      same connection; "idle" nothing at all; "kept" one "GET /" whose reply is read, then
      nothing (a connection kept alive, idle); "head" one byte of a request's head, then
      nothing; "stream" a request's head sent one line of "line" bytes (120 when not given,
      its line end included) every S seconds (0.1 when not given), ended after "lines" lines
      (95, the request line included) by the blank line (a GET of a path that is not there),
      its answer read whole, then the next head begun at once on the same connection, kept
      alive ("Connection: close" or an answer before the head is whole ends it); with "renew",
      the connection is closed once the head is answered and a new one opened at once, and
      with "silent", each connection first sends nothing for that many seconds (a whole head
      then comes at once when "interval" is 0). With
      "sources", the connections come from those addresses in turn (slot i from the i-th
      modulo their number); with "reopen_after", a cut one comes again only after R seconds;
      with "most", no more than that many connections are made in all. The state counts
      "connections", "cut", "held", "statuses" of the answers, "why" of the first 503,
      "gave_way" the 503s saying a held place was given to a newer connection (not a refusal),
      and "heads" streamed whole and answered.
  {"op": "bodies", "port": P, "bodies": [{"method": ..., "kind": ...}, ...], "seconds": T}
      the bodies one after another, each on a new connection, over and over. Kinds:
      "defaults" (a document type declaring thousands of default attributes, then as many
      elements), "entities" (an entity spelling a tag of many attributes with character
      references, used to fill a megabyte), "namespaces" (a megabyte under 250 levels of 31
      namespace declarations each).
  {"op": "downloads", "port": P, "count": N, "path": "/x", "rate": R, "seconds": T
   [, "fast": F, "fast_rate": Q]}
      N GETs of the path, each read at R bytes a second until its end (after F seconds read at
      Q bytes a second, when given: a surge that then slows to a trickle; "trickling" in the
      state once it has).
  {"op": "listings", "port": P, "count": N, "path": "/", "trickling": K, "interval": S, "seconds": T}
      N "PROPFIND path" of Depth 1 on connections of their own, each with a small receive
      buffer; K of them take one byte of their reply every S seconds, the others none at all.
      "held" counts those still open, "cut" those the server closed.
  {"op": "list", "port": P, "path": "/x/"}   (at once, beside any job)
      one Depth 1 PROPFIND of the path read whole and parsed as XML: its "status", the
      "hrefs" it lists (decoded) in order, and "error" when the reply was cut or is not XML.
  {"op": "storm", "port": P, "rate": R, "seconds": T[, "send": TEXT, "count": N, "outstanding": K,
   "burst": B, "release": true]}
      R new connections a second that send nothing (or TEXT: the start of a request never
      finished, or a whole one whose answer is never read) and are held open, each until the
      job ends, whatever the server does with it (an answer is left unread until then); at
      most N of them, when given (the storm is sized by its connections: a slow machine makes
      it longer, not larger), and no more than K at once that the server has neither answered
      nor closed (a slow server slows the storm rather than piling up its backlog); with "burst",
      B of them at once first. At its end the job reads what each got: "statuses" of the
      answers, "silent" those closed without one, "why" the first answer's body; with
      "release", each is read and closed as soon as the server has answered or closed it, so
      that the storm holds only what the server still holds.
  {"op": "person", "port": P, "put": "/x", "put_bytes": B, "put_rate": R, "download": "/y",
   "download_rate": D, "page_every": S, "seconds": T[, "uploads": U, "upload_bytes": V]}
      what a person does beside a crowd, all at once: a PUT of B bytes sent at R bytes a
      second (with "form": true, the file named so sent through the upload page's form:
      "form_completed" says whether the page said it was), a GET of the download path read at D bytes a second (with a small receive
      buffer, as a slow device), and a GET of "/" on a new connection every S seconds until
      both are over; with "uploads", also U PUTs of V bytes each at once at R bytes a second,
      as a desktop sends several files (to "/x-1" ... "/x-U"); with "form_put": "/z", also the
      file "z" sent through the upload page's form beside the PUT ("form_status",
      "form_completed"). Its state: "put_status",
      "put_seconds", "download_status", "download_bytes", "download_whole",
      "download_seconds", "pages" asked and "pages_served" (200), "page_statuses",
      "page_slowest" (seconds), "upload_statuses" and "uploads_seconds" (the last one's end),
      and "why", the body of the first refusal (503) any of these was told. With "slow_head":
      [L, G], the first page's head is sent in L pieces G seconds apart, as a phone on a poor
      link sends it.

  {"op": "uploads", "port": P, "put": "/x", "uploads": U, "upload_bytes": V, "put_rate": R}
      a desktop's U PUTs of V bytes each at once, each at R bytes a second (to "/x-1" ...
      "/x-U"); its state: "upload_statuses", "uploads_seconds", "uploads_sent" (bytes so far),
      and "why", the body of the first refusal (503) one of them was told.

"host" in any command names the server's address (default 127.0.0.1; an IPv6 address such as
::1 makes every connection IPv6, "source" and "sources" then IPv6 addresses as well).
  {"op": "state"}   what the job has seen so far, and whether it still runs
  {"op": "stop"}    ends the job (waits for it) and answers its final state
"""
import http.client
import json
import resource
import select
import selectors
import socket
import sys
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ElementTree

# How long the person waits on the server before giving up on a step of a transfer. A crowd
# slows every connection of the server it shares, the more so on a slow or busy machine (a
# sanitizer tree beside other work took 64 s to answer a PUT); giving up here is only a bound
# against a server that never answers, not a verdict on its speed.
PERSON_PATIENCE = 180

job = None
lock = threading.Lock()
state = {}


def note(key, amount=1):
    with lock:
        state[key] = state.get(key, 0) + amount


def note_status(status):
    with lock:
        statuses = state.setdefault("statuses", {})
        statuses[str(status)] = statuses.get(str(status), 0) + 1


def status_of(data):
    parts = data.split(b" ", 2)
    return int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else 0


source = None  # the address this peer's connections come from (None: the system's choice)
server_host = "127.0.0.1"  # the server's address


def new_socket(rcvbuf=None, bind=None):
    family = socket.AF_INET6 if ":" in server_host else socket.AF_INET
    s = socket.socket(family, socket.SOCK_STREAM)
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    if bind or source:
        s.bind((bind or source, 0))
    return s


def connect(port, bind=None):
    try:
        s = new_socket(bind=bind)
        s.settimeout(2)
        s.connect((server_host, port))
        s.setblocking(False)
        return s
    except OSError:
        return None


def send(s, data):
    """Sends a short request piece on a non-blocking socket; false when the server cut it."""
    try:
        return s.send(data) > 0
    except OSError:
        return False


class Slot:
    def __init__(self):
        self.sock = None
        self.due = 0
        self.pending = b""
        self.lines = 0  # of the head being streamed, its request line included
        self.ended = False  # the head streamed whole, its answer awaited
        self.begun = True  # "silent": the head has begun (after the silence)


def whole_reply(data):
    """The reply at the start of `data` once all of it is in (its body as long as it says):
    (status, head, body, what follows); None before."""
    head, sep, rest = data.partition(b"\r\n\r\n")
    if not sep:
        return None
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length" and value.strip().isdigit():
            length = int(value.strip())
    if len(rest) < length:
        return None
    return status_of(head), head, rest[:length], rest[length:]


def streamed_line(index, number, size):
    """Line `number` of a streamed head, `size` bytes with its line end: the request line (for a
    path of the slot's own that is not there), the Host, then made-up fields."""
    if number == 0:
        start, end = "GET /streamed-%d-" % index, " HTTP/1.1\r\n"
    elif number == 1:
        start, end = "Host: ", "\r\n"
    else:
        start, end = "X-Streamed-%d: " % number, "\r\n"
    return (start + "x" * max(1, size - len(start) - len(end)) + end).encode()


def crowd(cmd, stop):
    port, mode, interval = cmd["port"], cmd["mode"], cmd.get("interval", 0.1)
    sources = cmd.get("sources") or [None]
    reopen_after = cmd.get("reopen_after", 0)
    most = cmd.get("most", float("inf"))  # connections made in all, reopened ones included
    get = b"GET /hello.txt HTTP/1.1\r\nHost: x\r\n\r\n"
    page = b"GET / HTTP/1.1\r\nHost: x\r\n\r\n"
    put = ("%s /trickled.bin HTTP/1.1\r\nHost: x\r\nDepth: 0\r\nContent-Length: %d\r\n\r\n"
           % (cmd.get("method", "PUT"), cmd.get("length", 100000))).encode()
    piece = b"x" * cmd.get("piece", 1)
    line, lines = cmd.get("line", 120), cmd.get("lines", 95)
    renew, silence = cmd.get("renew", False), cmd.get("silent", 0)
    slots = [Slot() for _ in range(cmd["count"])]
    end = time.monotonic() + cmd["seconds"]

    def drop(slot, now):
        slot.sock.close()
        slot.sock = None
        slot.due = now + reopen_after

    while not stop.is_set() and time.monotonic() < end:
        now = time.monotonic()
        for i, slot in enumerate(slots):
            if slot.sock is None:
                if now < slot.due or state.get("connections", 0) >= most:
                    continue
                slot.sock = connect(port, sources[i % len(sources)])
                if slot.sock is None:
                    continue
                note("connections")
                slot.due = now + interval
                slot.pending, slot.lines, slot.ended = b"", 1, False
                slot.begun = not (mode == "stream" and silence > 0)
                if not slot.begun:
                    slot.due = now + silence
                    continue
                first = {"trickle": put, "keepalive": get, "idle": b"", "kept": page, "head": b"G",
                         "stream": streamed_line(i, 0, line)}[mode]
                if first and not send(slot.sock, first):
                    drop(slot, now)
            elif now >= slot.due and not slot.begun:
                # The silence is over: the head begins (whole at once when there is no pace).
                slot.begun, slot.due = True, now + interval
                data = streamed_line(i, 0, line)
                while interval == 0 and slot.lines < lines:
                    data += streamed_line(i, slot.lines, line)
                    slot.lines += 1
                if interval == 0:
                    data += b"\r\n"
                    slot.ended = True
                if not send(slot.sock, data):
                    note("cut")
                    drop(slot, now)
            elif now >= slot.due and mode not in ("idle", "kept", "head") and not slot.ended:
                # Kept to its pace on average, whatever this loop's own delays: a trickle just
                # above the server's slow floor stays above it.
                slot.due = max(slot.due + interval, now - 10 * interval)
                if mode == "stream":
                    slot.ended = slot.lines == lines
                    data = b"\r\n" if slot.ended else streamed_line(i, slot.lines, line)
                    slot.lines += 1
                else:
                    data = piece if mode == "trickle" else get
                if not send(slot.sock, data):
                    note("cut")
                    drop(slot, now)
        with lock:
            state["held"] = sum(1 for s in slots if s.sock is not None)
        live = [s.sock for s in slots if s.sock is not None]
        readable, _, _ = select.select(live, [], [], 0.05) if live else ([], [], [])
        for i, slot in enumerate(slots):
            if slot.sock is None or slot.sock not in readable:
                continue
            try:
                data = slot.sock.recv(65536)
            except OSError:
                data = b""
            if mode == "stream":
                stream_read(slot, i, data, line, interval, drop, renew)
                continue
            if data.startswith(b"HTTP/"):
                status = status_of(data)
                note_status(status)
                if status == 503:
                    body = data.partition(b"\r\n\r\n")[2].decode("utf-8", "replace")
                    with lock:
                        state.setdefault("why", body)
                    if "gave its place" in body:
                        note("gave_way")
                if mode == "trickle":
                    # Answered: opened again at once, as a client that tries until it gets in.
                    note("answered")
                    drop(slot, time.monotonic())
                    continue
            if not data:
                note("cut")
                drop(slot, time.monotonic())
    for slot in slots:
        if slot.sock is not None:
            slot.sock.close()


def stream_read(slot, index, data, line, interval, drop, renew=False):
    """What a streaming slot does with what it read (empty: the server closed it): the answer to
    its whole head, kept alive, begins the next head at once (with `renew`, on a new connection);
    any other answer (one before the head was whole: the server ending it) ends the connection,
    to come again after the pause."""
    slot.pending += data
    reply = whole_reply(slot.pending)
    if reply is None and data:
        return  # the rest of the answer is still to come
    if reply is None and slot.pending.startswith(b"HTTP/"):
        head, _, body = slot.pending.partition(b"\r\n\r\n")  # closed before its body was all in
        reply = (status_of(head), head, body, b"")
    now = time.monotonic()
    if reply is not None:
        status, head, body, slot.pending = reply
        note_status(status)
        if status == 503:
            with lock:
                state.setdefault("why", body.decode("utf-8", "replace"))
        if slot.ended:
            note("heads")
        if data and slot.ended and renew:
            note("renewed")
            slot.sock.close()
            slot.sock, slot.due = None, now
            return
        if data and slot.ended and b"connection: close" not in head.lower():
            slot.lines, slot.ended, slot.due = 1, False, now + interval
            if send(slot.sock, streamed_line(index, 0, line)):
                return
        elif data:
            note("answered")
            drop(slot, now)
            return
    note("cut")
    drop(slot, now)


def storm(cmd, stop):
    port, rate, first = cmd["port"], cmd["rate"], cmd.get("send", "").encode()
    count, outstanding = cmd.get("count"), cmd.get("outstanding")
    burst, release = cmd.get("burst", 0), cmd.get("release", False)
    held = []
    made = 0
    # The connections the server has neither answered nor closed yet: with "outstanding", no
    # more than that many at once, so that a server slower than the storm (a busy machine)
    # makes the storm slower, not the server's backlog longer.
    waiting = selectors.DefaultSelector()
    started = time.monotonic()
    end = started + cmd["seconds"]
    def read_out(s):
        try:
            data = s.recv(65536)
        except BlockingIOError:
            data = None  # still open, nothing said
        except OSError:
            data = b""
        if data and data.startswith(b"HTTP/"):
            note_status(status_of(data))
            with lock:
                state.setdefault("why", data.partition(b"\r\n\r\n")[2].decode("utf-8", "replace"))
        elif data is not None:
            note("silent")
        s.close()

    while not stop.is_set() and time.monotonic() < end and (count is None or made < count):
        for key, _ in waiting.select(0):
            waiting.unregister(key.fileobj)  # answered or closed: read at the end
            if release:
                held.remove(key.fileobj)
                read_out(key.fileobj)
        # Paced by the clock, not by a sleep per connection: a slow connect is made up for.
        due = started + max(0, made - burst) / rate
        blocked = outstanding and len(waiting.get_map()) >= outstanding
        if blocked or time.monotonic() < due:
            waiting.select(0.01 if blocked else max(0.0, min(due - time.monotonic(), 0.01)))
            continue
        s = connect(port)
        if s is None:
            note("failed")
            continue
        if first:
            send(s, first)
        held.append(s)
        made += 1
        waiting.register(s, selectors.EVENT_READ)
        note("connections")
        with lock:
            state["held"] = len(held)
    waiting.close()
    for s in held:
        read_out(s)


def hostile_body(kind, method):
    root = "D:propfind" if method == "PROPFIND" else "D:lockinfo"
    lock_parts = "<D:lockscope><D:exclusive/></D:lockscope><D:locktype><D:write/></D:locktype>"
    if kind == "defaults":
        declared = "".join(' b%d CDATA ""' % i for i in range(6000))
        inner = "<a/>" * 6000
        return ('<?xml version="1.0"?><!DOCTYPE %s [<!ATTLIST a%s>]><%s xmlns:D="DAV:">%s%s</%s>'
                % (root, declared, root, lock_parts, inner, root)).encode()
    if kind == "entities":
        tag = "&#60;a" + "".join(" b%d=''" % i for i in range(30)) + "/&#62;"
        head = '<?xml version="1.0"?><!DOCTYPE %s [<!ENTITY t "%s">]><%s xmlns:D="DAV:">%s' % (
            root, tag, root, lock_parts)
        tail = "</%s>" % root
        return (head + "&t;" * ((1000000 - len(head) - len(tail)) // 3) + tail).encode()
    if kind == "namespaces":
        opening = "".join("<D:x" + "".join(' xmlns:p%d="u"' % (level * 31 + k) for k in range(31)) + ">"
                          for level in range(250))
        closing = "</D:x>" * 250
        head = '<%s xmlns:D="DAV:">%s%s' % (root, lock_parts, opening)
        tail = closing + "</%s>" % root
        element = '<p0:a p0:b="" p1:c=""/>'
        return (head + element * ((1000000 - len(head) - len(tail)) // len(element)) + tail).encode()
    raise ValueError(kind)


def read_reply(s, seconds):
    """The status of the reply to what was sent (0 when none came in time)."""
    s.settimeout(seconds)
    try:
        return status_of(s.makefile("rb").readline())
    except OSError:
        return 0


def bodies(cmd, stop):
    requests = []
    for b in cmd["bodies"]:
        body = hostile_body(b["kind"], b["method"])
        head = "%s /f.txt HTTP/1.1\r\nHost: x\r\nDepth: 0\r\nContent-Length: %d\r\n\r\n" % (b["method"], len(body))
        requests.append(head.encode() + body)
    end = time.monotonic() + cmd["seconds"]
    while not stop.is_set() and time.monotonic() < end:
        for request in requests:
            started = time.monotonic()
            try:
                s = socket.create_connection((server_host, cmd["port"]), timeout=5)
                s.sendall(request)
                status = read_reply(s, 300)
                s.close()
            except OSError:
                status = 0
            took = time.monotonic() - started
            note_status(status)
            with lock:
                state["answered"] = state.get("answered", 0) + 1
                state["slowest"] = max(state.get("slowest", 0), took)


def downloads(cmd, stop):
    port, rate = cmd["port"], cmd["rate"]
    request = ("GET %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n" % cmd["path"]).encode()
    socks = {}
    for _ in range(cmd["count"]):
        s = new_socket(65536)
        s.connect((server_host, port))
        s.sendall(request)
        s.setblocking(False)
        socks[s] = {"data": b"", "length": None, "body": 0}
    with lock:
        state["started"] = len(socks)
    tick = 0.02
    began = time.monotonic()
    end = began + cmd["seconds"]
    while socks and not stop.is_set() and time.monotonic() < end:
        fast = time.monotonic() < began + cmd.get("fast", 0)
        pace = cmd["fast_rate"] if fast else rate
        if not fast:
            set_state("trickling", True)
        readable, _, _ = select.select(list(socks), [], [], tick)
        for s in readable:
            d = socks[s]
            try:
                piece = s.recv(max(1, int(pace * tick)))
            except OSError:
                piece = b""
            if not piece:
                note("cut")
                del socks[s]
                s.close()
                continue
            if d["length"] is None:
                d["data"] += piece
                if b"\r\n\r\n" in d["data"]:
                    head, _, rest = d["data"].partition(b"\r\n\r\n")
                    note_status(status_of(head))
                    d["length"] = 0
                    for line in head.split(b"\r\n"):
                        if line.lower().startswith(b"content-length:"):
                            d["length"] = int(line.split(b":")[1])
                    d["body"] = len(rest)
            else:
                d["body"] += len(piece)
            if d["length"] is not None and d["body"] >= d["length"]:
                note("whole")
                del socks[s]
                s.close()
        time.sleep(tick)
    for s in socks:
        s.close()


def listings(cmd, stop):
    request = ("PROPFIND %s HTTP/1.1\r\nHost: x\r\nDepth: 1\r\n\r\n" % cmd["path"]).encode()
    socks = []
    for i in range(cmd["count"]):
        s = new_socket(4096)
        s.connect((server_host, cmd["port"]))
        s.sendall(request)
        s.setblocking(False)
        socks.append((s, i < cmd.get("trickling", 0)))
        note("opened")
    with lock:
        state["held"] = len(socks)
    interval = cmd.get("interval", 1.0)
    end = time.monotonic() + cmd["seconds"]
    while socks and not stop.is_set() and time.monotonic() < end:
        for entry in list(socks):
            s, trickles = entry
            try:
                piece = s.recv(1) if trickles else s.recv(1, socket.MSG_PEEK)
            except BlockingIOError:
                continue
            except OSError:
                piece = b""
            if not piece:
                note("cut")
                socks.remove(entry)
                s.close()
        with lock:
            state["held"] = len(socks)
        stop.wait(interval)
    for s, _ in socks:
        s.close()


def set_state(key, value):
    with lock:
        state[key] = value


def wait_until(due):
    """Sleeps until the monotonic time `due`; at once when it has passed. (Asking the clock
    twice, to compare and then to sleep the rest, gave a negative sleep, and a ValueError that
    ended the thread, whenever the machine was busy enough between the two.)"""
    left = due - time.monotonic()
    if left > 0:
        time.sleep(left)


def noted_failure(target):
    """A worker that fails other than by the network says so in the state ("error"), rather than
    ending with its result unset and its socket dropped unread."""
    def run(*args):
        try:
            target(*args)
        except Exception as e:
            set_state("error", "%s: %s" % (type(e).__name__, e))
            raise
    return run


def told(reply):
    """Keeps the first refusal the person was told (a 503's body, which says why) as "why"."""
    if status_of(reply) == 503:
        with lock:
            state.setdefault("why", reply.partition(b"\r\n\r\n")[2].decode("utf-8", "replace"))


def read_answer(s, seconds):
    """The status of the reply to what was sent (0 when none came in time); a refusal (503, after
    which the server closes) is read to its end and kept (told)."""
    s.settimeout(seconds)
    try:
        reply = s.makefile("rb")
        line = reply.readline()
        if status_of(line) == 503:
            told(line + reply.read())
        return status_of(line)
    except OSError:
        return 0


def person_put(cmd, form=None):
    """A PUT sent at a steady pace, as over a LAN: its status, 0 when cut. With `form` (a path),
    that file sent through the upload page's form instead, into "form_status" and
    "form_completed"."""
    size, rate = cmd["put_bytes"], cmd["put_rate"]
    piece = max(1, rate // 50)
    body = (bytes(range(251)) * (size // 251 + 1))[:size]
    as_form = form is not None or cmd.get("form")
    target = form if form is not None else cmd["put"]
    prefix = "form" if form is not None else "put"
    s = None
    try:
        s = new_socket()
        s.settimeout(PERSON_PATIENCE)
        s.connect((server_host, cmd["port"]))
        if as_form:
            # Through the upload page's form, as a browser sends a file chosen there.
            head = ('--B0und\r\nContent-Disposition: form-data; name="file"; filename="%s"\r\n'
                    'Content-Type: application/zip\r\n\r\n' % target.lstrip("/")).encode()
            body = head + body + b"\r\n--B0und--\r\n"
            size = len(body)
            s.sendall(("POST / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: multipart/form-data; "
                       "boundary=B0und\r\nContent-Length: %d\r\n\r\n" % size).encode())
        else:
            s.sendall(("PUT %s HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % (cmd["put"], size)).encode())
        started, sent = time.monotonic(), 0
        while sent < size:
            due = started + sent / rate
            wait_until(due)
            n = min(piece, size - sent)
            s.sendall(body[sent:sent + n])
            sent += n
        if as_form:
            s.settimeout(PERSON_PATIENCE)
            reply = b""
            while True:
                piece = s.recv(65536)
                if not piece:
                    break
                reply += piece
            status = status_of(reply)
            told(reply)
            set_state("form_completed", b"Upload Completed." in reply)
        else:
            status = read_answer(s, PERSON_PATIENCE)
        s.close()
        set_state(prefix + "_seconds", time.monotonic() - started)
    except OSError as e:
        set_state(prefix + "_error", "%s: %s" % (type(e).__name__, e))
        status = 0
        # Cut while sending: an answer that came before the cut is still told.
        try:
            if s is not None:
                told(s.recv(65536, socket.MSG_DONTWAIT))
        except OSError:
            pass
    set_state(prefix + "_status", status)


def person_download(cmd):
    """A GET read at a slow device's pace: status, bytes, and whether all came."""
    rate, tick = cmd["download_rate"], 0.02
    s = new_socket(16384)
    s.settimeout(PERSON_PATIENCE)
    data, length, body = b"", None, 0
    try:
        s.connect((server_host, cmd["port"]))
        s.sendall(("GET %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n" % cmd["download"]).encode())
        started, got = time.monotonic(), 0
        while True:
            due = started + got / rate
            wait_until(due)
            piece = s.recv(max(1, int(rate * tick)))
            if not piece:
                break
            got += len(piece)
            if length is None or status_of(data) == 503:
                data += piece
                if b"\r\n\r\n" in data:
                    head, _, rest = data.partition(b"\r\n\r\n")
                    set_state("download_status", status_of(head))
                    length = 0
                    for line in head.split(b"\r\n"):
                        if line.lower().startswith(b"content-length:"):
                            length = int(line.split(b":")[1])
                    body = len(rest)
            else:
                body += len(piece)
            set_state("download_bytes", body)
            if length is not None and body >= length:
                break
        set_state("download_seconds", time.monotonic() - started)
    except OSError as e:
        set_state("download_error", "%s: %s" % (type(e).__name__, e))
    s.close()
    told(data)
    set_state("download_whole", length is not None and body >= length)


def person_upload(cmd, index):
    """One of a desktop's uploads sent at once: a PUT of its own, paced as over a LAN."""
    path = "%s-%d" % (cmd["put"], index)
    size, rate = cmd["upload_bytes"], cmd["put_rate"]
    piece = max(1, rate // 50)
    body = (bytes(range(7, 251)) * (size // 244 + 1))[:size]
    status = 0
    try:
        s = new_socket()
        s.settimeout(PERSON_PATIENCE)
        s.connect((server_host, cmd["port"]))
        s.sendall(("PUT %s HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % (path, size)).encode())
        started, sent = time.monotonic(), 0
        while sent < size:
            due = started + sent / rate
            wait_until(due)
            n = min(piece, size - sent)
            s.sendall(body[sent:sent + n])
            sent += n
            note("uploads_sent", n)
        status = read_answer(s, PERSON_PATIENCE)
        s.close()
    except OSError as e:
        set_state("upload_error", "%s: %s" % (type(e).__name__, e))
    with lock:
        state.setdefault("upload_statuses", {})[path] = status
        state["uploads_seconds"] = time.monotonic() - state.get("person_started", time.monotonic())


def person(cmd, stop):
    set_state("person_started", time.monotonic())
    def worker(target, *args):
        return threading.Thread(target=noted_failure(target), args=args, daemon=True)
    workers = [worker(person_put, cmd), worker(person_download, cmd)]
    if cmd.get("form_put"):
        workers.append(worker(person_put, cmd, cmd["form_put"]))
    workers += [worker(person_upload, cmd, i + 1) for i in range(cmd.get("uploads", 0))]
    for w in workers:
        w.start()
    end = time.monotonic() + cmd["seconds"]
    statuses = []
    slow_head = cmd.get("slow_head")
    while not stop.is_set() and time.monotonic() < end:
        asked = time.monotonic()
        try:
            s = new_socket()
            s.settimeout(30)
            s.connect((server_host, cmd["port"]))
            head = b"GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
            if slow_head and not statuses:
                pieces, gap = slow_head
                size = len(head) // pieces + 1
                for k in range(pieces):
                    if k:
                        time.sleep(gap)
                    s.sendall(head[k * size:(k + 1) * size])
            else:
                s.sendall(head)
            status = read_answer(s, 30)
            s.close()
        except OSError:
            status = 0
        statuses.append(status)
        with lock:
            state["page_slowest"] = max(state.get("page_slowest", 0), time.monotonic() - asked)
            state["pages"] = len(statuses)
            state["pages_served"] = statuses.count(200)
            state["page_statuses"] = statuses[:]
        if not any(w.is_alive() for w in workers):
            break
        stop.wait(cmd["page_every"])
    for w in workers:
        w.join(max(0.0, end - time.monotonic()))


def uploads(cmd, stop):
    """A desktop's uploads at once, on their own (beside a crowd that comes after them)."""
    set_state("person_started", time.monotonic())
    workers = [threading.Thread(target=noted_failure(person_upload), args=(cmd, i + 1), daemon=True)
               for i in range(cmd["uploads"])]
    for w in workers:
        w.start()
    for w in workers:
        w.join()


def list_whole(cmd):
    connection = http.client.HTTPConnection(server_host, cmd["port"], timeout=300)
    try:
        connection.request("PROPFIND", cmd["path"], headers={"Depth": "1"})
        reply = connection.getresponse()
        body = reply.read()
        answer = {"status": reply.status, "bytes": len(body)}
        if reply.status == 207:
            tree = ElementTree.fromstring(body)
            answer["hrefs"] = [urllib.parse.unquote(h.text) for h in tree.iter("{DAV:}href")]
        return answer
    except (OSError, http.client.HTTPException, ElementTree.ParseError) as e:
        return {"status": 0, "error": "%s: %s" % (type(e).__name__, e)}
    finally:
        connection.close()


def start(target, cmd):
    global job, state
    stop = threading.Event()
    with lock:
        state = {"statuses": {}}
    # A job that fails says so in its state, rather than only ending early.
    thread = threading.Thread(target=noted_failure(target), args=(cmd, stop), daemon=True)
    thread.start()
    job = (thread, stop)
    return {"started": True}


def current():
    with lock:
        snapshot = json.loads(json.dumps(state))
    snapshot["running"] = bool(job and job[0].is_alive())
    return snapshot


def handle(cmd):
    global job
    global source
    global server_host
    op = cmd["op"]
    server_host = cmd.get("host", server_host)
    if op in ("crowd", "bodies", "downloads", "listings", "storm", "person", "uploads"):
        if job and job[0].is_alive():
            return {"error": "a job is running"}
        source = cmd.get("source")
        return start({"crowd": crowd, "bodies": bodies, "downloads": downloads, "listings": listings,
                      "storm": storm, "person": person, "uploads": uploads}[op], cmd)
    if op == "list":
        return list_whole(cmd)
    if op == "state":
        return current()
    if op == "stop":
        if job:
            job[1].set()
            job[0].join(60)
        answer = current()
        job = None
        return answer
    return {"error": "unknown op " + op}


# A storm holds hundreds of sockets at once.
_, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
print(json.dumps({"port": 1, "ready": True}), flush=True)
for raw in sys.stdin:
    if raw.strip():
        print(json.dumps(handle(json.loads(raw))), flush=True)
