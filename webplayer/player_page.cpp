/*
 * Builds the HTML page that runs a movie in Ruffle, and the JSON commands sent to that page over a
 * WebSocket. WritePlayerPage escapes the options for the places they go to and fills them into the
 * kPage template. In the browser, the page opens the bridge on load, creates the player, starts
 * the movie and polls every 50 ms until the movie has registered _InitGameParams, which then gets
 * the game parameters once. JsCallClient calls wait in an outbox until the bridge is open. A text
 * coming back is a page command when it starts with '{', otherwise an invoke document for a movie
 * callback.
 */
#include "webplayer/player_page.h"

#include <cstdint>
#include <cstdio>

#include "qxlib/string/strings.h"
#include "resserver/web_endpoint.h"
#include "update/base64.h"

namespace webplayer {
namespace {

// Each code point of UTF-8 text, a bad sequence as U+FFFD.
template <class Sink>
void ForEachCodePoint(const std::string& s, Sink sink) {
    size_t pos = 0;
    char32_t cp = 0;
    // The loop has no step of its own: it relies on DecodeUtf8 to move pos forward on each call,
    // over a bad sequence too. An empty string never reaches the sink.
    while (pos < s.size()) {
        qxlib::string::DecodeUtf8(s.data(), s.size(), pos, cp);
        sink(static_cast<uint32_t>(cp));
    }
}

using qxlib::string::AppendUtf8;

// The page; each @NAME@ is replaced once, in one pass, so no inserted text is read again.
const char kPage[] = R"PAGE(<!doctype html>
<html>
<head>
<meta charset="utf-8">
<link rel="icon" href="@ICON@">
<title>@TITLE@</title>
<style>
  html, body { margin: 0; width: 100%; height: 100%; overflow: hidden; background: #000; }
  #player { width: 100%; height: 100%; }
  #player ruffle-player { display: block; width: 100%; height: 100%;
                          min-width: @WIDTH@px; min-height: @HEIGHT@px; }
</style>
</head>
<body>
<div id="player"></div>
<script>
"use strict";
(function () {
  const movie = @MOVIE@;
  const flashVars = @FLASHVARS@;
  const gameParameters = @PARAMS@;
  const bridgeUrl = @BRIDGE@;
  const socketUrl = @SOCKET@;
  const connectPort = @PORT@;
  let player = null;
  let bridge = null;
  const outbox = [];

  function pageLog(line) { console.log("[page] " + line); }

  const xmlEntities = { "&": "&amp;", "<": "&lt;", ">": "&gt;", "\"": "&quot;", "'": "&apos;" };
  function xmlText(s) { return String(s).replace(/[&<>"']/g, (c) => xmlEntities[c]); }
  // As the Flash control writes a call's arguments.
  function encodeValue(v) {
    if (v === null) return "<null/>";
    if (v === undefined) return "<undefined/>";
    if (v === true) return "<true/>";
    if (v === false) return "<false/>";
    if (typeof v === "number") return "<number>" + v + "</number>";
    return "<string>" + xmlText(v) + "</string>";
  }
  function decodeValue(node) {
    switch (node.nodeName) {
      case "string": return node.textContent;
      case "number": return Number(node.textContent);
      case "true": return true;
      case "false": return false;
      case "null": return null;
      case "array":
      case "object": {
        const value = node.nodeName === "array" ? [] : {};
        for (const p of node.children) {
          if (p.nodeName === "property") {
            value[p.getAttribute("id")] = p.firstElementChild ? decodeValue(p.firstElementChild) : undefined;
          }
        }
        return value;
      }
    }
    return undefined;
  }

  function sendBridge(text) {
    if (bridge && bridge.readyState === WebSocket.OPEN) {
      bridge.send(text);
    } else {
      outbox.push(text);
    }
  }

  // Only what the movie registered: Ruffle defines each callback on the element itself.
  function movieCallback(name) {
    if (!player || !Object.prototype.hasOwnProperty.call(player, name)) return null;
    return typeof player[name] === "function" ? player[name] : null;
  }

  function callMovie(text) {
    const doc = new DOMParser().parseFromString(text, "application/xml");
    const invoke = doc.documentElement;
    if (!invoke || invoke.nodeName !== "invoke" || doc.getElementsByTagName("parsererror").length) {
      pageLog("bridge document refused");
      return;
    }
    const name = invoke.getAttribute("name") || "";
    const args = [];
    for (const list of invoke.children) {
      if (list.nodeName === "arguments") {
        for (const a of list.children) args.push(decodeValue(a));
      }
    }
    const callback = movieCallback(name);
    if (!callback) {
      pageLog("the movie has no " + name);
      return;
    }
    try {
      callback(...args);
      pageLog("called " + name);
    } catch (e) {
      pageLog("call " + name + " failed: " + e);
    }
  }

  function pageCommand(command) {
    if (command.page === "title") {
      document.title = String(command.text);
    } else if (command.page === "fullscreen") {
      if (command.on) {
        if (!document.fullscreenElement) {
          document.documentElement.requestFullscreen().catch((e) => pageLog("full screen refused: " + e));
        }
      } else if (document.fullscreenElement) {
        document.exitFullscreen().catch(() => {});
      }
    } else if (command.page === "close") {
      window.close();
    } else {
      pageLog("unknown page command");
    }
  }

  function onBridgeMessage(text) {
    if (text.startsWith("{")) {
      let command = null;
      try { command = JSON.parse(text); } catch (e) { pageLog("bridge command refused"); return; }
      pageCommand(command);
    } else {
      callMovie(text);
    }
  }

  function openBridge() {
    bridge = new WebSocket(bridgeUrl);
    bridge.onopen = () => {
      pageLog("bridge open");
      while (outbox.length && bridge.readyState === WebSocket.OPEN) bridge.send(outbox.shift());
    };
    bridge.onmessage = (e) => { if (typeof e.data === "string") onBridgeMessage(e.data); };
    bridge.onclose = () => pageLog("bridge closed");
  }

  window.JsCallClient = function (...fields) {
    const doc = "<invoke name=\"JsCallClient\" returntype=\"xml\"><arguments>" +
                fields.map(encodeValue).join("") + "</arguments></invoke>";
    sendBridge(doc);
    return null;
  };

  window.RufflePlayer = window.RufflePlayer || {};
  window.RufflePlayer.config = {
    publicPath: @PUBLICPATH@,
    autoplay: "on",
    unmuteOverlay: "hidden",
    splashScreen: false,
    preferredRenderer: "canvas",
    allowScriptAccess: true,
    logLevel: "warn",
    // Ruffle matches proxy hosts exactly, so both names a movie may use are listed.
    socketProxy: [
      { host: "127.0.0.1", port: connectPort, proxyUrl: socketUrl },
      { host: "localhost", port: connectPort, proxyUrl: socketUrl },
    ],
  };

  // Ruffle takes keys only while its element has the focus: give it once the movie is
  // there, and again whenever the window comes to the front.
  function focusPlayer() {
    if (player && document.activeElement !== player) {
      player.focus({ preventScroll: true });
    }
  }
  window.addEventListener("focus", focusPlayer);

  // The area around the movie takes the movie's own background colour.
  function followBackground() {
    const colour = player && player.metadata && player.metadata.backgroundColor;
    if (colour && /^#[0-9a-fA-F]{6}$/.test(colour)) {
      document.documentElement.style.background = colour;
      document.body.style.background = colour;
    }
  }

  window.addEventListener("load", () => {
    openBridge();
    if (!window.RufflePlayer.newest) {
      pageLog("ruffle missing");
      return;
    }
    player = window.RufflePlayer.newest().createPlayer();
    player.tabIndex = 0;
    player.style.outline = "none";
    player.addEventListener("loadedmetadata", followBackground);
    document.getElementById("player").appendChild(player);
    player.ruffle().load({ url: movie, parameters: flashVars, allowScriptAccess: true })
      .then(() => { pageLog("loaded"); focusPlayer(); }, (e) => pageLog("load failed: " + e));
    // As the control route does after loading: once the movie has registered it.
    const poll = setInterval(() => {
      const init = movieCallback("_InitGameParams");
      if (init) {
        clearInterval(poll);
        pageLog("init");
        init(gameParameters);
        focusPlayer();
      }
    }, 50);
  });
})();
</script>
<script src="@RUFFLE@"></script>
</body>
</html>
)PAGE";

}  // namespace

// The result brings its own quotes, so it goes where an expression stands, as in "const movie =
// @MOVIE@;", and an empty text gives "" rather than a gap in the script. Each code point is
// handled once, so the backslash of an escape is not escaped again.
std::string JsStringLiteral(const std::string& utf8) {
    std::string out = "\"";
    ForEachCodePoint(utf8, [&](uint32_t cp) {
        char buf[12];
        switch (cp) {
            case '"':
                out += "\\\"";
                // Leaves only the lambda, for this one code point; the walk goes on with the next.
                return;
            case '\\':
                out += "\\\\";
                return;
            case '\n':
                out += "\\n";
                return;
            case '\r':
                out += "\\r";
                return;
            case '\t':
                out += "\\t";
                return;
            default:
                break;
        }
        // The HTML parser looks for the end of a script element before any JavaScript is parsed,
        // so a "</script>" inside a string would cut the script off; with '<' escaped the sequence
        // cannot occur. U+2028 and U+2029 ended a line, and so broke a string literal, in
        // JavaScript engines before ES2019.
        if (cp < 0x20 || cp == 0x7F || cp == '<' || cp == '>' || cp == '&' || cp == 0x2028 ||
            cp == 0x2029) {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
            out += buf;
        } else {
            AppendUtf8(out, cp);
        }
    });
    return out + "\"";
}

// Works code point by code point, so the '&' of a reference just written is not escaped again:
// a<b&c becomes a&lt;b&amp;c. Escaping both kinds of quote lets the same result serve as element
// text and inside a quoted attribute, as the page's title and its href and src need. Tabs and line
// breaks count as control characters and turn into spaces.
std::string HtmlText(const std::string& utf8) {
    std::string out;
    ForEachCodePoint(utf8, [&](uint32_t cp) {
        switch (cp) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                // Control characters have no place in a title.
                if (cp < 0x20 || cp == 0x7F) {
                    out += ' ';
                } else {
                    AppendUtf8(out, cp);
                }
        }
    });
    return out;
}

std::string WritePlayerPage(const PlayerPageOptions& o) {
    using resserver::WebSocketUrl;
    // Names must match the markers in kPage letter for letter; a marker without a row here stays
    // in the page as it is. Values go in unchanged, so each must already be escaped for its place.
    // A negative size becomes 0, which sets no least size. An empty iconHref becomes the empty
    // address "data:,", because a browser given no icon address asks the server for /favicon.ico
    // by itself.
    const struct {
        const char* name;
        std::string value;
    } fields[] = {
        {"TITLE", HtmlText(o.title)},
        {"WIDTH", std::to_string(o.width > 0 ? o.width : 0)},
        {"HEIGHT", std::to_string(o.height > 0 ? o.height : 0)},
        {"MOVIE", JsStringLiteral(resserver::WebMoviePath(o.movieName))},
        {"FLASHVARS", JsStringLiteral(o.flashVars)},
        {"PARAMS", JsStringLiteral(o.gameParameters)},
        {"BRIDGE", JsStringLiteral(WebSocketUrl(o.port, o.secret, resserver::kWebBridgeEndpoint))},
        {"SOCKET", JsStringLiteral(WebSocketUrl(o.port, o.secret, resserver::kWebSocketEndpoint))},
        {"PORT", std::to_string(o.port)},
        // Ruffle's files and the movie at their stable addresses (no secret), so that the
        // browser's cache and Ruffle's saves find them again at the next start.
        {"RUFFLE", HtmlText(resserver::WebPlayerFilePath("ruffle.js"))},
        {"PUBLICPATH", JsStringLiteral(resserver::WebPlayerFilePath(""))},
        {"ICON", HtmlText(o.iconHref.empty() ? std::string("data:,") : o.iconHref)},
    };
    std::string page;
    const std::string tpl = kPage;
    // The first template character not yet copied to the page. Each turn moves it on, past a whole
    // marker or past a single '@', so the loop ends.
    size_t at = 0;
    while (at < tpl.size()) {
        size_t open = tpl.find('@', at);
        if (open == std::string::npos) {
            // What is left holds no marker; the append after the loop copies it.
            break;
        }
        size_t close = tpl.find('@', open + 1);
        bool replaced = false;
        if (close != std::string::npos) {
            // In "x @PORT@;" open is 2 and close is 7, so the name is the 4 characters from index
            // 3, and at moves on to 8, the semicolon.
            std::string name = tpl.substr(open + 1, close - open - 1);
            for (const auto& f : fields) {
                if (name == f.name) {
                    page.append(tpl, at, open - at);
                    page += f.value;
                    at = close + 1;
                    replaced = true;
                    break;
                }
            }
        }
        // This '@' opens no known marker, so it is copied as text together with what stands before
        // it. Only that one character is passed over, since the next '@' may open a real marker:
        // in "a@b@TITLE@" the name "b" is unknown, "a@" is copied, and the scan from "b" still
        // finds TITLE.
        if (!replaced) {
            page.append(tpl, at, open + 1 - at);
            at = open + 1;
        }
    }
    // When the template ends with a marker, at equals its size, which append accepts and adds
    // nothing.
    page.append(tpl, at, std::string::npos);
    return page;
}

// The page hands this to JSON.parse, which is stricter than JavaScript; the escapes
// JsStringLiteral writes are all valid JSON too. The text must start with '{', as the page takes
// anything else for an invoke document.
std::string PageTitleCommand(const std::string& title) {
    return "{\"page\":\"title\",\"text\":" + JsStringLiteral(title) + "}";
}

// The value is a bare true or false because the page tests it for truth, and a quoted "false"
// would count as true. Turning it on is a request: browsers tie full screen to a recent user
// action, and on a refusal the page only writes a log line.
std::string PageFullScreenCommand(bool on) {
    return std::string("{\"page\":\"fullscreen\",\"on\":") + (on ? "true" : "false") + "}";
}

std::string PageCloseCommand() {
    return "{\"page\":\"close\"}";
}

std::string IconDataAddress(const std::string& icoBytes) {
    // Stays empty instead of becoming a prefix with no image behind it, so that WritePlayerPage
    // sees iconHref as empty and puts its own address there.
    if (icoBytes.empty()) {
        return std::string();
    }
    return "data:image/x-icon;base64," +
           update::Base64(reinterpret_cast<const std::uint8_t*>(icoBytes.data()), icoBytes.size());
}

}  // namespace webplayer
