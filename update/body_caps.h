#pragma once
// How much body an answer may bring, in one place. Bodies are held in memory, so a
// document that has no business being large gets a small cap; an answer past its cap
// fails like any failed answer.
#include <cstdint>

namespace update {

// The game page, the companion address, the version document, the hashkey, the
// dictionary (its archive and the text unpacked from it) and the web player's Ruffle probe.
constexpr int64_t kDocumentBodyCap = int64_t(1) << 20;
// The game movie and the resource files.
constexpr int64_t kLargeBodyCap = int64_t(256) << 20;

}  // namespace update
