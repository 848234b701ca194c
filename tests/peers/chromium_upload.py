#!/usr/bin/env python3
"""A person at a computer's browser: headless Chromium opens the upload page, picks a file in
the page's file input, presses Submit and reads the page that comes back.

Driven over Chromium's DevTools debugging pipe (--remote-debugging-pipe: commands go in on file
descriptor 3 and answers come out on 4, each a JSON text ended by a NUL byte), with nothing but
the standard library.

usage: chromium_upload.py URL FILE SHOTS_DIR
Prints one JSON line: {"before": text of the page, "after": text after Submit} or {"error": why}.
Screenshots of both pages go to SHOTS_DIR (page.png, result.png). Exit code 0 on success.
"""
import base64
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

TIMEOUT = 30.0


class DevTools:
    def __init__(self, profile_dir):
        binary = shutil.which("chromium") or shutil.which("chromium-browser")
        if not binary:
            raise RuntimeError("chromium is not installed (scripts/install-deps)")
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        # The pipe ends must sit at 3 and 4 in the browser; copied out of the way first, as
        # either may itself be 3 or 4.
        def child_fds():
            reading, writing = os.dup(to_browser_r), os.dup(from_browser_w)
            os.dup2(reading, 3)
            os.dup2(writing, 4)

        self.proc = subprocess.Popen(
            [binary, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--disable-extensions", "--disable-background-networking", "--disable-sync",
             "--no-proxy-server", "--disable-dev-shm-usage", "--disable-component-update",
             "--user-data-dir=" + profile_dir, "--remote-debugging-pipe", "--window-size=900,700",
             "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(profile_dir, "chromium.log"), "wb"),
            preexec_fn=child_fds, pass_fds=(3, 4))
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0

    def close(self):
        try:
            self.send("Browser.close")
        except Exception:
            pass
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

    def _read_message(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError("the browser did not answer in time")
            ready, _, _ = select.select([self.from_browser], [], [], left)
            if not ready:
                continue
            chunk = os.read(self.from_browser, 65536)
            if not chunk:
                raise RuntimeError("the browser closed its pipe")
            self.buffer += chunk
        message, _, self.buffer = self.buffer.partition(b"\0")
        return json.loads(message)

    def send(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + TIMEOUT
        while True:
            answer = self._read_message(deadline)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(method + ": " + json.dumps(answer["error"]))
                return answer.get("result", {})
            # Events and late answers are not needed: the page is polled instead.


def evaluate(tools, session, expression):
    result = tools.send("Runtime.evaluate", {"expression": expression, "returnByValue": True}, session)
    return result["result"].get("value")


def wait_until(tools, session, expression, what):
    """Polls the page until `expression` is true: load events alone may belong to the blank
    page the tab opened with."""
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        try:
            if evaluate(tools, session, expression):
                return
        except RuntimeError:
            pass  # the document is being replaced
        time.sleep(0.05)
    raise RuntimeError("timed out waiting for " + what)


def page_text(tools, session):
    result = tools.send("Runtime.evaluate", {"expression": "document.body.innerText", "returnByValue": True}, session)
    return result["result"].get("value", "")


def screenshot(tools, session, path):
    shot = tools.send("Page.captureScreenshot", {"format": "png"}, session)
    with open(path, "wb") as f:
        f.write(base64.b64decode(shot["data"]))


def main():
    url, upload, shots = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    os.makedirs(shots, exist_ok=True)
    profile = tempfile.mkdtemp(prefix="zr-chromium-")
    tools = None
    try:
        tools = DevTools(profile)
        target = tools.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = tools.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        tools.send("Page.navigate", {"url": url}, session)
        wait_until(tools, session, "document.readyState === 'complete' && location.href === %s" % json.dumps(url),
                   "the upload page")
        before = page_text(tools, session)
        screenshot(tools, session, os.path.join(shots, "page.png"))

        document = tools.send("DOM.getDocument", {}, session)["root"]["nodeId"]
        field = tools.send("DOM.querySelector", {"nodeId": document, "selector": "input[type=file]"}, session)
        if not field.get("nodeId"):
            raise RuntimeError("the page has no file input")
        tools.send("DOM.setFileInputFiles", {"files": [upload], "nodeId": field["nodeId"]}, session)
        # The page that comes back is a new document: the mark set on this one is gone then.
        evaluate(tools, session, "window.zrBeforeSubmit = true; document.getElementById('button').click(); 0")
        wait_until(tools, session, "window.zrBeforeSubmit === undefined && document.readyState === 'complete'",
                   "the page after Submit")
        after = page_text(tools, session)
        screenshot(tools, session, os.path.join(shots, "result.png"))
        print(json.dumps({"before": before, "after": after}), flush=True)
        return 0
    except Exception as e:  # the test reads why
        print(json.dumps({"error": str(e)}), flush=True)
        return 1
    finally:
        if tools:
            tools.close()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
