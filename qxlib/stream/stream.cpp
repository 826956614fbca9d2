// The portable parts of the streams: size by seeking, and the chunked copy.
#include "qxlib/stream/stream.h"

#include <cstdlib>
#include <cstring>

#include "qxlib/string/strings.h"

namespace qxlib {
namespace stream {

int64_t CBaseStream::GetSize() {
    int64_t saved = Seek(0, kSeekCurrent);
    int64_t end = Seek(0, kSeekEnd);
    if (saved >= 0) {
        Seek(saved, kSeekBegin);
    }
    return end;
}

bool CBaseStream::SetSize(int64_t) {
    return false;
}

int64_t CBaseStream::CopyFrom(CBaseStream& source, int64_t count) {
    const int64_t kChunk = 8192;
    int64_t saved = source.Seek(0, kSeekCurrent);
    if (count == 0) {
        source.Seek(0, kSeekBegin);
        count = source.GetSize();
    }
    int64_t copied = 0;
    if (count > 0) {
        char* buffer = static_cast<char*>(std::malloc(kChunk));
        if (!buffer) {
            std::abort();
        }
        while (copied < count) {
            int64_t want = count - copied < kChunk ? count - copied : kChunk;
            int64_t got = source.Read(buffer, want);
            if (got <= 0) {
                break;
            }
            // A short or failed write is a failed copy; count only what arrived.
            int64_t put = Write(buffer, got);
            if (put > 0) {
                copied += put;
            }
            if (put != got) {
                break;
            }
        }
        std::free(buffer);
    } else {
        copied = count;
    }
    // Restored on every path, including an empty or unsized source.
    if (saved >= 0) {
        source.Seek(saved, kSeekBegin);
    }
    return copied;
}

char16_t* CFileStream::CopyName(const char16_t* path, size_t length) {
    auto* name = static_cast<char16_t*>(std::malloc((length + 1) * sizeof(char16_t)));
    if (!name) {
        std::abort();
    }
    if (length > 0) {
        std::memcpy(name, path, length * sizeof(char16_t));
    }
    name[length] = u'\0';
    return name;
}

}  // namespace stream
}  // namespace qxlib
