#!/usr/bin/python3
"""The launcher's player page end to end: webplayer_page_server (the product's local
server with WritePlayerPage's page and a test bridge host) serves the page, Ruffle's files
(fetched from a content server on a miss) and the haxe test movie; headless Chromium plays
it. Checks: the page's first title, _InitGameParams arriving with the game parameter text,
the movie's fetches through socketProxy with the content server's bytes, the movie's
command 6 reaching the bridge host as an invoke document (hostile text escaped), a title
command from the host reaching document.title, and an invoke document from the host
reaching the movie's callback."""
import argparse
import functools
import http.server
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "webplayer"))
from cdp_driver import Chromium, DriverError  # noqa: E402

FIRST_WAIT_S = 180  # Ruffle's first compile on SwiftShader on a busy machine
WAIT_S = 60
MOVIE = "GameFrame.swf"
START_TITLE = "Start </title><script>x</script> \u00e9 \"q\""
FILES = {
    "small.txt": b"hello from the content server\n",
    "ui/big.bin": bytes((i * 13 + (i >> 9)) & 0xFF for i in range(200 * 1024)),
}
# Percent-encoded for the movie's language: L\u00e9vel </script> "q" &
HOSTILE_ENCODED = "L%C3%A9vel %3C%2Fscript%3E %22q%22 %26"
HOSTILE_XML = "L\u00e9vel &lt;/script&gt; &quot;q&quot; &amp;"
PARAMETERS = "connectPort=$PORT&fetch=small.txt,ui/big.bin&calls=6," + HOSTILE_ENCODED


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}

    def log_message(self, *args):
        pass


class PageServer:
    def __init__(self, program, cache, base, port=0):
        self.process = subprocess.Popen(
            [program, cache, base, MOVIE, "", PARAMETERS, START_TITLE, str(port)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, encoding="utf-8")
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))

    def wait_line(self, pattern, timeout):
        regex = re.compile(pattern)
        for line in self.seen:
            if regex.search(line):
                return line
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise DriverError("page server: no line %r; lines:\n%s" % (pattern, "\n".join(self.seen)))
            try:
                line = self.lines.get(timeout=min(left, 0.5))
            except queue.Empty:
                continue
            self.seen.append(line)
            if regex.search(line):
                return line

    def send(self, text):
        self.process.stdin.write("send " + text + "\n")
        self.process.stdin.flush()

    def stop(self):
        try:
            self.process.stdin.close()
            self.process.wait(timeout=30)
        except (subprocess.TimeoutExpired, BrokenPipeError):
            self.process.kill()
            self.process.wait()


def fetch_line(path, data):
    return r"^\[movie\] fetch %s ok %d %08x$" % (re.escape(path), len(data),
                                                 zlib.crc32(data) & 0xFFFFFFFF)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--swf", required=True)
    parser.add_argument("--ruffle", required=True)
    parser.add_argument("--chromium", default=os.environ.get("LAUNCHER_CHROMIUM", "chromium"))
    args = parser.parse_args()
    for path in (args.server, args.swf, os.path.join(args.ruffle, "ruffle.js")):
        if not os.path.exists(path):
            print("missing: " + path)
            return 1

    work = tempfile.mkdtemp(prefix="webplayer-page-")
    site = server = None
    figures = []
    try:
        content = os.path.join(work, "content")
        for path, data in FILES.items():
            os.makedirs(os.path.dirname(os.path.join(content, path)), exist_ok=True)
            with open(os.path.join(content, path), "wb") as f:
                f.write(data)
        os.symlink(args.ruffle, os.path.join(content, "webplayer"))
        cache = os.path.join(work, "cache")
        os.mkdir(cache)
        shutil.copy(args.swf, os.path.join(cache, MOVIE))
        site = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(Handler, directory=content))
        threading.Thread(target=site.serve_forever, daemon=True).start()
        base = "http://127.0.0.1:%d/" % site.server_address[1]

        server = PageServer(args.server, cache, base)
        url = server.wait_line(r"^url ", WAIT_S).split(" ", 1)[1]
        profile = os.path.join(work, "profile")
        with Chromium(args.chromium, (640, 480), profile=profile,
                      stderr_path=os.path.join(work, "chromium.log")) as browser:
            t0 = browser.elapsed()
            browser.navigate(url)
            browser.wait_for(lambda: browser.title() == START_TITLE, WAIT_S, "the page's title")
            server.wait_line(r"^open \d+$", WAIT_S)
            port = re.search(r":(\d+)/", url).group(1)
            init = browser.wait_console(r"^\[movie\] init ", FIRST_WAIT_S)
            want_init = "[movie] init " + PARAMETERS.replace("$PORT", port)
            if init["text"] != want_init:
                raise DriverError("init: %r, wanted %r" % (init["text"], want_init))
            figures.append("movie's _InitGameParams %.1f s after navigation" % (init["at"] - t0))
            last = None
            for path, data in FILES.items():
                last = browser.wait_console(fetch_line(path, data), WAIT_S)
            figures.append("last fetch answered %.1f s after navigation" % (last["at"] - t0))
            want_doc = ('<invoke name="JsCallClient" returntype="xml"><arguments>'
                        '<string>6</string><string>%s</string></arguments></invoke>' % HOSTILE_XML)
            line = server.wait_line(r"^message \d+ <invoke", WAIT_S)
            if line.split(" ", 2)[2] != want_doc:
                raise DriverError("bridge document: %r, wanted %r" % (line, want_doc))

            # The launcher's side: a title command, then a call of the movie's callback.
            server.send('{"page":"title","text":"Level \\u003c2\\u003e \u00fc"}')
            browser.wait_for(lambda: browser.title() == "Level <2> \u00fc", WAIT_S, "the title command")
            server.send('<invoke name="_InitGameParams" returntype="xml"><arguments>'
                        '<string>calls=6,Again &lt;b&gt;</string></arguments></invoke>')
            browser.wait_console(r"^\[movie\] init calls=6,Again <b>$", WAIT_S)
            server.wait_line(r"^message \d+ .*<string>Again &lt;b&gt;</string>", WAIT_S)
            # A document for a name the movie did not register calls nothing.
            mark = len(browser.console)
            server.send('<invoke name="remove" returntype="xml"><arguments></arguments></invoke>')
            browser.wait_console(r"^\[page\] the movie has no remove$", WAIT_S, start=mark)
            if not browser.evaluate("document.querySelector('ruffle-player') !== null"):
                raise DriverError("the player element was removed")
            # A key typed with no click reaches the movie: the page gave Ruffle the focus.
            browser.type_key("k")
            browser.wait_console(r"^\[movie\] key 75 char 107$", WAIT_S)
            # The area around the movie has the movie's background colour (#1E2A3C).
            colour = browser.evaluate("getComputedStyle(document.body).backgroundColor")
            if colour != "rgb(30, 42, 60)":
                raise DriverError("page background %r, not the movie's" % colour)
            browser.wait_console(r"^\[movie\] save written starts=1 flushed$", WAIT_S)
            errors = [e for e in browser.exceptions]
            if errors:
                raise DriverError("page exceptions: %r" % errors)
        server.stop()

        # A second start on the same port with the profile kept: a new secret, the same
        # addresses for the movie and Ruffle. The save is read back, and the browser's cache
        # answers Ruffle's content-hashed files.
        # The first server's closed connections may hold the port a while (TIME_WAIT on
        # Linux, where nothing sets SO_REUSEADDR): start again until it binds.
        deadline = time.monotonic() + 180
        url2 = None
        while url2 is None:
            server = PageServer(args.server, cache, base, port)
            while url2 is None and server.process.poll() is None:
                try:
                    url2 = server.wait_line(r"^url ", 1).split(" ", 1)[1]
                except DriverError:
                    if time.monotonic() > deadline:
                        raise
            if url2 is None:
                if time.monotonic() > deadline:
                    raise DriverError("second start: port %s never came free" % port)
                time.sleep(0.5)
        if url2 == url or ":%s/" % port not in url2:
            raise DriverError("second start: page address %r after %r" % (url2, url))
        with Chromium(args.chromium, (640, 480), profile=profile,
                      stderr_path=os.path.join(work, "chromium2.log")) as browser:
            t0 = browser.elapsed()
            browser.navigate(url2)
            browser.wait_console(r"^\[movie\] save read starts=1$", FIRST_WAIT_S)
            init = browser.wait_console(r"^\[movie\] init ", WAIT_S)
            figures.append("second start: _InitGameParams %.1f s after navigation" % (init["at"] - t0))
            browser.type_key("m")
            browser.wait_console(r"^\[movie\] key 77 char 109$", WAIT_S)
            entries = browser.evaluate(
                "performance.getEntriesByType('resource').map(e => [new URL(e.name).pathname, e.transferSize])")
            moved = {path: size for path, size in entries}
            hashed = [p for p in moved if re.match(r"^/webplayer/([0-9a-f]{16,}\.wasm|core\.ruffle\.)", p)]
            if not hashed or any(moved[p] != 0 for p in hashed):
                raise DriverError("second start: Ruffle's hashed files moved again: %r" % moved)
            if moved.get("/webplayer/ruffle.js", 0) > 4096 or moved.get("/" + MOVIE, 0) > 4096:
                raise DriverError("second start: ruffle.js or the movie moved again: %r" % moved)
            figures.append("second start moved %d bytes" % sum(moved.values()))
        print("PASS: " + "; ".join(figures))
        return 0
    except DriverError as e:
        print("FAIL: %s" % e)
        return 1
    finally:
        if server:
            server.stop()
        if site:
            site.shutdown()
            site.server_close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
