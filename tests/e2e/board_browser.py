#!/usr/bin/env python3
"""Keeps the live board open in headless Chromium and reads what it shows,
for BoardEndToEndTest.

Usage: board_browser.py

Commands, one a line on standard input; each answer ends with a line "end":

  open URL WIDTH HEIGHT   loads the page at that viewport (mobile below 600)
  read                    what the page shows now, as lines:
                            link TEXT        the connection's state
                            none TEXT        the "no timing" text, if shown
                            timing ID|KIND|NOTE|INFO
                            event ID|LABEL|STATE|FIGURE|NAME
                            lap MARK|TEXT    each lap listed, newest first
                            width SCROLL VIEWPORT
                            images N         img elements in the document
                            fontpx N         the first figure's font size
  hash TEXT               sets location.hash
  problems                console errors and exceptions since the page loaded
  quit

Chromium is found and started as browser_report.py does; where it cannot
start, it prints "SKIP: reason" and exits 77.
"""

import json
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_report import Browser, find_chromium, skip  # noqa: E402

READ = r"""JSON.stringify({
  link: document.getElementById('link').textContent,
  none: (document.querySelector('.none') || {}).textContent || '',
  timings: [...document.querySelectorAll('.timing')].map(t => ({
    id: t.dataset.id, kind: t.dataset.kind, note: (t.querySelector('.program') || {}).textContent || '',
    info: (t.querySelector('.info') || {}).textContent || '',
    events: [...t.querySelectorAll('.event')].map(e => ({
      label: e.querySelector('.label').textContent,
      state: e.querySelector('.state').className.replace('state ', ''),
      figure: (e.querySelector('.figure') || {}).textContent || '',
      name: (e.querySelector('.name') || {}).textContent || ''}))})),
  width: [document.documentElement.scrollWidth, window.innerWidth],
  laps: [...document.querySelectorAll('.laps li')].map(l => l.className + '|' + l.textContent),
  images: document.querySelectorAll('img').length,
  fontpx: (() => { const f = document.querySelector('.figure');
                   return f ? parseFloat(getComputedStyle(f).fontSize) : 0; })()})"""


def clean(text):
    return text.replace("\n", " ").replace("|", "/")


def main():
    binary = find_chromium()
    if binary is None:
        skip("no Chromium (install chromium, or name it in HX16_CHROMIUM)")
    profile = tempfile.mkdtemp(prefix="hx16-board-")
    browser = None
    session = None
    try:
        browser = Browser(binary, profile, loopback=True)
        try:
            browser.call("Browser.getVersion", timeout=30)
        except (EOFError, TimeoutError, OSError) as error:
            skip("Chromium did not start (%s)" % error)
        print("ready", flush=True)
        for line in sys.stdin:
            words = line.split()
            if not words:
                continue
            command = words[0]
            if command == "quit":
                break
            if command == "open":
                url, width, height = words[1], int(words[2]), int(words[3])
                target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
                session = browser.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
                for domain in ("Page", "Runtime", "Log"):
                    browser.call(domain + ".enable", session=session)
                browser.call("Emulation.setDeviceMetricsOverride",
                             {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 600},
                             session)
                browser.events.clear()
                browser.call("Page.navigate", {"url": url}, session)
                browser.wait_event("Page.loadEventFired", session)
            elif command == "read":
                result = browser.call("Runtime.evaluate", {"expression": READ, "returnByValue": True}, session)
                if "exceptionDetails" in result:
                    print("error " + clean(result["result"].get("description", "")))
                    print("end", flush=True)
                    continue
                shown = json.loads(result["result"]["value"])
                print("link " + clean(shown["link"]))
                if shown["none"]:
                    print("none " + clean(shown["none"]))
                for t in shown["timings"]:
                    print("timing %s|%s|%s|%s" % (clean(t["id"]), clean(t["kind"]), clean(t["note"]), clean(t["info"])))
                    for e in t["events"]:
                        print("event %s|%s|%s|%s|%s" % (clean(t["id"]), clean(e["label"]), clean(e["state"]),
                                                        clean(e["figure"]), clean(e["name"])))
                for lap in shown["laps"]:
                    print("lap " + lap.replace("\n", " "))
                print("width %d %d" % tuple(shown["width"]))
                print("images %d" % shown["images"])
                print("fontpx %d" % shown["fontpx"])
            elif command == "hash":
                text = line.split(None, 1)[1].strip() if len(words) > 1 else ""
                browser.call("Runtime.evaluate", {"expression": "location.hash = %s" % json.dumps(text)}, session)
            elif command == "problems":
                for message in browser.events:
                    if message.get("sessionId") != session:
                        continue
                    method, params = message.get("method"), message.get("params", {})
                    if method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
                        print("error console")
                    elif method == "Runtime.exceptionThrown":
                        print("error exception " + clean(params.get("exceptionDetails", {}).get("text", "")))
            print("end", flush=True)
    finally:
        if browser is not None:
            browser.close()
        shutil.rmtree(profile, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
