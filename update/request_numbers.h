#pragma once
// The request numbers that route every asynchronous answer back to its owner, in one
// list so that no two owners share a number. The HTTP client carries the number with
// each request; the application's routers and the update window dispatch on it.
#include <cstdint>

namespace update {

// The update window's flow: the game page, the game movie and the companion address.
constexpr int32_t kRequestGamePage = 1;
constexpr int32_t kDownloadMovie = 4;
constexpr int32_t kRequestCompanion = 5;
// The self-update: the version document and the new executable.
constexpr int32_t kVersionRequest = 6;
constexpr int32_t kExecutableDownload = 7;
// The dictionary refresh: the hashkey document, then the zipped dictionary text.
constexpr int32_t kRequestHashKey = 8;
constexpr int32_t kRequestHashDict = 9;
// The web player route's question to the resource base: is webplayer/ruffle.js served?
// The update window sends it once the flow is done, when the route choice needs it.
constexpr int32_t kRequestRuffleProbe = 12;

}  // namespace update
