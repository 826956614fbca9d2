// libFuzzer target over the stand-in browser's page scanner and address resolution: any
// bytes as a page, each link and frame address resolved against a page address and used
// as a base itself. The blocks must point at links and frames that exist.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/standin_browser/page_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string html(reinterpret_cast<const char*>(data), size);
    standin::ScannedPage page = standin::ScanPage(html);
    for (const standin::PageBlock& b : page.blocks) {
        if ((b.kind == standin::PageBlock::kLink && b.index >= page.links.size()) ||
            (b.kind == standin::PageBlock::kFrame && b.index >= page.frames.size()))
            std::abort();
    }
    std::string base = standin::ResolveUrl("http://127.0.0.1:8080/a/b/c.html", page.base);
    for (const standin::PageLink& link : page.links) {
        std::string resolved = standin::ResolveUrl(base, link.href);
        (void)standin::ResolveUrl(resolved, "../x/./y?q#f");
    }
    for (const standin::PageFrame& frame : page.frames)
        (void)standin::ResolveUrl(frame.src, frame.src);
    return 0;
}
