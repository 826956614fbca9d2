#include "game/tests/process_counts_win32.h"

#include <windows.h>
#include <winternl.h>

#include <cstdio>
#include <cstring>

namespace gametest {
namespace {

// Handle values are multiples of 4; a test process stays far below this.
constexpr uintptr_t kHandleProbeEnd = 0x10000;

long ProbeHandles() {
    long n = 0;
    for (uintptr_t value = 4; value < kHandleProbeEnd; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++n;
        }
    }
    return n;
}

// Wine 8 keeps this process's GDI objects in a table that the PEB points to (offset 0xF8,
// GdiSharedHandleTable): 24-byte entries indexed by the handle's low word, the handle's
// high word at 12 and the object type at 14 (0 when free). The layout is checked with a
// brush of our own before the table is trusted.
constexpr size_t kPebGdiTable = 0xF8;
constexpr size_t kEntrySize = 24, kUniqueAt = 12, kTypeAt = 14;
constexpr unsigned kEntries = 0x10000;

const unsigned char* GdiTable() {
    PROCESS_BASIC_INFORMATION basic{};
    if (NtQueryInformationProcess(GetCurrentProcess(), ProcessBasicInformation, &basic,
                                  sizeof basic, nullptr) != 0 ||
        !basic.PebBaseAddress) {
        return nullptr;
    }
    auto* peb = reinterpret_cast<const unsigned char*>(basic.PebBaseAddress);
    const unsigned char* table = nullptr;
    std::memcpy(&table, peb + kPebGdiTable, sizeof table);
    return table;
}

uint16_t Field(const unsigned char* table, unsigned index, size_t at) {
    uint16_t v = 0;
    std::memcpy(&v, table + size_t{index} * kEntrySize + at, sizeof v);
    return v;
}

bool GdiTableLayoutHolds(const unsigned char* table) {
    HBRUSH probe = CreateSolidBrush(RGB(1, 2, 3));
    auto handle = reinterpret_cast<uintptr_t>(probe);
    unsigned index = LOWORD(handle);
    bool live =
        Field(table, index, kUniqueAt) == HIWORD(handle) && Field(table, index, kTypeAt) != 0;
    DeleteObject(probe);
    return live && Field(table, index, kTypeAt) == 0;
}

long CountGdiObjects() {
    long n = static_cast<long>(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS));
    if (n > 0) {
        return n;
    }
    const unsigned char* table = GdiTable();
    if (!table || !GdiTableLayoutHolds(table)) {
        return -1;
    }
    n = 0;
    for (unsigned i = 0; i < kEntries; ++i) {
        if (Field(table, i, kTypeAt) != 0) {
            ++n;
        }
    }
    return n;
}

BOOL CALLBACK CountChild(HWND, LPARAM count) {
    ++*reinterpret_cast<long*>(count);
    return TRUE;
}

BOOL CALLBACK CountTop(HWND hwnd, LPARAM count) {
    ++*reinterpret_cast<long*>(count);
    EnumChildWindows(hwnd, &CountChild, count);
    return TRUE;
}

long CountWindows() {
    long n = 0;
    EnumThreadWindows(GetCurrentThreadId(), &CountTop, reinterpret_cast<LPARAM>(&n));
    return n;
}

// Committed private memory, summed over the address space: the figure that a leak of
// heap or virtual memory grows, on Windows and under Wine alike (where PrivateUsage is 0).
long CommittedPrivateKib() {
    size_t total = 0;
    MEMORY_BASIC_INFORMATION region{};
    const char* at = nullptr;
    while (VirtualQuery(at, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
            total += region.RegionSize;
        }
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= at) {
            break;
        }
        at = next;
    }
    return static_cast<long>(total / 1024);
}

// Bytes in use in all heaps of the process (the C runtime's included).
long HeapBytesInUse() {
    HANDLE heaps[256];
    DWORD count = GetProcessHeaps(256, heaps);
    size_t total = 0;
    for (DWORD i = 0; i < count && i < 256; ++i) {
        PROCESS_HEAP_ENTRY entry{};
        HeapLock(heaps[i]);
        while (HeapWalk(heaps[i], &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
                total += entry.cbData;
            }
        }
        HeapUnlock(heaps[i]);
    }
    return static_cast<long>(total);
}

}  // namespace

ProcessCounts MeasureProcess() {
    ProcessCounts c;
    DWORD handles = 0;
    c.handles = GetProcessHandleCount(GetCurrentProcess(), &handles) && handles > 0
                    ? static_cast<long>(handles)
                    : ProbeHandles();
    c.gdiObjects = CountGdiObjects();
    c.windows = CountWindows();
    c.committedKib = CommittedPrivateKib();
    c.heapBytes = HeapBytesInUse();
    return c;
}

std::string ProcessCounts::ToString() const {
    char text[200];
    std::snprintf(text, sizeof text,
                  "handles %ld, GDI objects %ld, windows %ld, committed private %ld KiB, "
                  "heap in use %ld bytes",
                  handles, gdiObjects, windows, committedKib, heapBytes);
    return text;
}

}  // namespace gametest
