/*
 * Counts four kinds of things that the calling process holds and returns them together.
 * CountProcess runs one helper for each: two ask ntdll through functions looked up at run time,
 * one walks the process heaps, and one looks for windows by class. The ntdll helpers answer 0 when
 * a query is absent or fails, so a caller that compares two counts should first see that they are
 * above 0. Thread windows are looked up for the current thread, so the call belongs on the thread
 * that made them.
 */
#include "tools/standin_flash/tests/process_counts_win32.h"

#include <winternl.h>

#include <vector>

namespace standin_flash_test {
namespace {

constexpr ULONG kSystemExtendedHandleInformation = 64;
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);
constexpr std::size_t kPebGdiHandleTableOffset = 0xF8;  // 64-bit PEB
constexpr std::size_t kGdiHandleCount = 0x10000;

// The system fills these fields, so their order and sizes must stay as they are, even though
// KernelHandles reads just processId.
struct HandleEntry {
    ULONG_PTR object;
    ULONG_PTR processId;
    ULONG_PTR handleValue;
    ULONG grantedAccess;
    USHORT creatorBackTraceIndex;
    USHORT objectTypeIndex;
    ULONG handleAttributes;
    ULONG reserved;
};

// entries is declared with one element, but count of them follow in the buffer.
struct HandleList {
    ULONG_PTR count;
    ULONG_PTR reserved;
    HandleEntry entries[1];
};

// One entry of the GDI handle table that the PEB points at (Windows and Wine 8 agree on
// its 24 bytes; Wine leaves the owner 0 and keeps one table per process).
struct GdiEntry {
    UINT64 object;
    USHORT processId;
    USHORT count;
    USHORT unique;
    UCHAR type;
    UCHAR flags;
    UINT64 user;
};
static_assert(sizeof(GdiEntry) == 24, "GDI handle table entry");

std::size_t KernelHandles() {
    using Query = NTSTATUS(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) {
        return 0;
    }
    std::vector<char> buffer(1 << 20);
    NTSTATUS status;
    ULONG needed = 0;
    // The list covers all processes and can grow between two calls, so the buffer is doubled from
    // 1 MiB until the query fits: 1, 2, 4 MiB and so on.
    while ((status = query(kSystemExtendedHandleInformation, buffer.data(),
                           static_cast<ULONG>(buffer.size()), &needed)) == kInfoLengthMismatch) {
        buffer.resize(buffer.size() * 2);
    }
    if (status != 0) {
        return 0;
    }
    const auto* list = reinterpret_cast<const HandleList*>(buffer.data());
    std::size_t mine = 0;
    for (ULONG_PTR i = 0; i < list->count; ++i) {
        // The comparison adds 1 for an entry of this process and 0 for another's.
        mine += list->entries[i].processId == GetCurrentProcessId();
    }
    return mine;
}

std::size_t GdiObjects() {
    using Query = NTSTATUS(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION basic = {};
    if (!query ||
        query(GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0) {
        return 0;
    }
    const char* peb = reinterpret_cast<const char*>(basic.PebBaseAddress);
    // The PEB holds a pointer to the table at this offset, so the cast reads that pointer first.
    const auto* table = *reinterpret_cast<const GdiEntry* const*>(peb + kPebGdiHandleTableOffset);
    if (!table) {
        return 0;
    }
    USHORT me = static_cast<USHORT>(GetCurrentProcessId());
    std::size_t live = 0;
    for (std::size_t i = 0; i < kGdiHandleCount; ++i) {
        // Type 0 marks a free slot. An owner of 0 counts as this process, as Wine leaves it so.
        // Owners have 16 bits, which is why me is cut down: process 70000 is compared as 4464.
        live += table[i].type != 0 && (table[i].processId == 0 || table[i].processId == me);
    }
    return live;
}

std::size_t HeapBytes() {
    HANDLE heaps[256];
    DWORD count = GetProcessHeaps(256, heaps);
    std::size_t busy = 0;
    for (DWORD i = 0; i < count && i < 256; ++i) {
        // The lock keeps other threads from changing the heap during the walk. A heap that cannot
        // be locked is left out of the sum.
        if (!HeapLock(heaps[i])) {
            continue;
        }
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heaps[i], &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
                busy += entry.cbData;
            }
        }
        HeapUnlock(heaps[i]);
    }
    return busy;
}

BOOL CALLBACK CountClass(HWND window, LPARAM context) {
    auto* counting = reinterpret_cast<std::pair<const wchar_t*, std::size_t>*>(context);
    wchar_t name[128];
    if (GetClassNameW(window, name, 128) && !wcscmp(name, counting->first)) {
        ++counting->second;
    }
    EnumChildWindows(window, CountClass, context);
    // FALSE would end the enumeration at this window.
    return TRUE;
}

std::size_t Windows(const wchar_t* windowClass) {
    std::pair<const wchar_t*, std::size_t> counting(windowClass, 0);
    EnumThreadWindows(GetCurrentThreadId(), CountClass, reinterpret_cast<LPARAM>(&counting));
    // Message-only windows are not enumerated with the thread's windows, so they are searched
    // under HWND_MESSAGE, each search starting after the last find.
    for (HWND w = nullptr; (w = FindWindowExW(HWND_MESSAGE, w, windowClass, nullptr));) {
        ++counting.second;
    }
    return counting.second;
}

}  // namespace

ProcessCounts CountProcess(const wchar_t* windowClass) {
    ProcessCounts counts;
    counts.kernelHandles = KernelHandles();
    counts.gdiObjects = GdiObjects();
    // KernelHandles has freed its large buffer by now, so that buffer is not in this number.
    counts.heapBytes = HeapBytes();
    counts.windows = Windows(windowClass);
    return counts;
}

}  // namespace standin_flash_test
