// make_swf: writes a small well-formed SWF movie (FWS, or CWS with --cws) of a chosen
// frame size, frame count and padding, for the demo's game site and for edition makers
// who want a placeholder launcher movie.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/swf_writer.h"
#include "tools/edition_zip.h"

namespace {

// Returns the exit code for a wrong command line, so main can print the text and leave in one
// statement.
int Usage() {
    std::fprintf(stderr,
                 "usage: make_swf --out FILE [--cws] [--width PX] [--height PX] [--frames N]\n"
                 "                [--rate FPS] [--version N] [--payload BYTES]\n");
    return 2;
}

// Takes a whole decimal number from low to high, both included, and leaves *value alone otherwise.
// An empty text stops at end == text and "12px" at the character left over. A number too large for
// long long comes back from strtoll as its limit, which the range check then refuses.
bool Number(const char* text, long long low, long long high, long long* value) {
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || v < low || v > high)
        return false;
    *value = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    testsupport::SwfMovie movie;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--cws") {
            movie.compressed = true;
            continue;
        }
        // Every option except --cws needs a value, so a last argument without one is refused.
        if (i + 1 >= argc)
            return Usage();
        const char* value = argv[++i];
        long long n = 0;
        if (arg == "--out") {
            out = value;
        } else if (arg == "--width" && Number(value, 1, 8191, &n)) {
            movie.widthPx = static_cast<int>(n);
        } else if (arg == "--height" && Number(value, 1, 8191, &n)) {
            movie.heightPx = static_cast<int>(n);
        } else if (arg == "--frames" && Number(value, 1, 65535, &n)) {
            movie.frameCount = static_cast<int>(n);
        } else if (arg == "--rate" && Number(value, 1, 255, &n)) {
            movie.frameRate = static_cast<double>(n);
        } else if (arg == "--version" && Number(value, 1, 255, &n)) {
            movie.version = static_cast<int>(n);
        } else if (arg == "--payload" && Number(value, 0, 64 << 20, &n)) {
            // The upper limit, 64 << 20, is 67108864 bytes.
            movie.payloadBytes = static_cast<size_t>(n);
        } else {
            // Reached by an unknown option and also by a bad value: for "--width 0" Number is
            // false, no later name matches, and the usage text is shown.
            return Usage();
        }
    }
    if (out.empty())
        return Usage();
    if (!tools::WriteWholeFile(out, testsupport::WriteSwf(movie))) {
        std::fprintf(stderr, "make_swf: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
