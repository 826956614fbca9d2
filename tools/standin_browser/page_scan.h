#pragma once
// What the stand-in browser control shows of a page: its title, its text, its links and
// its frames, in page order. A tolerant tag scanner, not an HTML engine: any input gives
// some result, and nothing is ever executed. Portable; the control's window code draws
// the result and follows the links.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

struct PageLink {
    std::string href;    // as written (entities decoded, white space trimmed)
    std::string target;  // "" when absent
    std::string text;    // the link's text, or the href when it has none
};

struct PageFrame {
    std::string src;  // as written
};

// One line or paragraph of the page, in page order.
struct PageBlock {
    enum Kind { kText, kLink, kFrame };
    Kind kind = kText;
    std::string text;  // kText: the paragraph, white space collapsed
    size_t index = 0;  // kLink: into links; kFrame: into frames
};

struct ScannedPage {
    std::string title;
    std::string base;  // the first <base href>, "" when none
    std::vector<PageBlock> blocks;
    std::vector<PageLink> links;
    std::vector<PageFrame> frames;
};

// Scans UTF-8 (or any ASCII-compatible) page text.
ScannedPage ScanPage(std::string_view html);

// The absolute address of ref read against the absolute address base (RFC 3986, section
// 5.2). A ref with a scheme comes back as written, so that addresses a browser cannot load
// ("client://...") reach the host unchanged. Tabs and line breaks inside ref and white
// space around it are dropped, as browsers do. When base has no hierarchical part
// ("about:blank"), ref comes back as written.
std::string ResolveUrl(std::string_view base, std::string_view ref);

}  // namespace standin
