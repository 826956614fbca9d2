#pragma once
// The checksum that decides whether a cached resource file is current: zlib's CRC-32
// of the plain content for files whose extension is listed, the file size otherwise.
// Start-up sets the extension list once; the local server's work thread (and the
// dictionary tool) then checksum files from any thread.
#include <cstdint>

#include "qxlib/stream/stream.h"

namespace update {

// The built-in extension list (configuration key "suffix").
constexpr char16_t kDefaultExtensionList[] = u"cbp,swf,zip,txt,dat";

// What a file yields when it cannot be opened or read. The dictionary never holds it,
// so a failure is never taken for a current file.
constexpr uint32_t kResourceChecksumFailed = 0xFFFFFFFFu;

// How the checksum opens a file (CFileStream mode 0x0103: read and write, others may
// only read), so a read-only file or one that another writer holds does not open. Whoever
// trusts a remembered checksum makes the same open test.
constexpr unsigned kResourceChecksumOpenMode =
    qxlib::stream::kModeRead | qxlib::stream::kModeWrite | qxlib::stream::kShareRead;

// Replaces the extension list (a copy is kept; null means empty). Until the first call
// the built-in list applies. Call before any thread checksums files.
void SetExtensionList(const char16_t* list);
// The list in force.
const char16_t* ExtensionList();

// True when ext occurs anywhere in the extension list (case-sensitive; so "" and a
// fragment such as "wf" count as listed).
bool IsListedExtension(const char16_t* ext);

// The checksum of the file at path (UTF-16). A file name without '.' gives 0 without
// touching the file. The file is opened as CFileStream mode 0x0103 (read and write,
// others may read), so a read-only or busy file fails. With scramble set the first 256
// bytes are unscrambled before they are summed. Failure gives kResourceChecksumFailed.
uint32_t ResourceChecksum(const char16_t* path, bool scramble);

// The same, telling a failure apart: false (and *checksum = kResourceChecksumFailed)
// when the file could not be opened or read.
bool TryResourceChecksum(const char16_t* path, bool scramble, uint32_t* checksum);

// The same with a chosen read block size (at least 256 bytes); for the benchmark.
bool TryResourceChecksumBlocks(const char16_t* path, bool scramble, int blockSize,
                               uint32_t* checksum);

}  // namespace update
