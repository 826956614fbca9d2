#!/usr/bin/python3
"""The web player harness end to end, without the launcher: Ruffle in headless Chromium
plays the compiled test movie from a page served out of a temporary folder.

Each case opens the harness page with its own query in one browser and checks the
console lines of the page and the movie, document.title and a screenshot. The socket
cases run the movie's flash.net.Socket through Ruffle's socketProxy and a WebSocket-to-TCP
bridge to a strict game-protocol server written here, which also checks the bytes the
movie sends against the protocol's encoding, request by request; one case runs it
against the product's own local server (tools/local_server), fetching from the page's
server as its content server.

    harness_test.py --swf webplayer_test.swf --ruffle /var/cache/launcher-deps/ruffle-0.6.0
                    --local-server build/native/tools/local_server --screenshot out.png
"""

import argparse
import functools
import http.server
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp_driver import Chromium, DriverError  # noqa: E402
from ws_tcp_bridge import WsTcpBridge  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
# Ruffle's first start compiles its WebAssembly (10 to 20 s seen at a load of 20 on two
# cores); later pages start in seconds. Generous either way, and all failing waits
# together stay within the ctest time-out.
FIRST_WAIT_S = 180
WAIT_S = 60
CLIENT_TAG, GREETING = b"QXGC", b"QXRS"
FRAME_MAGIC = 0xCCEECCFF


# -- the content the movie fetches ----------------------------------------------------
def make_files():
    big = bytes((i * 7 + (i >> 8)) & 0xFF for i in range(300 * 1024))
    return {
        "small.txt": b"hello from the game server\n",
        "ui/big.bin": big,  # several WebSocket messages and TCP reads
        "empty.dat": b"",
        "ui/\u00e4rger.txt": "Umlaut path \u00fc\n".encode("utf-8"),
    }


# What the product's local server fetches from the content server in the local-server
# case (ASCII: it puts the path into the URL as it is).
SERVED = ["small.txt", "ui/big.bin", "empty.dat"]


def fetch_line(path, data):
    return "fetch %s ok %d %08x" % (path, len(data), zlib.crc32(data) & 0xFFFFFFFF)


# -- a strict game-protocol server ------------------------------------------------------
def encode_string(text):
    raw = text.encode("utf-8")
    return struct.pack("<H", len(raw)) + raw + b"\0"


def encode_frame(command, fields):
    return struct.pack("<II", FRAME_MAGIC, len(fields) + 1) + bytes([command]) + fields


def expected_request(tag, path):
    # What tools/game_client's Fetch sends for its tag-th request.
    return encode_frame(2, struct.pack("<III", tag, tag ^ 0x5A5A5A5A, 7) +
                        encode_string("f%d" % tag) + encode_string(path))


class GameServer:
    """Answers command 2 from a dict of files (failed 1 with base + path otherwise) and
    records every problem with what the client sent in self.faults."""

    def __init__(self, files, greeting=GREETING, base="http://content.invalid/"):
        self.files, self.greeting, self.base = files, greeting, base
        self.faults = []
        self.requests = []  # paths in arrival order
        self.addresses = []  # (directory, base) of each command 1
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def stop(self):
        # close() alone leaves a thread blocked in accept() accepting.
        try:
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.listener.close()

    def _accept(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _read(self, conn, n):
        data = b""
        while len(data) < n:
            chunk = conn.recv(n - len(data))
            if not chunk:
                raise EOFError
            data += chunk
        return data

    def _serve(self, conn):
        tag = 0
        try:
            first = self._read(conn, 4)
            if first != CLIENT_TAG:
                self.faults.append("first bytes %r, not the client tag" % first)
                return
            conn.sendall(self.greeting)
            while True:
                head = self._read(conn, 8)
                magic, length = struct.unpack("<II", head)
                body = self._read(conn, length)
                if magic != FRAME_MAGIC or length == 0:
                    self.faults.append("not a frame: %s" % head.hex())
                    return
                if body[0] == 1:
                    fields, at = [], 1
                    for _ in range(2):
                        n = struct.unpack_from("<H", body, at)[0]
                        fields.append(body[at + 2:at + 2 + n].decode("utf-8"))
                        at += 2 + n + 1
                    sent = encode_frame(1, encode_string(fields[0]) + encode_string(fields[1]))
                    if sent != head + body:
                        self.faults.append("command 1 encoded as %s" % (head + body).hex())
                    self.addresses.append(tuple(fields))
                    continue
                tag += 1
                t1, t2, t3 = struct.unpack_from("<III", body, 1)
                at = 13
                n = struct.unpack_from("<H", body, at)[0]
                name = body[at + 2:at + 2 + n]
                at += 2 + n + 1
                n = struct.unpack_from("<H", body, at)[0]
                path = body[at + 2:at + 2 + n].decode("utf-8")
                self.requests.append(path)
                if head + body != expected_request(tag, path):
                    self.faults.append("request %d for %s encoded as %s"
                                       % (tag, path, (head + body).hex()))
                answer = struct.pack("<III", t1, t2, t3) + encode_string(name.decode("utf-8"))
                data = self.files.get(path)
                if data is None:
                    answer += b"\1" + struct.pack("<I", 0) + encode_string(self.base + path)
                else:
                    answer += b"\0" + struct.pack("<I", len(data)) + data
                frame = encode_frame(2, answer)
                # Dribbled in small pieces, so the movie must join its reads.
                for i in range(0, len(frame), 1000):
                    conn.sendall(frame[i:i + 1000])
        except (EOFError, OSError, struct.error, UnicodeDecodeError) as e:
            if not isinstance(e, EOFError):
                self.faults.append("connection: %s" % e)
        finally:
            conn.close()


# -- the page's server --------------------------------------------------------------
class SiteServer:
    def __init__(self, folder):
        handler = functools.partial(QuietHandler, directory=folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    # WebAssembly streaming compilation needs its own type.
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}

    def log_message(self, *args):
        pass


def make_site(folder, swf, ruffle):
    shutil.copy(os.path.join(HERE, "harness_page.html"), os.path.join(folder, "index.html"))
    shutil.copy(swf, os.path.join(folder, "movie.swf"))
    os.symlink(ruffle, os.path.join(folder, "webplayer"))


# -- checks ---------------------------------------------------------------------------
def pixel_facts(png):
    """Distinct colours and three sampled pixels, through ImageMagick."""
    out = subprocess.run(
        ["convert", png, "-format",
         "%k|%[pixel:p{124,148}]|%[pixel:p{520,148}]|%[pixel:p{320,40}]", "info:"],
        check=True, capture_output=True, text=True).stdout
    count, *samples = out.split("|")
    return int(count), samples


def colour(sample):
    """(r, g, b) from an ImageMagick pixel text such as srgb(249,168,37)."""
    m = re.search(r"\((\d+),(\d+),(\d+)", sample)
    return tuple(int(v) for v in m.groups()) if m else None


def near(rgb, want, tolerance=12):
    return rgb is not None and all(abs(a - b) <= tolerance for a, b in zip(rgb, want))


class Case:
    def __init__(self, name, query, expect, title=None, absent=(), server=None,
                 greeting=GREETING, check_server=None):
        self.name, self.query, self.expect, self.title = name, query, expect, title
        self.absent, self.server, self.greeting = absent, server, greeting
        self.check_server = check_server


class LocalServer:
    """The product's local resource server (tools/local_server) over a cache folder."""

    def __init__(self, program, cache, base):
        self.process = subprocess.Popen([program, cache, base], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        box = {}
        reader = threading.Thread(target=lambda: box.update(line=self.process.stdout.readline()))
        reader.start()
        reader.join(WAIT_S)
        m = re.match(r"port (\d+)$", box.get("line", "").strip())
        if not m:
            self.stop()
            raise DriverError("local_server did not report its port")
        self.port = int(m.group(1))

    def stop(self):
        self.process.stdin.close()  # its signal to end
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def run_case(browser, site_port, case, files, failures, figures, local=None, wait=WAIT_S):
    start = len(browser.console)
    server = bridge = closed = None
    query = dict(case.query)
    if case.server == "local":
        port = local.port
    elif case.server == "nothing-listens":
        # Bound and never listening: connections to it are refused, and no one else
        # can take the port while the case runs.
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        port = closed.getsockname()[1]
    elif case.server:
        server = GameServer(files, case.greeting)
        port = server.port
    if case.server:
        bridge = WsTcpBridge(port).start()
        query["proxyPort"] = str(port)
        query["proxyUrl"] = "ws://127.0.0.1:%d/socket" % bridge.port
        for key in ("params", "flashvars"):
            if key in query:
                query[key] = query[key].replace("PORT", str(port))
    url = "http://127.0.0.1:%d/index.html?%s" % (site_port, urllib.parse.urlencode(query))
    began = time.monotonic()
    try:
        browser.navigate(url)
        at = start
        for line in case.expect:
            # In order: each expected line after the one before.
            entry = browser.wait_console("^" + re.escape(line) + "$", wait, start=at)
            at = next(i for i in range(at, len(browser.console))
                      if browser.console[i] is entry) + 1
        if case.title is not None:
            browser.wait_for(lambda: browser.title() == case.title, wait,
                             "title %r" % case.title)
        texts = [e["text"] for e in browser.console[start:]]
        for line in case.absent:
            if any(re.search(line, t) for t in texts):
                failures.append("%s: unexpected console line %r" % (case.name, line))
        if server is not None:
            failures.extend("%s: server: %s" % (case.name, f) for f in server.faults)
            if case.check_server:
                problem = case.check_server(server, bridge)
                if problem:
                    failures.append("%s: %s" % (case.name, problem))
        figures.append("%s %.1f s" % (case.name, time.monotonic() - began))
    except DriverError as e:
        failures.append("%s: %s" % (case.name, e))
    finally:
        if bridge:
            bridge.stop()
        if server:
            server.stop()
        if closed:
            closed.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--swf", required=True)
    parser.add_argument("--ruffle", required=True, help="the unpacked npm package")
    parser.add_argument("--screenshot", required=True)
    parser.add_argument("--local-server", required=True, help="tools/local_server")
    parser.add_argument("--chromium", default=os.environ.get("LAUNCHER_CHROMIUM", "chromium"))
    args = parser.parse_args()
    for path in (args.swf, os.path.join(args.ruffle, "ruffle.js"), args.local_server):
        if not os.path.exists(path):
            print("missing %s (build the movie; scripts/fetch_ruffle.sh fetches Ruffle)" % path)
            return 1

    files = make_files()
    paths = list(files)
    fetch_lines = ["[movie] " + fetch_line(p, files[p]) for p in paths]
    cases = [
        # The bridge both ways: the page's _InitGameParams call reaches the movie, the
        # movie's calls reach the page's JsCallClient in order, command 6 sets the title.
        Case("bridge", {"params": "calls=3|6,Level%201|7|11,a;b,,c"}, [
            "[movie] ready",
            "[page] init calls=3|6,Level%201|7|11,a;b,,c",
            "[movie] init calls=3|6,Level%201|7|11,a;b,,c",
            '[movie] raise JsCallClient <invoke name="JsCallClient" returntype="xml">'
            "<arguments><string>3</string></arguments></invoke>",
            '[page] JsCallClient ["3"]',
            '[page] JsCallClient ["6","Level 1"]',
            '[page] JsCallClient ["7"]',
            '[page] JsCallClient ["11","a;b","","c"]',
        ], title="Level 1"),
        # Fetches through flash.net.Socket, socketProxy and the bridge; a missing file
        # fails alone and the calls follow the fetches.
        Case("socket", {"params": "connectPort=PORT&fetch=%s,missing.txt&calls=6,Fetched"
                        % ",".join(urllib.parse.quote(p) for p in paths)},
             ["[movie] socket connected"] + fetch_lines +
             ["[movie] fetch missing.txt failed", '[page] JsCallClient ["6","Fetched"]'],
             title="Fetched", server="game",
             check_server=lambda s, b: None if s.requests == paths + ["missing.txt"]
             else "requests %r" % s.requests),
        # The same plan from flashVars, with command 1 before the requests.
        Case("flashvars", {"flashvars": "connectPort=PORT&fetch=small.txt"
                           "&localDir=C%3A%5Cg%5C&resourceBase=http%3A%2F%2Fcdn.example%2Fr%2F"
                           "&calls=6,From%20flashvars"},
             ["[movie] flashvars", "[movie] " + fetch_line("small.txt", files["small.txt"])],
             title="From flashvars", server="game",
             check_server=lambda s, b: None if s.addresses == [("C:\\g\\", "http://cdn.example/r/")]
             else "command 1 carried %r" % s.addresses),
        # The product's local server, fetching from the content folder of the page's
        # server: every file arrives with the content server's bytes, twice (the second
        # time through the cache), and a file the content server lacks fails alone.
        Case("local-server", {"params": "connectPort=PORT&fetch=%s,missing.txt,%s&calls=6,Served"
                              % (",".join(SERVED), ",".join(SERVED))},
             ["[movie] socket connected"] +
             ["[movie] " + fetch_line(p, files[p]) for p in SERVED] +
             ["[movie] fetch missing.txt failed"] +
             ["[movie] " + fetch_line(p, files[p]) for p in SERVED] +
             ['[page] JsCallClient ["6","Served"]'],
             title="Served", server="local"),
        # A server that answers with another greeting: every path fails, calls still go.
        Case("wrong-greeting",
             {"params": "connectPort=PORT&fetch=small.txt,ui/big.bin&calls=6,After"},
             ["[movie] socket wrong greeting", "[movie] fetch small.txt failed",
              "[movie] fetch ui/big.bin failed"], title="After", server="game", greeting=b"XXXX",
             absent=[r"^\[movie\] fetch .* ok "]),
        # Nothing listens behind the proxy: Ruffle reports a connection, then its close.
        Case("nothing-listens", {"params": "connectPort=PORT&fetch=small.txt&calls=6,Closed"},
             ["[movie] socket connected", "[movie] socket closed",
              "[movie] fetch small.txt failed"],
             title="Closed", server="nothing-listens"),
        # The language's corners: a later key wins, unknown keys and pieces without '='
        # are ignored, '%' without two hex digits stays, '+' stays.
        Case("language", {"params": "calls=6,first&&bare&x=1&calls=6,100%25%2x+y%C3%BC"},
             ['[page] JsCallClient ["6","100%%2x+y\u00fc"]'], title="100%%2x+y\u00fc",
             absent=[r"^\[page\] JsCallClient \[\"6\",\"first\"\]"]),
        # No valid port: the fetches fail at once, without a socket.
        Case("no-port", {"params": "connectPort=70000&fetch=a.txt,b.txt&calls=6,No%20port"},
             ["[movie] no valid connectPort", "[movie] fetch a.txt failed",
              "[movie] fetch b.txt failed"], title="No port", absent=[r"^\[movie\] socket "]),
    ]

    failures, figures = [], []
    work = tempfile.mkdtemp(prefix="webplayer-harness-")
    site = local = None
    try:
        make_site(work, args.swf, args.ruffle)
        for path in SERVED:
            os.makedirs(os.path.dirname(os.path.join(work, "content", path)), exist_ok=True)
            with open(os.path.join(work, "content", path), "wb") as f:
                f.write(files[path])
        os.mkdir(os.path.join(work, "cache"))
        site = SiteServer(work)
        local = LocalServer(args.local_server, os.path.join(work, "cache"),
                            "http://127.0.0.1:%d/content/" % site.port)
        with Chromium(args.chromium, (640, 480),
                      stderr_path=os.path.join(work, "chromium.log")) as browser:
            started = browser.elapsed()
            for case in cases:
                run_case(browser, site.port, case, files, failures, figures, local,
                         FIRST_WAIT_S if case is cases[0] else WAIT_S)
                if case.name == "bridge":
                    first = next((e["at"] for e in browser.console
                                  if e["text"] == "[movie] ready"), None)
                    figures.insert(0, "chromium start %.1f s, movie ready %.1f s after start"
                                   % (started, first or -1))
            # The picture: the bridge case's page again, once its movie has drawn.
            mark = len(browser.console)
            browser.navigate("http://127.0.0.1:%d/index.html?%s" % (
                site.port, urllib.parse.urlencode({"params": "calls=6,Picture"})))
            browser.wait_console(r"^\[page\] JsCallClient", WAIT_S, start=mark)
            browser.screenshot(args.screenshot)
        count, samples = pixel_facts(args.screenshot)
        figures.append("screenshot %s: %d colours, samples %s" % (args.screenshot, count, samples))
        wanted = [(0xF9, 0xA8, 0x25), (0x15, 0x65, 0xC0), (0x2E, 0x7D, 0x32)]
        if count < 4 or not all(near(colour(s), w) for s, w in zip(samples, wanted)):
            failures.append("screenshot does not show the movie's drawing: %d colours, %s"
                            % (count, samples))
    except (DriverError, OSError) as e:
        failures.append(str(e))
    finally:
        if local:
            local.stop()
        if site:
            site.stop()
        if failures:
            log = os.path.join(work, "chromium.log")
            if os.path.exists(log):
                print("chromium log tail:\n" + open(log, errors="replace").read()[-3000:])
        shutil.rmtree(work, ignore_errors=True)
    for line in figures:
        print(line)
    for line in failures:
        print("FAIL " + line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
