#!/usr/bin/env python3
"""Loads HTML pages in headless Chromium with the network off and reports
what a browser makes of them, for BrowserReportTest.

Usage: browser_report.py OUT_DIR PAGE.html...

Chromium is driven through its DevTools protocol on a pipe
(--remote-debugging-pipe: commands on fd 3, answers on fd 4, each a JSON
text ended by a NUL), so nothing but Python's standard library is needed.
For each page, at a 1280 x 900 viewport, it prints lines:

  page NAME
  error TEXT            one line per console error, exception or failed load
  request URL           one line per request that is not the page itself
  width SCROLL VIEWPORT the document's scroll width and the viewport's width
  png PATH              a screenshot of the whole page
  pdf PAPER PATH        the page printed on A4 and on Letter

Chromium is HX16_CHROMIUM or the first of chromium, chromium-browser,
google-chrome on PATH. Where none is found or it cannot start, it prints
"SKIP: reason" and exits 77.
"""

import base64
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
VIEWPORT = (1280, 900)
PAPERS = {"a4": (8.27, 11.69), "letter": (8.5, 11.0)}


def skip(reason):
    print("SKIP: " + reason, flush=True)
    sys.exit(SKIP)


def find_chromium():
    named = os.environ.get("HX16_CHROMIUM")
    if named:
        return named if shutil.which(named) else None
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


class Browser:
    def __init__(self, binary, profile, loopback=False):
        """loopback: pages of this computer's own servers may load;
        otherwise no name resolves and every request goes nowhere."""
        to_chrome_r, to_chrome_w = os.pipe()
        from_chrome_r, from_chrome_w = os.pipe()
        network = ["--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"] if loopback else [
            "--host-resolver-rules=MAP * ~NOTFOUND", "--proxy-server=127.0.0.1:9"]
        args = [binary, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-extensions", "--disable-default-apps", "--mute-audio", "--hide-scrollbars",
                *network, "--user-data-dir=" + profile, "--remote-debugging-pipe", "about:blank"]
        # The sandbox cannot run as root; only then is it turned off.
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")

        def fds():
            # Through copies, so that a pipe already on 3 or 4 is not lost
            # and both end up inheritable.
            read_end, write_end = os.dup(to_chrome_r), os.dup(from_chrome_w)
            os.dup2(read_end, 3)
            os.dup2(write_end, 4)

        self.process = subprocess.Popen(args, preexec_fn=fds,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(profile, "chromium.log"), "wb"),
                                        close_fds=False)
        os.close(to_chrome_r)
        os.close(from_chrome_w)
        self.out = to_chrome_w
        self.inp = from_chrome_r
        self.buffer = b""
        self.next_id = 0
        self.events = []

    def send(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.out, json.dumps(message).encode() + b"\0")
        return self.next_id

    def read(self, deadline):
        while b"\0" not in self.buffer:
            if time.monotonic() > deadline:
                raise TimeoutError("no answer from Chromium")
            chunk = os.read(self.inp, 1 << 20)
            if not chunk:
                raise EOFError("Chromium closed its pipe")
            self.buffer += chunk
        text, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(text)

    def call(self, method, params=None, session=None, timeout=20):
        wanted = self.send(method, params, session)
        deadline = time.monotonic() + timeout
        while True:
            message = self.read(deadline)
            if message.get("id") == wanted:
                if "error" in message:
                    raise RuntimeError(method + ": " + json.dumps(message["error"]))
                return message.get("result", {})
            self.events.append(message)

    def wait_event(self, method, session, timeout=20):
        deadline = time.monotonic() + timeout
        for i, message in enumerate(self.events):
            if message.get("method") == method and message.get("sessionId") == session:
                del self.events[i]
                return message
        while True:
            message = self.read(deadline)
            if message.get("method") == method and message.get("sessionId") == session:
                return message
            self.events.append(message)

    def close(self):
        try:
            self.send("Browser.close")
        except OSError:
            pass
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def problems(events, session, page_url):
    """The console errors, exceptions, failed loads and outside requests."""
    lines = []
    for message in events:
        if message.get("sessionId") != session:
            continue
        method, params = message.get("method"), message.get("params", {})
        if method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
            text = " ".join(str(a.get("value", a.get("description", ""))) for a in params.get("args", []))
            lines.append("error console: " + text)
        elif method == "Runtime.exceptionThrown":
            lines.append("error exception: " + params.get("exceptionDetails", {}).get("text", ""))
        elif method == "Log.entryAdded" and params.get("entry", {}).get("level") == "error":
            lines.append("error log: " + params["entry"].get("text", ""))
        elif method == "Network.loadingFailed":
            lines.append("error load: " + params.get("errorText", ""))
        elif method == "Network.requestWillBeSent":
            url = params.get("request", {}).get("url", "")
            if url != page_url:
                lines.append("request " + url)
    return lines


def render(browser, page, out_dir):
    name = os.path.splitext(os.path.basename(page))[0]
    url = "file://" + os.path.abspath(page)
    target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
    session = browser.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
    for domain in ("Page", "Runtime", "Log", "Network"):
        browser.call(domain + ".enable", session=session)
    browser.call("Network.emulateNetworkConditions",
                 {"offline": True, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1}, session)
    browser.call("Emulation.setDeviceMetricsOverride",
                 {"width": VIEWPORT[0], "height": VIEWPORT[1], "deviceScaleFactor": 1, "mobile": False}, session)
    browser.events.clear()
    browser.call("Page.navigate", {"url": url}, session)
    browser.wait_event("Page.loadEventFired", session)
    measured = browser.call("Runtime.evaluate", {
        "expression": "[document.documentElement.scrollWidth, window.innerWidth, document.body.scrollHeight]",
        "returnByValue": True}, session)["result"]["value"]
    print("page " + name)
    print("width %d %d" % (measured[0], measured[1]))
    # The whole page in one picture, at the viewport's width.
    shot = browser.call("Page.captureScreenshot", {
        "format": "png", "captureBeyondViewport": True,
        "clip": {"x": 0, "y": 0, "width": VIEWPORT[0], "height": max(measured[2], VIEWPORT[1]), "scale": 1}},
        session)
    png = os.path.join(out_dir, name + ".png")
    with open(png, "wb") as f:
        f.write(base64.b64decode(shot["data"]))
    print("png " + png)
    for paper, (width, height) in PAPERS.items():
        printed = browser.call("Page.printToPDF", {
            "paperWidth": width, "paperHeight": height, "printBackground": True,
            "displayHeaderFooter": False}, session, timeout=30)
        pdf = os.path.join(out_dir, name + "-" + paper + ".pdf")
        with open(pdf, "wb") as f:
            f.write(base64.b64decode(printed["data"]))
        print("pdf %s %s" % (paper, pdf))
    for line in problems(browser.events, session, url):
        print(line.replace("\n", " "))
    browser.events.clear()
    browser.call("Target.closeTarget", {"targetId": target})


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    out_dir, pages = sys.argv[1], sys.argv[2:]
    binary = find_chromium()
    if binary is None:
        skip("no Chromium (install chromium, or name it in HX16_CHROMIUM)")
    signal.alarm(120)  # a browser that hangs ends the check
    profile = tempfile.mkdtemp(prefix="hx16-chromium-")
    browser = None
    try:
        browser = Browser(binary, profile)
        try:
            version = browser.call("Browser.getVersion", timeout=30)
        except (EOFError, TimeoutError, OSError) as error:
            log = open(os.path.join(profile, "chromium.log"), "rb").read().decode(errors="replace")
            skip("Chromium did not start (%s): %s" % (error, log.strip().splitlines()[-1:] or ""))
        print("browser " + version.get("product", "?"), flush=True)
        for page in pages:
            render(browser, page, out_dir)
            sys.stdout.flush()
    finally:
        if browser is not None:
            browser.close()
        shutil.rmtree(profile, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
