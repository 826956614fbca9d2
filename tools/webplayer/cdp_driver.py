#!/usr/bin/python3
"""Drives Debian's Chromium over the DevTools protocol, in real time.

Starts `chromium --headless=new` with a profile of its own and the DevTools port of the
system's choosing (read from DevToolsActivePort), attaches to its page, and offers what
the web player's tests need: open a URL, collect console messages, read document.title,
evaluate expressions, wait for conditions with deadlines and take screenshots.

No virtual time: the page's WebSocket traffic and Ruffle's timers run as they would for
a player. Every wait has a deadline and fails with the newest console lines.

As a module:
    with Chromium() as browser:
        browser.navigate(url)
        browser.wait_console(r"^\\[movie\\] ready$", timeout=60)
        browser.screenshot("shot.png")

As a command (steps run in the order given; see --help):
    cdp_driver.py URL --wait-console '^\\[movie\\] ready$' --eval document.title \\
        --screenshot out.png --console-log console.txt
"""

import argparse
import base64
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import websocket  # Debian's python3-websocket (websocket-client)

DEFAULT_CHROMIUM = os.environ.get("LAUNCHER_CHROMIUM", "chromium")


class DriverError(Exception):
    pass


class Chromium:
    """One headless Chromium and the DevTools session of its first page. Driven by one
    thread; events are read while a call or a wait pumps the connection."""

    def __init__(self, chromium=DEFAULT_CHROMIUM, size=(800, 600), extra_args=(),
                 start_timeout=60, stderr_path=None, profile=None):
        self.chromium = chromium
        # A profile given is kept (a second start finds its cache and storage); without
        # one, a fresh one is made and removed at the close.
        self.kept_profile = profile
        self.size = size
        self.extra_args = list(extra_args)
        self.start_timeout = start_timeout
        self.stderr_path = stderr_path
        self.process = None
        self.profile = None
        self.ws = None
        self.session = None
        self.next_id = 1
        self.started_at = None
        # Each: {"type", "text", "at" (seconds since start)}.
        self.console = []
        self.exceptions = []
        self.on_console = None  # called with each console entry as it arrives

    # -- lifetime ---------------------------------------------------------------------
    def start(self):
        if self.kept_profile:
            os.makedirs(self.kept_profile, exist_ok=True)
            self.profile = self.kept_profile
            # A port file left by an earlier run must not be read as this one's.
            try:
                os.unlink(os.path.join(self.profile, "DevToolsActivePort"))
            except FileNotFoundError:
                pass
        else:
            self.profile = tempfile.mkdtemp(prefix="cdp-profile-")
        args = [
            self.chromium, "--headless=new", "--no-sandbox", "--remote-debugging-port=0",
            "--user-data-dir=" + self.profile, "--no-first-run", "--no-default-browser-check",
            "--window-size=%d,%d" % self.size, "--mute-audio",
            "--autoplay-policy=no-user-gesture-required", "--disable-background-networking",
            "--disable-component-update", "--disable-sync",
        ] + self.extra_args + ["about:blank"]
        err = open(self.stderr_path or os.devnull, "ab")
        self.started_at = time.monotonic()
        try:
            self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL,
                                            stdout=err, stderr=err)
        finally:
            err.close()
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + self.start_timeout
        lines = []
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise DriverError("chromium ended at start (exit %s)" % self.process.returncode)
            try:
                with open(port_file) as f:
                    lines = f.read().split("\n")
                if len(lines) >= 2 and lines[0].isdigit() and lines[1].startswith("/"):
                    break
            except FileNotFoundError:
                pass
            time.sleep(0.05)
        else:
            raise DriverError("no DevToolsActivePort within %ss" % self.start_timeout)
        url = "ws://127.0.0.1:%s%s" % (lines[0], lines[1])
        # Chromium refuses DevTools connections that carry an Origin it was not told of.
        self.ws = websocket.create_connection(url, timeout=self.start_timeout,
                                              suppress_origin=True)
        page = self._first_page()
        attached = self.call("Target.attachToTarget", {"targetId": page, "flatten": True},
                             session=False)
        self.session = attached["sessionId"]
        for domain in ("Runtime.enable", "Page.enable", "Log.enable"):
            self.call(domain)
        # The window size includes room the headless window keeps for itself: the page's
        # own viewport is set exactly, so screenshots are the size asked for.
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": self.size[0], "height": self.size[1], "deviceScaleFactor": 1,
                   "mobile": False})
        return self

    def _first_page(self):
        deadline = time.monotonic() + self.start_timeout
        while time.monotonic() < deadline:
            targets = self.call("Target.getTargets", session=False)["targetInfos"]
            pages = [t["targetId"] for t in targets if t["type"] == "page"]
            if pages:
                return pages[0]
            self._pump(0.1)
        raise DriverError("chromium shows no page")

    def close(self):
        if self.ws is not None:
            try:
                self.call("Browser.close", session=False, timeout=10)
            except Exception:  # already gone: the process wait below settles it
                pass
            self.ws.close()
            self.ws = None
        if self.process is not None:
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            self.process = None
        if self.profile and not self.kept_profile:
            shutil.rmtree(self.profile, ignore_errors=True)
        self.profile = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()

    def elapsed(self):
        return time.monotonic() - self.started_at

    # -- protocol ---------------------------------------------------------------------
    def call(self, method, params=None, session=True, timeout=60):
        message = {"id": self.next_id, "method": method, "params": params or {}}
        self.next_id += 1
        if session:
            message["sessionId"] = self.session
        self.ws.send(json.dumps(message))
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise DriverError("%s: no answer within %ss" % (method, timeout))
            for reply in self._pump(left, until_id=message["id"]):
                if "error" in reply:
                    raise DriverError("%s: %s" % (method, reply["error"].get("message")))
                return reply.get("result", {})

    def _pump(self, timeout, until_id=None):
        """Reads messages for up to timeout seconds, keeping events; returns [reply] as
        soon as the reply with until_id arrives, else []."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return []
            self.ws.settimeout(left)
            try:
                raw = self.ws.recv()
            except websocket.WebSocketTimeoutException:
                return []
            message = json.loads(raw)
            if "id" in message:
                if message["id"] == until_id:
                    return [message]
                continue
            self._event(message)
            if until_id is None:
                # Let waits look at each event as it comes.
                return []

    def _event(self, message):
        method = message.get("method")
        params = message.get("params", {})
        if method == "Runtime.consoleAPICalled":
            text = " ".join(_arg_text(a) for a in params.get("args", []))
            self._add_console(params.get("type", "log"), text)
        elif method == "Runtime.exceptionThrown":
            details = params.get("exceptionDetails", {})
            text = details.get("exception", {}).get("description") or details.get("text", "")
            self.exceptions.append(text)
            self._add_console("exception", text)
        elif method == "Log.entryAdded":
            entry = params.get("entry", {})
            self._add_console("browser-" + entry.get("level", "info"),
                              "%s %s" % (entry.get("text", ""), entry.get("url", "")))

    def _add_console(self, kind, text):
        entry = {"type": kind, "text": text, "at": self.elapsed()}
        self.console.append(entry)
        if self.on_console:
            self.on_console(entry)

    # -- page -------------------------------------------------------------------------
    def navigate(self, url):
        result = self.call("Page.navigate", {"url": url})
        if result.get("errorText"):
            raise DriverError("navigate %s: %s" % (url, result["errorText"]))

    def evaluate(self, expression, await_promise=False):
        result = self.call("Runtime.evaluate", {"expression": expression,
                                                "returnByValue": True,
                                                "awaitPromise": await_promise})
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            raise DriverError("evaluate %s: %s" % (
                expression, details.get("exception", {}).get("description", details.get("text"))))
        return result.get("result", {}).get("value")

    def title(self):
        return self.evaluate("document.title")

    def type_key(self, text):
        """Types one character as the keyboard would, to whatever has the page's focus:
        no click, no focus given by the driver."""
        char = text[:1]
        code = ord(char.upper()) if char.isalnum() else ord(char)
        base = {"key": char, "windowsVirtualKeyCode": code, "nativeVirtualKeyCode": code}
        if char.isalpha():
            base["code"] = "Key" + char.upper()
        elif char.isdigit():
            base["code"] = "Digit" + char
        self.call("Input.dispatchKeyEvent", dict(base, type="keyDown", text=char))
        self.call("Input.dispatchKeyEvent", dict(base, type="keyUp"))

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))
        return path

    # -- waits ------------------------------------------------------------------------
    def wait_for(self, check, timeout, what, poll=0.2):
        """Calls check() until it returns a true value, reading events meanwhile."""
        deadline = time.monotonic() + timeout
        while True:
            value = check()
            if value:
                return value
            left = deadline - time.monotonic()
            if left <= 0:
                raise DriverError("timed out after %ss waiting for %s; newest console:\n%s" % (
                    timeout, what, self.console_tail()))
            self._pump(min(poll, left))

    def wait_console(self, pattern, timeout=60, start=0):
        """The first console entry from index start whose text matches pattern."""
        regex = re.compile(pattern)

        def check():
            for entry in self.console[start:]:
                if regex.search(entry["text"]):
                    return entry
            return None
        return self.wait_for(check, timeout, "console %r" % pattern)

    def wait_eval(self, expression, timeout=60):
        return self.wait_for(lambda: self.evaluate(expression), timeout, repr(expression))

    def console_tail(self, n=30):
        return "\n".join("  %7.3f %s %s" % (e["at"], e["type"], e["text"])
                         for e in self.console[-n:])


def _arg_text(arg):
    if "value" in arg:
        value = arg["value"]
        return value if isinstance(value, str) else json.dumps(value)
    return arg.get("unserializableValue") or arg.get("description") or arg.get("type", "")


class _Step(argparse.Action):
    def __call__(self, parser, namespace, values, option_string=None):
        steps = getattr(namespace, "steps", None) or []
        steps.append((self.dest, values))
        namespace.steps = steps


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="Open a URL in headless Chromium and run steps in the order given.")
    parser.add_argument("url")
    parser.add_argument("--chromium", default=DEFAULT_CHROMIUM)
    parser.add_argument("--size", default="800x600", help="window size WxH")
    parser.add_argument("--timeout", type=float, default=60, help="deadline of each wait (s)")
    parser.add_argument("--console-log", help="write every console line to this file")
    parser.add_argument("--chromium-log", help="Chromium's own stderr to this file")
    parser.add_argument("--arg", action="append", default=[], help="extra Chromium argument")
    parser.add_argument("--profile", help="Chromium's profile folder, kept after the run")
    for name, helptext in (("wait-console", "wait for a console line matching REGEX"),
                           ("wait-eval", "wait until EXPR is true in the page"),
                           ("wait-title", "wait until document.title matches REGEX"),
                           ("eval", "print EXPR's value as JSON"),
                           ("key", "type one character, without a click"),
                           ("screenshot", "save a PNG of the page"),
                           ("hold", "keep reading events for SECONDS")):
        parser.add_argument("--" + name, dest=name.replace("-", "_"), action=_Step,
                            help=helptext)
    parser.set_defaults(steps=[])
    args = parser.parse_args(argv)
    width, height = (int(v) for v in args.size.lower().split("x"))

    log = open(args.console_log, "w", encoding="utf-8") if args.console_log else None

    def on_console(entry):
        if log:
            log.write("%.3f %s %s\n" % (entry["at"], entry["type"], entry["text"]))
            log.flush()

    status = 0
    # A caller that ends the driver with SIGTERM must not leave Chromium running: the
    # exit unwinds through the finally below, which closes the browser.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    browser = Chromium(args.chromium, (width, height), args.arg, stderr_path=args.chromium_log,
                       profile=args.profile)
    browser.on_console = on_console
    try:
        browser.start()
        print("started %.3f" % browser.elapsed(), flush=True)
        browser.navigate(args.url)
        for kind, value in args.steps:
            if kind == "wait_console":
                entry = browser.wait_console(value, args.timeout)
                print("console %.3f %s" % (entry["at"], entry["text"]), flush=True)
            elif kind == "wait_eval":
                browser.wait_eval(value, args.timeout)
                print("true %.3f %s" % (browser.elapsed(), value), flush=True)
            elif kind == "wait_title":
                regex = re.compile(value)
                title = browser.wait_for(lambda: (lambda t: t if regex.search(t) else None)(
                    browser.title() or ""), args.timeout, "title %r" % value)
                print("title %.3f %s" % (browser.elapsed(), title), flush=True)
            elif kind == "key":
                browser.type_key(value)
                print("key %.3f %s" % (browser.elapsed(), value), flush=True)
            elif kind == "eval":
                print("eval %s %s" % (value, json.dumps(browser.evaluate(value))), flush=True)
            elif kind == "screenshot":
                browser.screenshot(value)
                print("screenshot %.3f %s" % (browser.elapsed(), value), flush=True)
            elif kind == "hold":
                end = time.monotonic() + float(value)
                while time.monotonic() < end:
                    browser._pump(end - time.monotonic())
    except (DriverError, OSError, websocket.WebSocketException) as e:
        print("error %s" % e, file=sys.stderr)
        status = 1
    finally:
        browser.close()
        if log:
            log.close()
    return status


if __name__ == "__main__":
    sys.exit(main())
