#!/usr/bin/env python3
"""The stand-in for the game site while an edition's windows are previewed.

  preview_site.py edition SRC DST STATE MODE   copy edition folder SRC to DST for one
      preview start (MODE: launcher, update or flash): every http or https address in
      cg.txt becomes a placeholder page of this site (listed in STATE/pages.txt), no
      self-update, and the first window that MODE names
  preview_site.py serve STATE MOVIE    serve on a free loopback port (written to STATE/port)

The site answers each placeholder page at once. The update window's requests (game page,
hashkey, the movie's second half, dictionary) are held until the preview script opens
their gate, so that each progress stage stays on screen for its screenshot: a held
request logs "held NAME SEQ" to STATE/site.log and waits for the file STATE/gates/NAME-SEQ,
whose text says how to answer.
"""
import html
import os
import re
import shutil
import sys
import threading
import time
from email.utils import formatdate
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

GATE_TIMEOUT_S = 600
ADDRESS = re.compile(r"^https?://", re.IGNORECASE)
UTF8_BOM = "\xef\xbb\xbf"  # as read in latin-1
# Names of the content server's files, with the launcher's defaults.
CONTENT_KEYS = {"swf": "GameFrame.swf", "hashkey": "hashkey.txt", "hashdictzip": "hashdict.zip"}


def entries(text):
    """Each line of cg.txt with its section and, for a key line, key and value, read as
    the launcher's parser reads them (surrounding blanks trimmed)."""
    section = ""
    for line in text.splitlines():
        stripped = line.strip()
        if stripped.startswith("[") and stripped.endswith("]"):
            section = stripped[1:-1].strip()
            yield line, section, None, None
        elif stripped.startswith((";", "#")) or "=" not in stripped:
            yield line, section, None, None
        else:
            key, value = (part.strip() for part in stripped.split("=", 1))
            yield line, section, key, value


def read_sections(text):
    """Sections and their keys; names ignore letter case and a later key wins, as in the
    launcher."""
    sections = {}
    for _, section, key, value in entries(text):
        keys = sections.setdefault(section.lower(), {})
        if key is not None:
            keys[key.lower()] = value
    return sections


def number(text):
    """The integer that the launcher reads from a value (as atoi does)."""
    match = re.match(r"\s*([+-]?\d+)", text or "")
    return int(match.group(1)) if match else 0


def rewrite_config(text, site, mode, pages):
    """cg.txt for one preview start; pages receives (path, section, key, address)."""
    first_url = site + "/game.php" if mode == "update" else ""
    forced = {"firstUrl": first_url, "BoPlaySwf": "1" if mode == "flash" else "0", "server": ""}
    lowered = {k.lower() for k in forced}
    out = []
    for line, section, key, value in entries(text):
        if key is None:
            out.append(line)
            if line.strip().startswith("[") and section.lower() == "global":
                out.extend("%s=%s" % item for item in forced.items())
        elif section.lower() == "global" and key.lower() in lowered:
            continue
        elif ADDRESS.match(value):
            path = "/page/%d" % (len(pages) + 1)
            pages.append((path, section, key, value))
            out.append("%s=%s%s" % (key, site, path))
        else:
            out.append(line)
    newline = "\r\n" if "\r\n" in text else "\n"
    return newline.join(out) + newline


def write_table(path, rows):
    with open(path, "w", encoding="latin-1") as f:
        for row in rows:
            f.write("\t".join(row) + "\n")


def prepare_edition(src, dst, state, mode):
    port = open(os.path.join(state, "port")).read().strip()
    site = "http://127.0.0.1:" + port
    if os.path.exists(dst):
        shutil.rmtree(dst)
    shutil.copytree(src, dst)
    config = os.path.join(dst, "cg.txt")
    # Bytes pass through unchanged: the keys and addresses that change are ASCII. A
    # byte-order mark stays in front, where the launcher's parser skips it.
    with open(config, encoding="latin-1", newline="") as f:
        text = f.read()
    bom = UTF8_BOM if text.startswith(UTF8_BOM) else ""
    text = text[len(bom):]
    plays = number(read_sections(text).get("global", {}).get("boplayswf")) >= 1
    with open(os.path.join(state, "playswf"), "w") as f:
        f.write("%d\n" % plays)
    pages = []
    text = rewrite_config(text, site, mode, pages)
    with open(config, "w", encoding="latin-1", newline="") as f:
        f.write(bom + text)
    write_table(os.path.join(state, "pages.txt"), pages)

    sections = read_sections(text)
    config_global = sections.get("global", {})
    write_table(os.path.join(state, "content.txt"),
                [(key, config_global.get(key.lower()) or name) for key, name in CONTENT_KEYS.items()])
    # The login pages that the launcher window loads: type 4 links within linkCount.
    logins = []
    for n in range(1, number(config_global.get("linkcount")) + 1):
        link = sections.get("link%d" % n, {})
        if number(link.get("type")) == 4 and link.get("url", "").startswith(site):
            logins.append((link["url"],))
    write_table(os.path.join(state, "login.txt"), logins)


class Site:
    def __init__(self, state, movie):
        self.state = state
        self.movie = open(movie, "rb").read()
        self.movie_time = formatdate(os.path.getmtime(movie), usegmt=True)
        self.lock = threading.Lock()
        self.counts = {}
        self.log_file = open(os.path.join(state, "site.log"), "a", buffering=1)
        os.makedirs(os.path.join(state, "gates"), exist_ok=True)

    def table(self, name):
        path = os.path.join(self.state, name)
        if not os.path.exists(path):
            return []
        with open(path, encoding="latin-1") as f:
            return [line.rstrip("\n").split("\t") for line in f if line.strip()]

    def content_name(self, key):
        return dict(self.table("content.txt")).get(key, CONTENT_KEYS[key])

    def log(self, text):
        with self.lock:
            self.log_file.write(text + "\n")

    def hold(self, name):
        """Waits for the gate of this request and returns its text."""
        with self.lock:
            seq = self.counts[name] = self.counts.get(name, 0) + 1
        self.log("held %s %d" % (name, seq))
        gate = os.path.join(self.state, "gates", "%s-%d" % (name, seq))
        deadline = time.monotonic() + GATE_TIMEOUT_S
        while time.monotonic() < deadline:
            if os.path.exists(gate):
                answer = open(gate).read().strip()
                self.log("released %s %d %s" % (name, seq, answer))
                return answer
            time.sleep(0.05)
        return "timeout"


def placeholder(section, key, address):
    source = html.escape(address.encode("latin-1").decode("utf-8", "replace"))
    return (
        "<html><head><title>Preview placeholder</title></head><body>\n"
        "<p>Here the launcher shows %s (from [%s] %s).</p>\n"
        "<p>Previews fetch no page from the game site.</p>\n"
        "</body></html>\n" % (source, html.escape(section), html.escape(key))
    ).encode("utf-8")


class Handler(BaseHTTPRequestHandler):
    site = None

    def log_message(self, format, *args):
        self.site.log("request " + (format % args))

    def answer(self, status, body, content_type="text/html; charset=utf-8", head=False):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if not head:
            self.wfile.write(body)

    def do_HEAD(self):
        self.route(head=True)

    def do_GET(self):
        self.route(head=False)

    def route(self, head):
        site = self.site
        parts = urlsplit(self.path)
        path = parts.path
        for page in site.table("pages.txt"):
            if page[0] == path:
                self.answer(200, placeholder(*page[1:]), head=head)
                return
        if path == "/game.php":
            self.game_page(parse_qs(parts.query), head)
        elif path == "/asyn.txt":
            self.answer(200, b"ok\n", "text/plain", head)
        elif path == "/cdn/" + site.content_name("swf"):
            self.movie(head)
        elif path == "/cdn/" + site.content_name("hashkey"):
            # Any checksum: the movie is fetched and the dictionary asked for.
            site.hold("hashkey")
            self.answer(200, b"0 0\n", "text/plain", head)
        elif path == "/cdn/" + site.content_name("hashdictzip"):
            site.hold("hashdict")
            self.answer(404, b"", "text/plain", head)
        else:
            self.answer(404, b"", "text/plain", head)

    def game_page(self, query, head):
        answer = self.site.hold("game")
        if answer == "noroot":
            self.answer(200, placeholder("global", "firstUrl", "the game page"), head=head)
            return
        base = "http://127.0.0.1:%d" % self.server.server_address[1]
        port = query.get("connectPort", ["0"])[0]
        body = (
            "<root><flashVars>connectPort=%s</flashVars><cdnUrl>%s/cdn/</cdnUrl>"
            "<asynUrl>%s/asyn.txt</asynUrl></root>" % (html.escape(port), base, base)
        ).encode("utf-8")
        self.answer(200, body, "text/xml", head)

    def movie(self, head):
        site = self.site
        self.send_response(200)
        self.send_header("Content-Type", "application/x-shockwave-flash")
        self.send_header("Content-Length", str(len(site.movie)))
        self.send_header("Last-Modified", site.movie_time)
        self.end_headers()
        if head:
            return
        # The first half at once, the rest when the gate opens: the bar stops halfway.
        half = len(site.movie) // 2
        self.wfile.write(site.movie[:half])
        self.wfile.flush()
        site.hold("movie")
        self.wfile.write(site.movie[half:])


def serve(state, movie):
    Handler.site = Site(state, movie)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    with open(os.path.join(state, "port.tmp"), "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.replace(os.path.join(state, "port.tmp"), os.path.join(state, "port"))
    server.serve_forever()


def main(argv):
    if len(argv) == 6 and argv[1] == "edition" and argv[5] in ("launcher", "update", "flash"):
        prepare_edition(*argv[2:])
        return 0
    if len(argv) == 4 and argv[1] == "serve":
        serve(argv[2], argv[3])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
