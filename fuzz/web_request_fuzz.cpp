// libFuzzer target over the web endpoints' first look at a connection: the opening's
// classification, the request head parser and the routing with its security rules. A
// route that serves a file must never name a path outside the served folders.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "resserver/protocol.h"
#include "resserver/web_endpoint.h"
#include "resserver/web_request.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)resserver::ClassifyOpening(data, static_cast<int>(size > 65536 ? 65536 : size));
    resserver::WebRequest request;
    std::size_t headLength = 0;
    const char* text = reinterpret_cast<const char*>(data);
    resserver::WebHeadStatus status =
        resserver::ParseWebRequestHead(text, size, &request, &headLength);
    if (status != resserver::WebHeadStatus::kComplete) {
        return 0;
    }
    Check(headLength <= size && headLength <= resserver::kMaxRequestHead);
    Check(static_cast<int>(request.headers.size()) <= resserver::kMaxRequestHeaders);
    for (const auto& field : request.headers) {
        (void)resserver::HasListToken(field.second, "upgrade");
    }
    // The seeds use this secret and port, so the fuzzer reaches the routes behind them.
    resserver::WebEndpointRules rules;
    rules.secret = "00112233445566778899aabbccddeeff";
    rules.port = 8080;
    rules.movieName = "Game.swf";
    resserver::WebRoute route = resserver::RouteWebRequest(request, rules);
    if (route.kind != resserver::WebRoute::kRefused) {
        Check(request.method == "GET");
        // Only Ruffle's files and the movie have stable addresses; all else needs the secret.
        std::string target = request.target.substr(0, request.target.find('?'));
        if (route.kind == resserver::WebRoute::kWebPlayerFile) {
            Check(target.compare(0, 11, "/webplayer/") == 0);
        } else if (route.kind == resserver::WebRoute::kMovie) {
            Check(target == resserver::WebMoviePath(rules.movieName));
        } else {
            Check(target.compare(0, rules.secret.size() + 2, "/" + rules.secret + "/") == 0);
        }
    }
    if (route.kind == resserver::WebRoute::kWebPlayerFile) {
        const std::string& p = route.path;
        Check(p.compare(0, 10, "webplayer/") == 0);
        Check(p.find_first_of("\\%:") == std::string::npos);
        std::size_t from = 0;
        for (;;) {
            std::size_t slash = p.find('/', from);
            std::string part = p.substr(from, slash == std::string::npos ? slash : slash - from);
            Check(!part.empty() && part != "." && part != "..");
            if (slash == std::string::npos) {
                break;
            }
            from = slash + 1;
        }
    }
    (void)resserver::WebContentType(route.path);
    return 0;
}
